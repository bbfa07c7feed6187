// Fuzz target for the block decompressor alone. The input is one compressed
// block as the reader loads it into packed_buf. unpack_block must stay inside
// packed_buf's loaded bytes and pixel_buf, never report more than pixel_buf
// holds, leave the bytes behind its result alone, and agree byte for byte with
// the byte-at-a-time reference decoder.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "fixture.h"
#include "guarded_buffers.h"
#include "paco2bmp.h"

// Bytes behind a successful result that must come through untouched.
constexpr int32_t canary_len = 256;
constexpr uint8_t canary = 0xA5;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    obtain_guarded_buffers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > static_cast<size_t>(packed_buf_size)) return -1;  // the reader never loads more
    memcpy(packed_buf, data, size);
    packed_len = static_cast<int32_t>(size);

    Bytes expected;
    const int32_t expected_result = reference_unpack(Bytes(data, data + size), expected);
    int32_t guard_len = 0;
    if (expected_result > 0) {
        guard_len = pixel_buf_size - expected_result;
        if (guard_len > canary_len) guard_len = canary_len;
        memset(pixel_buf + expected_result, canary, static_cast<size_t>(guard_len));
    }

    // The decoder must read nothing behind the loaded bytes.
    ASAN_POISON_MEMORY_REGION(packed_buf + size, packed_buf_size - size);
    const int32_t result = unpack_block(pixel_buf);
    ASAN_UNPOISON_MEMORY_REGION(packed_buf, packed_buf_size);
    if (result > pixel_buf_size) abort();
    if (result != expected_result) abort();
    if (result > 0) {
        if (pixel_len != result) abort();
        if (memcmp(pixel_buf, expected.data(), static_cast<size_t>(result)) != 0) abort();
        for (int32_t i = 0; i < guard_len; i++)
            if (pixel_buf[result + i] != canary) abort();
    } else if (pixel_len != 0) {
        abort();
    }
    return 0;
}
