// Writing VCDIFF patches window by window (layout in vcdiff.h).
#include <algorithm>

#include "paco_common.h"
#include "vcdiff.h"
#include "vcdiff_code.h"

namespace {

// Equal spans shorter than this are added with the bytes around them: a
// copy and the second add it makes cost about as much.
constexpr size_t min_copy = 8;
// Runs of one byte at least this long are written as runs.
constexpr size_t min_run = 8;
// Shorter sections are never compressed.
constexpr size_t min_compressed = 64;

struct Instruction {
    uint8_t type;
    uint64_t size;
    uint64_t address;  // copy
};

struct Sections {
    std::vector<uint8_t> data, instructions, addresses;
};

size_t varint_size(uint64_t v) {
    size_t n = 1;
    while (v >>= 7) n++;
    return n;
}

// The shortest way to give a copy's address; the cache learns it.
uint8_t encode_address(AddressCache &cache, uint64_t address, uint64_t here, std::vector<uint8_t> &out) {
    uint8_t best_mode = 0;
    uint64_t best_value = address;
    size_t best_size = varint_size(address);
    const auto consider = [&](uint8_t mode, uint64_t value) {
        if (varint_size(value) < best_size) {
            best_mode = mode;
            best_value = value;
            best_size = varint_size(value);
        }
    };
    consider(1, here - address);
    for (int i = 0; i < vc_near_slots; i++)
        if (address >= cache.near[static_cast<size_t>(i)]) consider(static_cast<uint8_t>(2 + i), address - cache.near[static_cast<size_t>(i)]);
    const size_t slot = static_cast<size_t>(address % cache.same.size());
    if (cache.same[slot] == address && best_size > 1) {
        best_mode = static_cast<uint8_t>(2 + vc_near_slots + slot / 256);
        out.push_back(static_cast<uint8_t>(slot % 256));
    } else {
        put_varint(out, best_value);
    }
    cache.update(address);
    return best_mode;
}

// The code of a lone instruction, with its size behind it when the table
// has none for it.
void put_single(std::vector<uint8_t> &out, uint8_t type, uint64_t size, uint8_t mode) {
    if (type == vc_run) {
        out.push_back(0);
        put_varint(out, size);
    } else if (type == vc_add) {
        out.push_back(static_cast<uint8_t>(size >= 1 && size <= 17 ? 1 + size : 1));
        if (size == 0 || size > 17) put_varint(out, size);
    } else {
        const auto base = static_cast<uint8_t>(19 + mode * 16);
        out.push_back(static_cast<uint8_t>(size >= 4 && size <= 18 ? base + size - 3 : base));
        if (size < 4 || size > 18) put_varint(out, size);
    }
}

// The instructions into their codes, an add of 1 to 4 bytes and the copy
// behind it (or a copy of 4 and an add of 1) in one code where the table
// has one.
void encode_instructions(const std::vector<Instruction> &list, uint64_t source_size, Sections &s) {
    AddressCache cache;
    uint64_t here = source_size;
    for (size_t k = 0; k < list.size(); k++) {
        const Instruction &in = list[k];
        const Instruction *next = k + 1 < list.size() ? &list[k + 1] : nullptr;
        if (in.type == vc_add && in.size <= 4 && next != nullptr && next->type == vc_copy && next->size >= 4 &&
            next->size <= 6) {
            const uint8_t mode = encode_address(cache, next->address, here + in.size, s.addresses);
            if (mode < 6 || next->size == 4) {
                const uint8_t code = mode < 6 ? static_cast<uint8_t>(163 + mode * 12 + (in.size - 1) * 3 + (next->size - 4))
                                              : static_cast<uint8_t>(235 + (mode - 6) * 4 + (in.size - 1));
                s.instructions.push_back(code);
            } else {
                put_single(s.instructions, vc_add, in.size, 0);
                put_single(s.instructions, vc_copy, next->size, mode);
            }
            here += in.size + next->size;
            k++;
            continue;
        }
        if (in.type == vc_copy) {
            const uint8_t mode = encode_address(cache, in.address, here, s.addresses);
            if (in.size == 4 && next != nullptr && next->type == vc_add && next->size == 1) {
                s.instructions.push_back(static_cast<uint8_t>(247 + mode));
                here += 5;
                k++;
                continue;
            }
            put_single(s.instructions, vc_copy, in.size, mode);
        } else {
            put_single(s.instructions, in.type, in.size, 0);
        }
        here += in.size;
    }
}

// Bytes to be added, with their long runs of one byte as runs.
void add_literal(const uint8_t *bytes, size_t n, std::vector<Instruction> &list, std::vector<uint8_t> &data) {
    size_t start = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && bytes[j] == bytes[i]) j++;
        if (j - i >= min_run) {
            if (i > start) {
                list.push_back({vc_add, i - start, 0});
                data.insert(data.end(), bytes + start, bytes + i);
            }
            list.push_back({vc_run, j - i, 0});
            data.push_back(bytes[i]);
            start = j;
        }
        i = j;
    }
    if (n > start) {
        list.push_back({vc_add, n - start, 0});
        data.insert(data.end(), bytes + start, bytes + n);
    }
}

// Changed bytes matched against what lies near them: the source around
// them and the target before them. Positions are hashed by their first 4
// bytes, the last one seen per hash kept.
constexpr size_t match_reach = size_t{256} << 10;
constexpr size_t match_min = 12;  // shorter matches cost more as copies than as bytes
constexpr int hash_bits = 17;

uint32_t hash4(const uint8_t *p) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                       static_cast<uint32_t>(p[3]) << 24;
    return (v * 2654435761u) >> (32 - hash_bits);
}

struct Matcher {
    const uint8_t *source;
    size_t source_n;
    const uint8_t *target;
    size_t n;
    std::vector<uint32_t> in_source, in_target;  // position + 1 per hash, 0 for none
    size_t target_hashed = 0;                     // target positions hashed so far

    Matcher(const uint8_t *s, size_t sn, const uint8_t *t, size_t tn)
        : source(s), source_n(sn), target(t), n(tn), in_source(size_t{1} << hash_bits), in_target(size_t{1} << hash_bits) {}

    size_t source_hashed = 0;  // source positions hashed so far

    // The source up to `reach` behind `to` hashed, from `reach` before
    // `from` on: the spans come in order, so each position is hashed once.
    void hash_source_near(size_t from, size_t to) {
        if (from > match_reach) source_hashed = std::max(source_hashed, from - match_reach);
        const size_t hi = std::min(source_n, to + match_reach);
        for (; source_hashed + 4 <= hi; source_hashed++)
            in_source[hash4(source + source_hashed)] = static_cast<uint32_t>(source_hashed + 1);
    }

    // The target's positions before `upto` (and within reach) hashed.
    void hash_target_until(size_t upto) {
        if (upto > match_reach && target_hashed < upto - match_reach) target_hashed = upto - match_reach;
        for (; target_hashed < upto && target_hashed + 4 <= n; target_hashed++)
            in_target[hash4(target + target_hashed)] = static_cast<uint32_t>(target_hashed + 1);
    }

    static size_t extend(const uint8_t *a, size_t a_end, const uint8_t *b, size_t b_end) {
        size_t k = 0;
        while (k < a_end && k < b_end && a[k] == b[k]) k++;
        return k;
    }

    // The longest match for target position p within [p, end): its length
    // and its address (a source offset, or source_n + a target offset).
    size_t best(size_t p, size_t end, uint64_t &address) {
        if (p + 4 > n) return 0;
        size_t length = 0;
        const uint32_t h = hash4(target + p);
        if (in_source[h] != 0) {
            const size_t from = in_source[h] - 1;
            length = extend(source + from, source_n - from, target + p, end - p);
            address = from;
        }
        if (in_target[h] != 0) {
            const size_t from = in_target[h] - 1;
            // A copy may run into the bytes it makes: the decoder copies byte by byte.
            const size_t k = extend(target + from, n - from, target + p, end - p);
            if (k > length) {
                length = k;
                address = source_n + from;
            }
        }
        return length;
    }
};

// A span of changed bytes: copies where something near matches, the rest
// added.
void code_changed(Matcher &m, size_t from, size_t end, std::vector<Instruction> &list, std::vector<uint8_t> &data) {
    m.hash_source_near(from, end);
    size_t literal = from;
    for (size_t p = from; p < end;) {
        m.hash_target_until(p);
        uint64_t address = 0;
        const size_t length = m.best(p, end, address);
        if (length < match_min) {
            p++;
            continue;
        }
        if (p > literal) add_literal(m.target + literal, p - literal, list, data);
        list.push_back({vc_copy, length, address});
        p += length;
        literal = p;
    }
    if (end > literal) add_literal(m.target + literal, end - literal, list, data);
}

// Where the next equal span of at least min_copy bytes begins, from `i`
// on, in the first `common` bytes; `common` when there is none.
size_t next_equal_span(const uint8_t *a, const uint8_t *b, size_t i, size_t common) {
    while (i < common) {
        if (a[i] != b[i]) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < common && a[j] == b[j] && j - i < min_copy) j++;
        if (j - i >= min_copy) return i;
        i = j;
    }
    return common;
}

// The window with the sections as they are in `s`, the delta indicator
// saying which are compressed.
void put_window(std::vector<uint8_t> &out, const Sections &s, uint8_t indicator, size_t source_n, size_t n,
                uint64_t position, uint32_t checksum) {
    std::vector<uint8_t> delta;
    put_varint(delta, n);
    delta.push_back(indicator);
    put_varint(delta, s.data.size());
    put_varint(delta, s.instructions.size());
    put_varint(delta, s.addresses.size());
    for (int shift = 24; shift >= 0; shift -= 8) delta.push_back(static_cast<uint8_t>(checksum >> shift));
    for (const std::vector<uint8_t> *section : {&s.data, &s.instructions, &s.addresses})
        delta.insert(delta.end(), section->begin(), section->end());
    out.push_back(static_cast<uint8_t>((source_n > 0 ? vc_window_source : 0) | vc_window_adler));
    if (source_n > 0) {
        put_varint(out, source_n);
        put_varint(out, position);
    }
    put_varint(out, delta.size());
    out.insert(out.end(), delta.begin(), delta.end());
}

// Every section long enough and not packed already through its kind's
// lzma stream: a few bytes cost more as a flushed piece of the stream than
// as they are.
bool compress_sections(VcdiffWriter &writer, const Sections &plain, Sections &packed, uint8_t &indicator,
                       std::string &error) {
    const std::vector<uint8_t> *in[3] = {&plain.data, &plain.instructions, &plain.addresses};
    std::vector<uint8_t> *out[3] = {&packed.data, &packed.instructions, &packed.addresses};
    for (int kind = 0; kind < 3; kind++) {
        if (in[kind]->size() < min_compressed || !lzma_worth_trying(*in[kind])) {
            *out[kind] = *in[kind];
            continue;
        }
        if (!lzma_section_encode(writer.coders[kind], kind == 0, *in[kind], *out[kind], error)) return false;
        indicator |= static_cast<uint8_t>(1 << kind);
    }
    return true;
}

}  // namespace

bool vcdiff_write_window(VcdiffWriter &writer, const uint8_t *source, size_t source_n, const uint8_t *target, size_t n,
                         uint64_t position, std::string &error) {
    if (n == 0) return true;
    if (source_n > n) return fail(error, "a window's source is longer than its target");
    std::vector<Instruction> list;
    Sections s;
    Matcher matcher(source, source_n, target, n);
    for (size_t i = 0; i < n;) {
        const size_t span = i < source_n ? next_equal_span(source, target, i, source_n) : n;
        if (span == i) {
            const size_t end = first_difference(source, target, i, source_n);
            list.push_back({vc_copy, end - i, i});
            i = end;
            continue;
        }
        // Up to the next equal span, or to the window's end when none follows.
        const size_t end = span < source_n ? span : n;
        const size_t common = i < source_n ? std::min(end, source_n) - i : 0;
        count_changes(writer.counts, position + i, source + i, common, target + i, end - i);
        code_changed(matcher, i, end, list, s.data);
        i = end;
    }
    encode_instructions(list, source_n, s);
    const uint32_t checksum = adler32(1, target, n);
    put_window(writer.plain, s, 0, source_n, n, position, checksum);
    if (!writer.try_lzma) return true;
    Sections packed;
    uint8_t indicator = 0;
    if (!compress_sections(writer, s, packed, indicator, error)) {
        writer.try_lzma = false;  // the plain patch it is
        return true;
    }
    put_window(writer.compressed, packed, indicator, source_n, n, position, checksum);
    return true;
}

bool vcdiff_write_in_windows(VcdiffWriter &writer, const uint8_t *source, size_t source_size, const uint8_t *target,
                             size_t target_size, size_t window, std::string &error) {
    for (size_t at = 0; at < target_size; at += window) {
        const size_t n = std::min(window, target_size - at);
        const size_t common = at >= source_size ? 0 : std::min(n, source_size - at);
        if (!vcdiff_write_window(writer, source + at, common, target + at, n, at, error)) return false;
    }
    return true;
}

std::vector<uint8_t> vcdiff_file_bytes(const VcdiffWriter &writer) {
    std::vector<uint8_t> out(vc_magic, vc_magic + 4);
    const bool lzma = writer.try_lzma && writer.compressed.size() + 1 < writer.plain.size();
    if (lzma) {
        out.push_back(vc_header_secondary);
        out.push_back(vcdiff_lzma);
    } else {
        out.push_back(0);
    }
    const std::vector<uint8_t> &windows = lzma ? writer.compressed : writer.plain;
    out.insert(out.end(), windows.begin(), windows.end());
    return out;
}
