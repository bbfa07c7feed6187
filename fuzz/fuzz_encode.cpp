// Fuzz target for the block compressor. The input is a selector byte, four
// head bytes and a record. With an even selector the record goes through
// compress_record under method 1 or 2 (bit 7 as the selector's), and the
// block must keep its head and unpack with unpack_block to exactly the
// record; with an odd one compress_stream runs with a distance table made of
// the four head bytes (reaches short enough to overlap, and tables that give
// none), and the byte-at-a-time decoder of that table must give the record
// back. Either way, for records of up to 512 bytes the stream must be as
// long as the plain dynamic program's shortest, no shorter and no longer.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

#include "compress_record.h"
#include "encode_reference.h"
#include "fixture.h"
#include "guarded_buffers.h"
#include "paco2bmp.h"

constexpr size_t reference_limit = 512;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    obtain_guarded_buffers();
    return 0;
}

// The block, loaded as the reader loads it, must unpack to the record.
static void check_unpacks(const Bytes &block, const Bytes &record) {
    if (block.size() > static_cast<size_t>(packed_buf_size)) abort();  // inputs are far smaller
    memcpy(packed_buf, block.data(), block.size());
    packed_len = static_cast<int32_t>(block.size());
    ASAN_POISON_MEMORY_REGION(packed_buf + block.size(), packed_buf_size - block.size());
    const int32_t result = unpack_block(pixel_buf);
    ASAN_UNPOISON_MEMORY_REGION(packed_buf, packed_buf_size);
    if (result != static_cast<int32_t>(record.size())) abort();
    if (!record.empty() && memcmp(pixel_buf, record.data(), record.size()) != 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return -1;
    const uint8_t selector = data[0];
    const Bytes record(data + 5, data + size);

    int32_t distances[4];
    Bytes stream;
    if ((selector & 1) == 0) {
        const uint8_t head[5] = {static_cast<uint8_t>((selector & 0x80) | (1 + (selector >> 1 & 1))), data[1],
                                 data[2], data[3], data[4]};
        const Bytes block = compress_record(head, record.data(), record.size());
        if (block.size() < 6 || memcmp(block.data(), head, 5) != 0) abort();
        check_unpacks(block, record);
        memcpy(distances, (head[0] & 0x7F) == 1 ? method1_distances : method2_distances, sizeof distances);
        stream.assign(block.begin() + 5, block.end());
    } else {
        // Distances from -8 to 119: below 1 no reach, up to 63 a short
        // slice, from 64 on all 64 reaches at once.
        for (int k = 0; k < 4; k++) distances[k] = (data[1 + k] & 0x7F) - 8;
        stream = compress_stream(record.data(), record.size(), distances);
        Bytes back;
        if (!decode_stream(stream, distances, back) || back != record) abort();
    }
    if (record.size() <= reference_limit && stream.size() != reference_stream_length(record, distances)) abort();
    return 0;
}
