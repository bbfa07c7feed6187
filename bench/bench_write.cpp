// convert_record plus its writer for each pixel mode, against one fwrite of
// the same number of bytes to a new file in the same folder. Every iteration
// first (outside the timing) restores the unpacked record, since the
// conversion moves and widens it in place, and removes the file of the
// previous iteration: replacing a file makes ext4 start writing it back at
// close, which would time the disk rather than the program. Rates are per
// wall-clock second.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "paco2bmp.h"
#include "ratio_report.h"

namespace {

struct Case {
    std::string name;  // e.g. "mode2/640x480"
    Bytes record;
    std::string output;  // the BMP the writer makes
    int64_t file_size = 0;
};

std::string out_dir;  // folder of every file written, with its separator
const char *base_name = "BENCH";
uint8_t *fwrite_src;

Bytes make_record(int mode, int w, int h) {
    const uint32_t seed = static_cast<uint32_t>(mode * 1000 + w);
    if (mode == 2)
        return tim_direct15(static_cast<uint16_t>(w), static_cast<uint16_t>(h), picture15(w, h, seed));
    if (mode == 9)
        return tim_indexed(9, 256, 1, palette15(256, seed), static_cast<uint16_t>(w / 2),
                           static_cast<uint16_t>(h), picture_indices(w, h, 256, seed));
    return tim_indexed(8, 16, 1, palette15(16, seed), static_cast<uint16_t>(w / 4),
                       static_cast<uint16_t>(h), pack_nibbles(picture_indices(w, h, 16, seed)));
}

void load_record(const Case *c) {
    memcpy(pixel_buf, c->record.data(), c->record.size());
    pixel_len = static_cast<int32_t>(c->record.size());
}

void bm_convert(benchmark::State &state, const Case *c) {
    for (auto _ : state) {
        state.PauseTiming();
        remove(c->output.c_str());
        load_record(c);
        state.ResumeTiming();
        convert_record(base_name, 0);
    }
    state.SetBytesProcessed(state.iterations() * c->file_size);
}

void bm_fwrite(benchmark::State &state, const Case *c) {
    const std::string path = out_dir + "FWRITE.BMP";
    for (auto _ : state) {
        state.PauseTiming();
        remove(path.c_str());
        state.ResumeTiming();
        FILE *f = fopen(path.c_str(), "wb");
        if (f == nullptr) {
            state.SkipWithError("cannot create the fwrite file");
            break;
        }
        fwrite(fwrite_src, 1, static_cast<size_t>(c->file_size), f);
        fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * c->file_size);
}

// Converts once to learn the size of the file the writer makes.
bool prepare(Case &c) {
    load_record(&c);
    convert_record(base_name, 0);
    struct stat st;
    c.output = out_dir + base_name + "00.BMP";
    if (stat(c.output.c_str(), &st) != 0 || st.st_size <= 54) {
        fprintf(stderr, "%s: no bitmap written\n", c.name.c_str());
        return false;
    }
    c.file_size = st.st_size;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/paco2bmp-bench-XXXXXX";
    std::vector<char> dir(templ.begin(), templ.end());
    dir.push_back('\0');
    if (mkdtemp(dir.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    out_dir = std::string(dir.data()) + "/";
    snprintf(exe_dir, sizeof exe_dir, "%s", out_dir.c_str());

    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    fwrite_src = static_cast<uint8_t *>(malloc(pixel_buf_size + 2048));
    if (packed_buf == nullptr || pixel_buf == nullptr || fwrite_src == nullptr) return 1;
    memset(fwrite_src, 0x3C, pixel_buf_size + 2048);

    static std::vector<Case> cases;
    const int sizes[][3] = {{2, 640, 480}, {9, 320, 240}, {9, 640, 480}, {8, 320, 240}, {8, 640, 480}};
    for (const auto &s : sizes) {
        Case c;
        c.name = "mode" + std::to_string(s[0]) + "/" + std::to_string(s[1]) + "x" + std::to_string(s[2]);
        c.record = make_record(s[0], s[1], s[2]);
        cases.push_back(std::move(c));
    }

    std::vector<Ratio> ratios;
    int rc = 1;
    bool ok = true;
    for (Case &c : cases) ok = ok && prepare(c);
    if (ok) {
        for (const Case &c : cases) {
            benchmark::RegisterBenchmark(("convert+write/" + c.name).c_str(), bm_convert, &c)->UseRealTime();
            benchmark::RegisterBenchmark(("fwrite/" + c.name).c_str(), bm_fwrite, &c)->UseRealTime();
            ratios.push_back({c.name + " convert+write/fwrite", "convert+write/" + c.name,
                              "fwrite/" + c.name, 0});
        }
        rc = run_with_ratios(argc, argv, ratios);
    }
    remove((out_dir + base_name + "00.BMP").c_str());
    remove((out_dir + "FWRITE.BMP").c_str());
    rmdir(dir.data());
    return rc;
}
