// xdelta's lzma secondary compression through liblzma: one .xz stream
// (no check) per kind of section, each window's section the stream's next
// piece, flushed at the window's end and never ended.
#include <lzma.h>

#include <algorithm>

#include "paco_common.h"
#include "vcdiff.h"
#include "vcdiff_code.h"

// The decoder's memory: enough for any dictionary xdelta3 writes.
constexpr uint64_t decoder_memory = uint64_t{256} << 20;
// The encoders' dictionaries: a window's data fits in its one; the
// instructions and addresses are a fraction of that.
constexpr uint32_t data_dictionary = uint32_t{8} << 20;
constexpr uint32_t other_dictionary = uint32_t{1} << 20;
// What a quick trial compresses of a large section, and how much it must
// save for the section to go through the stream at all.
constexpr size_t trial_size = size_t{64} << 10;

struct LzmaCoder {
    lzma_stream stream = LZMA_STREAM_INIT;
};

void LzmaCoderEnd::operator()(LzmaCoder *coder) const {
    lzma_end(&coder->stream);
    delete coder;
}

bool lzma_section_decode(LzmaCoderPtr &coder, const uint8_t *data, size_t size, uint64_t limit,
                         std::vector<uint8_t> &out, std::string &error) {
    size_t at = 0;
    uint64_t plain = 0;
    if (!get_varint(data, size, at, plain)) return fail(error, "its length is cut short");
    if (plain > limit) return fail(error, "it says " + thousands(plain) + " bytes, more than its window can use");
    if (!coder) {
        coder.reset(new LzmaCoder);
        if (lzma_stream_decoder(&coder->stream, decoder_memory, 0) != LZMA_OK) return fail(error, "liblzma cannot start");
    }
    out.assign(static_cast<size_t>(plain), 0);
    lzma_stream &z = coder->stream;
    z.next_in = data + at;
    z.avail_in = size - at;
    z.next_out = out.data();
    z.avail_out = out.size();
    // The piece's last bytes may close its chunk once the output is full.
    for (size_t tries = 0; tries < 3 && (z.avail_in > 0 || z.avail_out > 0); tries++) {
        const lzma_ret ret = lzma_code(&z, LZMA_RUN);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END)
            return fail(error, "its lzma stream does not decode (liblzma's code " + std::to_string(ret) + ")");
        if (ret == LZMA_STREAM_END) break;
    }
    if (z.avail_out != 0 || z.avail_in != 0)
        return fail(error, "its lzma piece makes " + thousands(plain - z.avail_out) + " of its " + thousands(plain) +
                               " bytes with " + thousands(z.avail_in) + " bytes left over");
    return true;
}

bool lzma_worth_trying(const std::vector<uint8_t> &plain) {
    if (plain.size() < 4 * trial_size) return true;
    std::vector<uint8_t> out(lzma_stream_buffer_bound(trial_size));
    size_t written = 0;
    if (lzma_easy_buffer_encode(1, LZMA_CHECK_NONE, nullptr, plain.data(), trial_size, out.data(), &written, out.size()) !=
        LZMA_OK)
        return false;
    return written < trial_size - trial_size / 10;
}

bool lzma_section_encode(LzmaCoderPtr &coder, bool data, const std::vector<uint8_t> &plain, std::vector<uint8_t> &out,
                         std::string &error) {
    if (!coder) {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 9) != 0) return fail(error, "liblzma has no preset 9");
        options.dict_size = data ? data_dictionary : other_dictionary;
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        coder.reset(new LzmaCoder);
        if (lzma_stream_encoder(&coder->stream, filters, LZMA_CHECK_NONE) != LZMA_OK)
            return fail(error, "liblzma cannot start");
    }
    out.clear();
    put_varint(out, plain.size());
    lzma_stream &z = coder->stream;
    z.next_in = plain.data();
    z.avail_in = plain.size();
    std::vector<uint8_t> buffer(64 << 10);
    for (;;) {
        z.next_out = buffer.data();
        z.avail_out = buffer.size();
        const lzma_ret ret = lzma_code(&z, LZMA_SYNC_FLUSH);
        out.insert(out.end(), buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(z.avail_out));
        if (ret == LZMA_STREAM_END) return true;
        if (ret != LZMA_OK) return fail(error, "liblzma cannot compress a section (its code " + std::to_string(ret) + ")");
    }
}
