// Fuzz target for the patch readers on arbitrary bytes, taken as a whole
// patch file (libFuzzer hands it over in an allocation of exactly its size,
// so AddressSanitizer sees any read past its end), as PPF or, by its magic,
// as VCDIFF. A PPF read either fails with one line, or gives a patch whose
// records lie inside its bytes; such a patch is then checked against a
// small image made of the input's own bytes, forwards and for undo, which
// either fits or is refused with one line. A VCDIFF is applied to the
// input's own bytes as its source: its windows come in order, each no
// longer than the largest window read, or it is refused with one line.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ppf.h"
#include "vcdiff.h"

static void check(bool ok) {
    if (!ok) abort();
}

static void check_error(const std::string &error) {
    check(!error.empty());
    check(error.find('\n') == std::string::npos);
}

static void fuzz_ppf(const uint8_t *data, size_t size) {
    PpfPatch patch;
    std::string error;
    if (!read_ppf(data, size, patch, error)) {
        check_error(error);
        return;
    }
    const size_t copies = patch.has_undo ? 2 : 1;
    for (const PpfRecord &r : patch.records) {
        check(r.length >= 1 && r.length <= 255);
        check(r.data + r.length * copies <= patch.bytes.size());
    }
    const std::vector<uint8_t> image(data, data + size);
    const ReadBytesAt read = [&image](uint64_t offset, uint8_t *out, size_t n, std::string &) {
        check(offset <= image.size() && n <= image.size() - offset);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
        return true;
    };
    for (const bool undo : {false, true}) {
        error.clear();
        if (!check_ppf_fits(patch, image.size(), read, undo, error)) check_error(error);
    }
}

static void fuzz_vcdiff(const uint8_t *data, size_t size) {
    const ReadBytesAt read = [data, size](uint64_t offset, uint8_t *out, size_t n, std::string &) {
        check(offset <= size && n <= size - offset);
        std::copy_n(data + offset, n, out);
        return true;
    };
    uint64_t next = 0;
    const TargetSink sink = [&next](uint64_t offset, const uint8_t *, size_t n, std::string &) {
        check(offset == next && n <= vcdiff_window_max);
        next += n;
        return true;
    };
    size_t windows = 0;
    std::string error;
    if (!vcdiff_apply(data, size, size, read, sink, windows, error)) check_error(error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (looks_like_vcdiff(data, size)) fuzz_vcdiff(data, size);
    else fuzz_ppf(data, size);
    return 0;
}
