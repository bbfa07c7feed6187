// Reading VCDIFF patches (layout in vcdiff.h).
#include <cstring>

#include "paco_common.h"
#include "vcdiff.h"
#include "vcdiff_code.h"

namespace {

// Applies a VCDIFF patch one window at a time, so that only one window's source and target are
// held in memory. vcdiff_apply drives the loop: vcdiff_next_window parses a window and unpacks its
// sections, the source segment is read from the image, vcdiff_decode_window runs the instructions
// and verifies the checksum, and the result goes to the sink. Windows must be read in order, as
// the reader's lzma coders carry their state from one to the next. The address cache, by contrast,
// starts afresh in each window.
std::string window_name(const VcdiffWindow &w) { return "window " + thousands(w.number); }

// One section: as it is, or through the secondary compressor.
bool take_section(VcdiffReader &reader, int kind, const uint8_t *bytes, size_t n, bool compressed, uint64_t limit,
                  const std::string &what, std::vector<uint8_t> &out, std::string &error) {
    if (!compressed) {
        out.assign(bytes, bytes + n);
        return true;
    }
    // vcdiff_begin lets only lzma through, so any other value here means that the header named no
    // compressor.
    if (reader.secondary != vcdiff_lzma) return fail(error, "damaged: its " + what + " is compressed, by no compressor");
    // The coder belongs to this kind of section and continues its stream, so each compressed piece
    // must pass through it once and in order.
    if (!lzma_section_decode(reader.coders[kind], bytes, n, limit, out, error)) return fail(error, "damaged: its " + what + ": " + error);
    return true;
}

// True means the compressor can be read; otherwise the error names what was met.
bool refuse_secondary(uint8_t id, std::string &error) {
    if (id == vcdiff_lzma) return true;
    if (id == vcdiff_djw) return fail(error, "compressed with xdelta's djw secondary compressor, which paco does not read");
    if (id == vcdiff_fgk) return fail(error, "compressed with xdelta's fgk secondary compressor, which paco does not read");
    return fail(error, "compressed with an unknown secondary compressor (" + std::to_string(id) + ")");
}

// A read position with its bound. The bound is first the patch's end and is later narrowed to the
// window's delta, so a varint cannot run on into the next window.
struct Cursor {
    const uint8_t *data;
    size_t end;
    size_t at;
    bool varint(uint64_t &v) { return get_varint(data, end, at, v); }
};

bool read_window_head(Cursor &c, VcdiffWindow &w, uint64_t &delta_length, std::string &error) {
    const std::string name = window_name(w);
    // The caller has made sure that at least this one byte is left.
    const uint8_t indicator = c.data[c.at++];
    if ((indicator & ~7u) != 0) return fail(error, "damaged: " + name + "'s indicator is " + std::to_string(indicator));
    if ((indicator & vc_window_target) != 0)
        return fail(error, name + " copies from the target file, which paco does not read");
    w.has_source = (indicator & vc_window_source) != 0;
    w.has_checksum = (indicator & vc_window_adler) != 0;
    if (w.has_source && (!c.varint(w.source_size) || !c.varint(w.source_position)))
        return fail(error, "cut short in " + name);
    if (!c.varint(delta_length)) return fail(error, "cut short in " + name);
    // Compared with what is left rather than added to c.at, since a huge length could wrap the
    // sum.
    if (delta_length > c.end - c.at)
        return fail(error, "cut short in " + name + ": its delta needs " + thousands(delta_length) + " bytes, " +
                               thousands(c.end - c.at) + " are there");
    // These bounds also keep position + size, and source size + target size, well inside 64 bits
    // for the sums made later.
    if (w.source_size > (uint64_t{1} << 40) || w.source_position > (uint64_t{1} << 62))
        return fail(error, "damaged: " + name + "'s source segment lies past any file");
    return true;
}

}  // namespace

bool vcdiff_begin(VcdiffReader &reader, const uint8_t *patch, size_t size, std::string &error) {
    reader = VcdiffReader{};
    reader.patch = patch;
    reader.size = size;
    if (!looks_like_vcdiff(patch, size)) return fail(error, "not a VCDIFF patch (no D6 C3 C4 00 at its start)");
    // The magic takes only 4 bytes; the indicator is the fifth.
    if (size < 5) return fail(error, "cut short in its header");
    const uint8_t indicator = patch[4];
    size_t at = 5;
    if ((indicator & ~7u) != 0) return fail(error, "damaged: its header indicator is " + std::to_string(indicator));
    if ((indicator & vc_header_secondary) != 0) {
        if (at >= size) return fail(error, "cut short in its header");
        reader.secondary = patch[at++];
        if (!refuse_secondary(reader.secondary, error)) return false;
    }
    if ((indicator & vc_header_code_table) != 0)
        return fail(error, "it brings a code table of its own, which paco does not read");
    // The application header is stepped over by its length, its content unused.
    if ((indicator & vc_header_app) != 0) {
        uint64_t length = 0;
        if (!get_varint(patch, size, at, length) || length > size - at) return fail(error, "cut short in its header");
        at += static_cast<size_t>(length);
    }
    reader.at = at;
    return true;
}

bool vcdiff_next_window(VcdiffReader &reader, VcdiffWindow &w, bool &done, std::string &error) {
    // A patch may end only at a window's boundary. With `done` set, the window is left as it was.
    done = reader.at == reader.size;
    if (done) return true;
    w = VcdiffWindow{};
    w.number = ++reader.windows;
    const std::string name = window_name(w);
    Cursor c{reader.patch, reader.size, reader.at};
    uint64_t delta_length = 0;
    if (!read_window_head(c, w, delta_length, error)) return false;
    // From here on everything must fit inside the delta, and the next window starts right after
    // it, whatever the sections hold.
    c.end = c.at + static_cast<size_t>(delta_length);
    reader.at = c.end;
    uint64_t lengths[3] = {};
    // The second test makes sure of a byte for the delta indicator read below.
    if (!c.varint(w.target_size) || c.at >= c.end) return fail(error, "damaged: " + name + "'s delta is cut short");
    if (w.target_size > vcdiff_window_max)
        return fail(error, name + " is " + thousands(w.target_size) + " bytes long, more than paco reads (64 MiB)");
    const uint8_t compressed = c.data[c.at++];
    if ((compressed & ~7u) != 0) return fail(error, "damaged: " + name + "'s delta indicator is " + std::to_string(compressed));
    for (uint64_t &length : lengths)
        if (!c.varint(length)) return fail(error, "damaged: " + name + "'s delta is cut short");
    if (w.has_checksum) {
        if (c.end - c.at < 4) return fail(error, "damaged: " + name + "'s delta is cut short");
        w.checksum = static_cast<uint32_t>(c.data[c.at]) << 24 | static_cast<uint32_t>(c.data[c.at + 1]) << 16 |
                     static_cast<uint32_t>(c.data[c.at + 2]) << 8 | c.data[c.at + 3];
        c.at += 4;
    }
    // Subtracting step by step avoids a wrap in the first two tests. They bound the first two
    // lengths, so the sum can match only if the third is exactly the rest.
    if (lengths[0] > c.end - c.at || lengths[1] > c.end - c.at - lengths[0] ||
        lengths[0] + lengths[1] + lengths[2] != c.end - c.at)
        return fail(error, "damaged: " + name + "'s section lengths do not add up to its delta's");
    // No section holds more than a few times the window's bytes.
    const uint64_t limit = 16 * w.target_size + 64;
    // The sections lie back to back as data, instructions, addresses, the same order as the
    // coders' indexes 0, 1 and 2.
    const uint8_t *at = c.data + c.at;
    const auto n0 = static_cast<size_t>(lengths[0]);
    const auto n1 = static_cast<size_t>(lengths[1]);
    const auto n2 = static_cast<size_t>(lengths[2]);
    return take_section(reader, 0, at, n0, (compressed & vc_data_compressed) != 0, limit, name + "'s data", w.data, error) &&
           take_section(reader, 1, at + n0, n1, (compressed & vc_instructions_compressed) != 0, limit,
                        name + "'s instructions", w.instructions, error) &&
           take_section(reader, 2, at + n0 + n1, n2, (compressed & vc_addresses_compressed) != 0, limit,
                        name + "'s addresses", w.addresses, error);
}

namespace {

// Runs one window's instructions. Each section has its own read position, and the target's size
// serves as the write position, so the target must be empty at the start.
struct Decoder {
    const VcdiffWindow &w;
    const uint8_t *source;
    std::vector<uint8_t> &target;
    size_t data_at = 0, instruction_at = 0, address_at = 0;
    AddressCache cache;
    std::string &error;

    bool damaged(const std::string &why) { return fail(error, "damaged: " + window_name(w) + ": " + why); }

    // Addresses count through the source segment and then the target made so far, and `here` is
    // the end of both. Mode 0 is the plain address, 1 a distance back from `here`, 2 to 5 an
    // offset from a near slot, 6 to 8 a same slot. With `here` 1,000, mode 1 and value 30 give
    // 970.
    bool address(uint8_t mode, uint64_t here, uint64_t &addr) {
        if (mode >= 2 + vc_near_slots) {
            if (address_at >= w.addresses.size()) return damaged("its addresses run out");
            // One byte picks among the mode's 256 entries: mode 7 with byte 5 is slot 261.
            const size_t slot = static_cast<size_t>(mode - 2 - vc_near_slots) * 256 + w.addresses[address_at++];
            addr = cache.same[slot];
        } else {
            uint64_t v = 0;
            if (!get_varint(w.addresses.data(), w.addresses.size(), address_at, v)) return damaged("its addresses run out");
            if (mode == 1 && v > here) return damaged("an address lies before the source's start");
            const uint64_t base = mode == 0 ? 0 : mode == 1 ? here : cache.near[mode - 2u];
            addr = mode == 1 ? here - v : base + v;
            // An unsigned sum smaller than its base has wrapped.
            if (addr < base && mode != 1) return damaged("an address overflows");
        }
        // Every copy must update the cache, whatever its mode, or later near and same addresses
        // would resolve to other bytes.
        cache.update(addr);
        if (addr >= here) return damaged("a copy from byte " + thousands(addr) + ", not yet written");
        return true;
    }

    bool run_one(uint8_t type, uint64_t size, uint8_t mode) {
        // Checked before anything is written, so the target never outgrows target_size and this
        // subtraction cannot wrap.
        if (size > w.target_size - target.size()) return damaged("its instructions make more than its " + thousands(w.target_size) + " bytes");
        const auto n = static_cast<size_t>(size);
        if (type == vc_add) {
            if (n > w.data.size() - data_at) return damaged("its data runs out");
            target.insert(target.end(), w.data.begin() + static_cast<std::ptrdiff_t>(data_at),
                          w.data.begin() + static_cast<std::ptrdiff_t>(data_at + n));
            data_at += n;
        } else if (type == vc_run) {
            // A run takes a single byte from the data, however long it is.
            if (data_at >= w.data.size()) return damaged("its data runs out");
            target.insert(target.end(), n, w.data[data_at++]);
        } else {
            // With a source of 100 bytes and a target of AB, a copy of 5 from address 100 appends
            // ABABA. A copy may also start in the source and go on into the target.
            uint64_t addr = 0;
            const uint64_t source_size = w.source_size;
            if (!address(mode, source_size + target.size(), addr)) return false;
            // A copy may overlap the bytes it makes: byte by byte.
            for (size_t k = 0; k < n; k++, addr++)
                target.push_back(addr < source_size ? source[addr] : target[static_cast<size_t>(addr - source_size)]);
        }
        return true;
    }

    bool run() {
        const auto &codes = vcdiff_default_codes();
        const std::vector<uint8_t> &in = w.instructions;
        while (instruction_at < in.size()) {
            const VcdiffCode &code = codes[in[instruction_at++]];
            // One code may hold two instructions: code 163 adds 1 byte and then copies 4 in mode
            // 0. Unused halves are vc_noop.
            const uint8_t types[2] = {code.type1, code.type2};
            const uint8_t sizes[2] = {code.size1, code.size2};
            const uint8_t modes[2] = {code.mode1, code.mode2};
            for (int half = 0; half < 2; half++) {
                if (types[half] == vc_noop) continue;
                uint64_t size = sizes[half];
                // The table's 0 stands for a size given in the instructions themselves, read just
                // before the instruction runs.
                if (size == 0 && !get_varint(in.data(), in.size(), instruction_at, size))
                    return damaged("its instructions are cut short");
                if (!run_one(types[half], size, modes[half])) return false;
            }
        }
        if (target.size() != w.target_size)
            return damaged("its instructions make " + thousands(target.size()) + " bytes, not " + thousands(w.target_size));
        // Data and addresses must be used up exactly; leftovers mean that the sections do not
        // belong together.
        if (data_at != w.data.size() || address_at != w.addresses.size()) return damaged("bytes are left in its sections");
        return true;
    }
};

}  // namespace

bool vcdiff_decode_window(const VcdiffWindow &window, const uint8_t *source, std::vector<uint8_t> &target,
                          std::string &error) {
    target.clear();
    // vcdiff_next_window has limited this size to 64 MiB, so a damaged patch cannot ask for more.
    target.reserve(static_cast<size_t>(window.target_size));
    Decoder decoder{window, source, target, 0, 0, 0, AddressCache{}, error};
    if (!decoder.run()) return false;
    // The instructions ran without error, so a mismatch is reported as a different source image.
    // Without a checksum in the window this goes unnoticed.
    if (window.has_checksum && adler32(1, target.data(), target.size()) != window.checksum)
        return fail(error, "made from another image: what " + window_name(window) + " makes differs from its checksum");
    return true;
}

bool vcdiff_apply(const uint8_t *patch, size_t size, uint64_t source_length, const ReadBytesAt &read,
                  const TargetSink &sink, size_t &windows, std::string &error) {
    VcdiffReader reader;
    if (!vcdiff_begin(reader, patch, size, error)) return false;
    VcdiffWindow window;
    std::vector<uint8_t> source, target;
    uint64_t position = 0;
    for (bool done = false;;) {
        if (!vcdiff_next_window(reader, window, done, error)) return false;
        if (done) break;
        // The position is tested first so that the subtraction cannot wrap. A window without a
        // source has size and position 0 and passes.
        if (window.source_position > source_length || window.source_size > source_length - window.source_position)
            return fail(error, window_name(window) + " copies from bytes " + thousands(window.source_position) + " to " +
                                   thousands(window.source_position + window.source_size) +
                                   ", past the end of the image (" + thousands(source_length) + " bytes)");
        source.resize(static_cast<size_t>(window.source_size));
        // The order matters: the sink gets a window only after it has decoded and matched its
        // checksum. If a later window fails, the earlier ones have already been handed over, so
        // the caller must deal with partial output.
        if (!read(window.source_position, source.data(), source.size(), error) ||
            !vcdiff_decode_window(window, source.data(), target, error) ||
            !sink(position, target.data(), target.size(), error))
            return false;
        position += target.size();
    }
    // Set only on success; after a failure the caller's count is unchanged.
    windows = reader.windows;
    return true;
}
