// A disc's package is walked from memory (src/platform/host_memory.h): the
// stream must seek, tell and read as the core's reads of a file do, with
// 64-bit positions, reads past the end giving nothing.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>

#include "host_memory.h"
#include "host_positions.h"

namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(MemoryFile, SeeksTellsAndReadsWithSixtyFourBitPositions) {
    static_assert(sizeof(off_t) == 8, "the build needs a 64-bit off_t");
    const std::vector<uint8_t> bytes = pattern(70000);
    std::string error;
    FILE *f = open_memory_file(bytes, error);
    ASSERT_NE(f, nullptr) << error;
    uint64_t length = 0;
    ASSERT_TRUE(stream_length(f, length));
    EXPECT_EQ(length, bytes.size());
    ASSERT_EQ(fseeko(f, 65537, SEEK_SET), 0);
    EXPECT_EQ(ftello(f), 65537);
    uint8_t got[8] = {};
    ASSERT_EQ(fread(got, 1, sizeof got, f), sizeof got);
    EXPECT_TRUE(std::equal(got, got + sizeof got, bytes.begin() + 65537));
    // A block that runs past the end gives the bytes there are.
    ASSERT_TRUE(seek_to(f, bytes.size() - 3));
    EXPECT_EQ(fread(got, 1, sizeof got, f), 3u);
    // One that starts past it gives none, whether or not the seek is refused.
    const bool sought = seek_to(f, uint64_t{5} << 32);
    EXPECT_EQ(sought ? fread(got, 1, sizeof got, f) : 0u, 0u);
    EXPECT_EQ(fclose(f), 0);
}

TEST(MemoryFile, NoBytesIsAnEmptyStreamNotAnError) {
    const std::vector<uint8_t> none;
    std::string error;
    FILE *f = open_memory_file(none, error);
    ASSERT_NE(f, nullptr) << error;
    uint64_t length = 1;
    ASSERT_TRUE(stream_length(f, length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(fgetc(f), EOF);
    EXPECT_EQ(fclose(f), 0);
}

TEST(MemoryFile, TheStreamIsReadOnly) {
    const std::vector<uint8_t> bytes = pattern(16);
    std::string error;
    FILE *f = open_memory_file(bytes, error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_EQ(fputc('x', f), EOF);
    fclose(f);
    EXPECT_EQ(bytes, pattern(16));
}

}  // namespace
