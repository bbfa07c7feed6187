// The new package is written front to back in one pass over the input, so
// the input is read in order and no position is ever sought.
#include "write_package.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host_durable.h"
#include "host_files.h"
#include "host_interrupt.h"
#include "paco_common.h"

namespace {

constexpr size_t chunk_size = size_t{1} << 20;

bool write_bytes(const ByteWriter &out, const uint8_t *bytes, size_t len, std::string &error) {
    return len == 0 || out(bytes, len, error);
}

bool write_zeros(const ByteWriter &out, uint64_t len, std::string &error) {
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(len, chunk_size)), 0);
    for (uint64_t left = len; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        if (!write_bytes(out, zeros.data(), n, error)) return false;
        left -= n;
    }
    return true;
}

// The new file's byte i is the input's byte i unless a piece covers it, and
// zero where neither has one. `written` counts the new file's bytes so far,
// `read` the input's; read is always min(written, input length).
struct OverlaidCopy {
    FILE *input;
    const ByteWriter &out;
    uint64_t input_length;
    uint64_t written = 0, read = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(chunk_size);

    // Reads the input up to `end`, writing what it reads unless `skip`.
    bool take_input(uint64_t end, bool skip, std::string &error) {
        end = std::min(end, input_length);
        while (read < end) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(end - read, buffer.size()));
            if (fread(buffer.data(), 1, n, input) != n) {
                error = "cannot read the input";
                return false;
            }
            if (!skip && !write_bytes(out, buffer.data(), n, error)) return false;
            read += n;
            if (!skip) written = read;
        }
        return true;
    }
    // The input's bytes, then zeros, up to `end` of the new file.
    bool fill_to(uint64_t end, std::string &error) {
        if (!take_input(end, false, error)) return false;
        if (end > written && !write_zeros(out, end - written, error)) return false;
        written = std::max(written, end);
        return true;
    }
    bool put_piece(const Piece &piece, std::string &error) {
        if (!fill_to(piece.offset, error)) return false;
        if (!write_bytes(out, piece.bytes.data(), piece.bytes.size(), error)) return false;
        written += piece.bytes.size();
        return take_input(written, true, error);
    }
};

}  // namespace

TempFile::~TempFile() {
    if (file != nullptr) fclose(file);
    if (!path.empty() && !renamed) remove_file(path);
    // Only once the name is gone: an interrupt until then still removes it.
    if (!path.empty()) remove_on_interrupt("");
}

bool write_overlaid(FILE *input, uint64_t input_length, const PackagePlan &plan, FILE *out, std::string &error) {
    const ByteWriter to_file = [out](const uint8_t *bytes, size_t len, std::string &why) {
        return fwrite(bytes, 1, len, out) == len || fail(why, "cannot write", strerror(errno));
    };
    return write_overlaid(input, input_length, plan, to_file, error);
}

bool write_overlaid(FILE *input, uint64_t input_length, const PackagePlan &plan, const ByteWriter &out,
                    std::string &error) {
    rewind(input);
    OverlaidCopy copy{input, out, input_length};
    const bool pieces_put = std::all_of(plan.pieces.begin(), plan.pieces.end(),
                                        [&](const Piece &piece) { return copy.put_piece(piece, error); });
    return pieces_put && copy.fill_to(plan.cut ? plan.length : std::max(plan.length, input_length), error);
}

bool read_input(FILE *input, uint64_t input_length, std::vector<uint8_t> &bytes, std::string &error) {
    if (input_length > SIZE_MAX / 2) {
        error = "the input is too large to be held in memory";
        return false;
    }
    rewind(input);
    bytes.resize(static_cast<size_t>(input_length));
    if (fread(bytes.data(), 1, bytes.size(), input) == bytes.size()) return true;
    error = "cannot read the input";
    return false;
}

bool write_package_atomically(FILE *input, uint64_t input_length, const PackagePlan &plan,
                              const std::string &target,
                              const std::function<bool(const std::string &, std::string &)> &check,
                              const std::function<void()> &before_rename, std::string &error) {
    const std::string file = final_path(target);
    TempFile temp;
    // An interrupt between the file's making and its naming would leave it.
    hold_interrupts();
    const bool created = create_temp_beside(file, temp.path, temp.file, error);
    if (created) remove_on_interrupt(temp.path);
    release_interrupts();
    if (!created) return false;
    std::string why;
    if (!write_overlaid(input, input_length, plan, temp.file, why) || !flush_to_disk(temp.file, why)) {
        error = temp.path + ": " + why;
        return false;
    }
    const bool closed = fclose(temp.file) == 0;
    temp.file = nullptr;
    if (!closed) {
        error = temp.path + ": cannot write";
        return false;
    }
    if (!check(temp.path, error)) return false;
    before_rename();
    temp.renamed = replace_file(temp.path, file, error);
    return temp.renamed;
}
