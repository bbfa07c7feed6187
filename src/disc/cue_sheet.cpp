// CUE sheets: FILE, TRACK, INDEX, PREGAP and POSTGAP laid out as disc
// addresses; REM, CD-TEXT and ';' comment lines passed over, the text read
// as UTF-8 (a byte-order mark allowed) or as UTF-16 behind its mark. Sectors between INDEX 00 and 01 are stored in the file; PREGAP
// and POSTGAP sectors are not, and move every later track down the disc.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <cerrno>
#include <cstring>

#include "host_files.h"
#include "host_positions.h"
#include "disc_image.h"
#include "paco_common.h"

void append_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

struct CueLine {
    // Counts from 1 and includes blank lines, so that messages agree with what an editor shows.
    int number;
    std::vector<std::string> words;  // quotes removed from a quoted word
};

// Splits at spaces and tabs. Only a quote at the start of a word opens a quoted one, which keeps
// its blanks and may be empty; there is no escape for a quote inside it. Text right behind the
// closing quote starts a new word: "a"b gives a and b.
bool split_words(const std::string &line, std::vector<std::string> &words) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        // Blanks at the end of a line must not add an empty word.
        if (i == line.size()) break;
        std::string word;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The next line from `start` on, its LF or CR LF dropped (a CR alone is no
// line end: it stays in the line, shown as "?" in messages); false at the end.
bool next_line(const std::string &text, size_t &start, std::string &line) {
    if (start >= text.size()) return false;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A line of blanks only, or a comment: its first character other than a
// blank is ';', as some rippers write.
bool is_blank_or_comment(const std::string &line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == ';';
}

// UTF-16 code units from `at` on, low or high byte first, as UTF-8; a lone
// surrogate becomes U+FFFD, an odd last byte is dropped.
std::string utf16_as_utf8(const std::string &bytes, size_t at, bool low_first) {
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<uint32_t>(low_first ? a | b << 8 : b | a << 8);
    };
    std::string out;
    while (at + 1 < bytes.size()) {
        uint32_t c = unit(at);
        at += 2;
        if (c >= 0xD800 && c < 0xDC00 && at + 1 < bytes.size() && unit(at) >= 0xDC00 && unit(at) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

// A run of one to `most` decimal digits at `at`, moved past.
bool take_number(const std::string &text, size_t &at, size_t most, unsigned &value) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && at - start < most && isdigit(static_cast<unsigned char>(text[at])))
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    // At least one digit is required. A digit beyond `most` stays unread, so parse_msf finds it in
    // place of the ':' or the end and refuses the text.
    return at > start;
}

// "mm:ss:ff" in frames (75 a second).
bool parse_msf(const std::string &text, uint32_t &frames) {
    unsigned m = 0, s = 0, f = 0;
    size_t at = 0;
    if (!take_number(text, at, 3, m) || at == text.size() || text[at++] != ':') return false;
    if (!take_number(text, at, 2, s) || at == text.size() || text[at++] != ':') return false;
    if (!take_number(text, at, 2, f) || at != text.size()) return false;
    if (s >= 60 || f >= 75) return false;
    // "02:10:05" gives (120 + 10) * 75 + 5 = 9755. The largest text, "999:59:74", gives 4499999,
    // far below the 32-bit limit.
    frames = (m * 60 + s) * 75 + f;
    return true;
}

bool parse_mode(const std::string &word, TrackMode &mode) {
    const std::string w = upper(word);
    if (w == "AUDIO") mode = TrackMode::audio;
    else if (w == "MODE1/2048") mode = TrackMode::mode1_2048;
    else if (w == "MODE1/2352") mode = TrackMode::mode1_2352;
    else if (w == "MODE2/2352") mode = TrackMode::mode2_2352;
    else return false;
    return true;
}

// A track while the sheet is read: its indexes are frames from the start of
// its file.
struct PendingTrack {
    Track track;
    int line = 0;
    // Flags, because an index at frame 0 is valid and so 0 cannot stand for a missing one.
    bool has_index0 = false, has_index1 = false;
    uint32_t index0 = 0, index1 = 0;
    // Lengths in frames, not positions; a repeated line replaces the earlier value.
    uint32_t pregap = 0, postgap = 0;
    uint32_t stored_from() const { return has_index0 ? index0 : index1; }
};

// " (disc.bin differs only in letter case)" when the file's folder holds a
// name that differs from the file's only so, else "".
std::string other_case_hint(const std::string &path) {
    const std::string name = file_name_of(path);
    std::vector<FolderItem> items;
    std::string error;
    if (!read_folder(containing_folder(path), items, error)) return "";
    const auto other = std::find_if(items.begin(), items.end(), [&name](const FolderItem &item) {
        return item.name != name && same_name_any_case(item.name, name);
    });
    return other == items.end() ? "" : " (" + other->name + " differs only in letter case)";
}

struct SheetReader {
    const std::string &cue_name;
    const std::string &folder;
    DiscImage &image;
    std::string &error;
    std::vector<PendingTrack> pending;

    // The sheet's words are shown with each control character as "?", so
    // that the message stays one line that does nothing to the terminal.
    bool fail(int line, std::string what) {
        std::replace_if(what.begin(), what.end(), is_control_char, '?');
        error = cue_name + ": line " + std::to_string(line) + ": " + what;
        return false;
    }

    // A FILE name stays inside the sheet's folder: it may name a file in a
    // folder below, never an absolute path, a drive or a "..".
    bool open_file(int line, const std::string &name) {
        if (name.empty()) return fail(line, "FILE names no file");
        if (std::any_of(name.begin(), name.end(), is_control_char))
            return fail(line, "FILE \"" + name + "\" holds a control character");
        if (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
            return fail(line, "FILE \"" + name + "\" is not a name in the sheet's folder");
        size_t start = 0;
        while (start <= name.size()) {
            size_t end = name.find_first_of("/\\", start);
            if (end == std::string::npos) end = name.size();
            const std::string part = name.substr(start, end - start);
            if (part == "..") return fail(line, "FILE \"" + name + "\" leads out of the sheet's folder");
            start = end + 1;
        }
        TrackFile file;
        file.path = folder + name;
        errno = 0;
        file.stream.reset(fopen(file.path.c_str(), "rb"));
        if (!file.stream)
            return fail(line, "cannot open " + file.path + ": " + (errno ? strerror(errno) : "unknown reason") +
                                  other_case_hint(file.path));
        if (!stream_length(file.stream.get(), file.length))
            return fail(line, "cannot find the length of " + file.path);
        image.files.push_back(std::move(file));
        return true;
    }

    // Handles one line of at least one word. The order of lines carries meaning: a TRACK belongs
    // to the last FILE, and INDEX, PREGAP and POSTGAP to the last TRACK.
    bool take(const CueLine &l) {
        const std::string key = upper(l.words[0]);
        const size_t n = l.words.size();
        if (key == "FILE") {
            if (n != 3) return fail(l.number, "FILE needs a name and a type");
            const std::string type = upper(l.words[2]);
            if (type != "BINARY" && type != "MOTOROLA")
                return fail(l.number, "FILE type " + l.words[2] + " is not read (BINARY only)");
            return open_file(l.number, l.words[1]);
        }
        if (key == "TRACK") {
            if (image.files.empty()) return fail(l.number, "TRACK before any FILE");
            PendingTrack t;
            t.line = l.number;
            t.track.file = image.files.size() - 1;
            char *end = nullptr;
            // `end` is set only when n is 3, and the test below checks n before it reads *end.
            // "1x" fails on the character left over, an empty quoted word on the range.
            const long number = n == 3 ? strtol(l.words[1].c_str(), &end, 10) : 0;
            if (n != 3 || *end != '\0' || number < 1 || number > 99) return fail(l.number, "TRACK needs a number 1 to 99 and a mode");
            // Numbers may skip but not repeat or fall, across files as well: 1, 2, 5 is accepted.
            if (!pending.empty() && number <= pending.back().track.number)
                return fail(l.number, "track numbers must rise");
            t.track.number = static_cast<int>(number);
            if (!parse_mode(l.words[2], t.track.mode))
                return fail(l.number, "track mode " + l.words[2] + " is not read (AUDIO, MODE1/2048, MODE1/2352, MODE2/2352)");
            pending.push_back(t);
            return true;
        }
        if (key == "INDEX") {
            if (pending.empty()) return fail(l.number, "INDEX before any TRACK");
            PendingTrack &t = pending.back();
            uint32_t frames = 0;
            if (n != 3 || !parse_msf(l.words[2], frames)) return fail(l.number, "INDEX needs a number and mm:ss:ff");
            // After a new FILE the last track still belongs to the old one until a TRACK comes,
            // and a time given there would be measured in the wrong file.
            if (t.track.file != image.files.size() - 1) return fail(l.number, "INDEX of a track whose FILE has ended");
            const std::string &which = l.words[1];
            // INDEX 00 is optional but must come first, and INDEX 01 may equal it. Any later index
            // only has its time parsed and is then dropped.
            if (which == "00" || which == "0") {
                if (t.has_index0 || t.has_index1) return fail(l.number, "INDEX 00 after another index");
                t.has_index0 = true;
                t.index0 = frames;
            } else if (which == "01" || which == "1") {
                if (t.has_index1) return fail(l.number, "a second INDEX 01");
                if (t.has_index0 && frames < t.index0) return fail(l.number, "INDEX 01 before INDEX 00");
                t.has_index1 = true;
                t.index1 = frames;
            } else if (!t.has_index1) {
                return fail(l.number, "INDEX " + which + " before INDEX 01");
            }
            return true;
        }
        if (key == "PREGAP" || key == "POSTGAP") {
            if (pending.empty()) return fail(l.number, key + " before any TRACK");
            uint32_t frames = 0;
            if (n != 2 || !parse_msf(l.words[1], frames)) return fail(l.number, key + " needs mm:ss:ff");
            (key == "PREGAP" ? pending.back().pregap : pending.back().postgap) = frames;
            return true;
        }
        // These are accepted with whatever words follow, and nothing of them is kept.
        static const char *const ignored[] = {"REM", "CATALOG", "CDTEXTFILE", "FLAGS", "ISRC",
                                             "PERFORMER", "SONGWRITER", "TITLE"};
        if (std::find(std::begin(ignored), std::end(ignored), key) != std::end(ignored)) return true;
        return fail(l.number, "unknown command " + l.words[0]);
    }

    // Disc addresses: each file's stored sectors follow the previous file's,
    // gaps that no file stores are added where they stand.
    bool lay_out() {
        if (pending.empty()) return fail(1, "no TRACK");
        uint64_t file_start = 0;  // disc address of the current file's first sector
        uint64_t gaps = 0;        // PREGAP and POSTGAP sectors so far
        for (size_t i = 0; i < pending.size(); i++) {
            PendingTrack &t = pending[i];
            if (!t.has_index1) return fail(t.line, "track " + std::to_string(t.track.number) + " has no INDEX 01");
            gaps += t.pregap;
            t.track.first_lba = static_cast<uint32_t>(file_start + gaps + t.stored_from());
            t.track.start_lba = static_cast<uint32_t>(file_start + gaps + t.index1);
            // Its stored sectors run to the next track in the same file, or to the file's end.
            const bool last_in_file = i + 1 == pending.size() || pending[i + 1].track.file != t.track.file;
            const TrackFile &file = image.files[t.track.file];
            const uint32_t size = t.track.sector_size();
            t.track.file_offset = track_byte_offset(i);
            if (t.track.file_offset > file.length)
                return fail(t.line, file.path + " ends before track " + std::to_string(t.track.number) + " begins");
            if (last_in_file) {
                // A file cut within a sector keeps that sector, which reads
                // as damaged: what lies before the cut is read all the same.
                const uint64_t sectors = (file.length - t.track.file_offset + size - 1) / size;
                if (sectors > UINT32_MAX) return fail(t.line, file.path + " is too long for a disc");
                t.track.sector_count = static_cast<uint32_t>(sectors);
            } else {
                const PendingTrack &next = pending[i + 1];
                if (next.stored_from() < t.stored_from())
                    return fail(next.line, "track " + std::to_string(next.track.number) + " starts before the track in front of it");
                t.track.sector_count = next.stored_from() - t.stored_from();
                if (t.track.file_offset + static_cast<uint64_t>(t.track.sector_count) * size > file.length)
                    return truncated(file, t.track, file.length - t.track.file_offset);
            }
            if (t.track.start_lba >= t.track.first_lba + t.track.sector_count && t.track.sector_count > 0)
                return fail(t.line, "track " + std::to_string(t.track.number) + "'s INDEX 01 lies past its sectors in " + file.path);
            if (static_cast<uint64_t>(t.track.first_lba) + t.track.sector_count + t.postgap > 449850)
                return fail(t.line, "the tracks run past the last address of a disc");
            gaps += t.postgap;
            if (last_in_file) {
                // The next file starts behind this file's stored sectors.
                file_start += t.stored_from() + t.track.sector_count;
            }
            image.tracks.push_back(t.track);
        }
        return true;
    }

    // Where track i's stored sectors begin in its file: the tracks before it
    // in that file, each with its own sector size.
    uint64_t track_byte_offset(size_t i) {
        size_t first = i;
        while (first > 0 && pending[first - 1].track.file == pending[i].track.file) first--;
        // What lies before the file's first index is measured in the first track's sector size.
        // Each later span uses the size of the track it belongs to: 1000 sectors of 2048 bytes
        // from frame 0 put the next track at byte 2048000. The differences cannot wrap, as lay_out
        // has by then checked the order of these tracks.
        uint64_t offset = static_cast<uint64_t>(pending[first].stored_from()) * pending[first].track.sector_size();
        for (size_t k = first; k < i; k++)
            offset += static_cast<uint64_t>(pending[k + 1].stored_from() - pending[k].stored_from()) * pending[k].track.sector_size();
        return offset;
    }

    bool truncated(const TrackFile &file, const Track &track, uint64_t bytes) {
        const uint32_t size = track.sector_size();
        const uint64_t whole = bytes / size;
        return sector_fail(file.path, static_cast<uint32_t>(track.first_lba + whole),
                           "the track file ends within it (" + std::to_string(bytes % size) + " of " +
                               std::to_string(size) + " bytes); track " + std::to_string(track.number) +
                               " is cut short",
                           error);
    }
};

}  // namespace

std::string cue_sheet_text(const std::string &bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return utf16_as_utf8(bytes, 2, true);
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) return utf16_as_utf8(bytes, 2, false);
    return bytes;
}

std::string cue_sheet_refusal(const std::string &text) {
    static const char *const first_commands[] = {"FILE", "REM", "CATALOG", "CDTEXTFILE", "TITLE", "PERFORMER",
                                                 "SONGWRITER"};
    size_t start = 0;
    std::string line;
    for (int number = 1; next_line(text, start, line); number++) {
        if (is_blank_or_comment(line)) continue;
        const size_t first = line.find_first_not_of(" \t");
        const std::string word = upper(line.substr(first, line.find_first_of(" \t", first) - first));
        if (std::find(std::begin(first_commands), std::end(first_commands), word) != std::end(first_commands)) return "";
        return "line " + std::to_string(number) + " is not a CUE command";
    }
    return "it holds no CUE command";
}

bool read_cue_sheet(const std::string &bytes, const std::string &cue_name, const std::string &folder,
                    DiscImage &image, std::string &error) {
    SheetReader reader{cue_name, folder, image, error, {}};
    const std::string text = cue_sheet_text(bytes);
    const std::string refusal = cue_sheet_refusal(text);
    if (!refusal.empty()) return fail(error, cue_name + ": not a CUE sheet: " + refusal);
    size_t start = 0;
    std::string line;
    for (int number = 1; next_line(text, start, line); number++) {
        if (line.find('\0') != std::string::npos) return reader.fail(number, "a NUL byte in the sheet");
        if (is_blank_or_comment(line)) continue;
        CueLine l{number, {}};
        if (!split_words(line, l.words)) return reader.fail(number, "a quote that is not closed");
        if (!reader.take(l)) return false;
    }
    return reader.lay_out();
}
