// Shared ground for the unit tests: the working buffers, a fresh output
// folder per test, loading blocks and records into the shared state, and
// reading back the BMP files the writers produce.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "paco2bmp.h"

// Gives every test the state extract_main sets up for a run: the three heap
// buffers, zeroed counters, a zeroed clut_buf, and exe_dir naming a fresh
// temporary folder (with its trailing '/') that is removed afterwards.
class RunState : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies a block to the start of packed_buf and sets packed_len to its
    // size. The rest of packed_buf is filled with `rest`: a decoder that read
    // past the loaded bytes would find end codes (0) or whatever is given.
    void load_block(const Bytes &block, uint8_t rest = 0x00);
    // Copies a record to the start of pixel_buf and sets pixel_len to `len`
    // (the record's size when negative). The rest of pixel_buf keeps `rest`.
    void load_record(const Bytes &record, int64_t len = -1, uint8_t rest = 0xEE);

    std::string out_dir() const { return dir_; }          // without trailing '/'
    std::string out_path(const std::string &name) const { return dir_ + "/" + name; }
    std::vector<std::string> written_files() const;        // names in exe_dir, sorted

private:
    std::string dir_;
};

// The triplet a colour15 word becomes: blue, green, red, each channel shifted
// up to 8 bits with the low three bits 0.
struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr &o) const { return b == o.b && g == o.g && r == o.r; }
};
std::ostream &operator<<(std::ostream &os, const Bgr &c);
Bgr widen(uint16_t colour);

// A BMP file read back, with the header fields the writers fill in and the
// pixels addressed top row first, as in the record.
struct Bmp {
    Bytes file;

    uint32_t u16(size_t offset) const;
    uint32_t u32(size_t offset) const;
    uint32_t file_size() const { return u32(2); }
    uint32_t data_offset() const { return u32(10); }
    int32_t width() const { return static_cast<int32_t>(u32(18)); }
    int32_t height() const { return static_cast<int32_t>(u32(22)); }
    uint32_t bit_count() const { return u16(28); }
    uint32_t colours_used() const { return u32(46); }

    size_t row_bytes() const;                 // without padding
    size_t stored_row_bytes() const;          // with padding to 4 bytes
    const uint8_t *row(int32_t y) const;      // image row y, 0 = top
    Bgr palette(int i) const;                 // palette entry i
    uint8_t palette_pad(int i) const;         // the fourth byte of entry i
    Bgr pixel24(int32_t x, int32_t y) const;
    uint8_t index8(int32_t x, int32_t y) const;
    uint8_t index4(int32_t x, int32_t y) const;
};
Bmp read_bmp(const std::string &path);

// Runs a statement that must end the process, with standard output sent to a
// file, and returns what it printed. For use inside EXPECT_EXIT.
#define WITH_STDOUT_TO(path, statement)                               \
    do {                                                              \
        fflush(stdout);                                               \
        if (freopen((path).c_str(), "w", stdout) == nullptr) abort(); \
        statement;                                                    \
    } while (0)

std::string file_text(const std::string &path);
