#include "input_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

int InputReport::written_count() const {
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const EntryReport &e) { return e.written(); }));
}

std::string base_name_of(const std::string &path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    derive_base_name(name.data());
    return name.data();
}

// Opens the input as paco2bmp does: for binary reading, and never a folder
// (a POSIX host opens one too).
static FILE *open_input(const std::string &path, std::string &error) {
    errno = 0;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = errno != 0 ? strerror(errno) : "cannot be opened";
        return nullptr;
    }
    if (stream_is_folder(f)) {
        fclose(f);
        error = strerror(EISDIR);
        return nullptr;
    }
    return f;
}

// Entry k of the open input, walked in full, and what came of it.
static EntryReport walk_one(const std::string &base_name, uint32_t k) {
    walk_entry(base_name.c_str(), k);
    EntryReport e{walk_entry_index(k), entry_outcome, pass_over, {}, {}};
    // The name comes from the writers' own rule, whether or not a writer ran.
    std::vector<char> path(output_path_size);
    build_output_path(path.data(), base_name.c_str(), e.index);
    e.name = path.data() + strlen(exe_dir);
    e.suffix = e.name.substr(base_name.size(), e.name.size() - base_name.size() - 4);
    return e;
}

bool walk_input(const std::string &path, const std::string &base_name, InputReport &report,
                std::string &error) {
    report = InputReport{path, false, {}};
    in_file = open_input(path, error);
    if (in_file == nullptr) return false;
    memset(clut_buf, 0, sizeof clut_buf);
    begin_walk();
    report.is_package = input_is_package;
    for (uint32_t k = 0; k < walk_entry_count; k++) report.entries.push_back(walk_one(base_name, k));
    fclose(in_file);
    in_file = nullptr;
    return true;
}

std::string pass_over_reason(const EntryReport &entry) { return pass_over_reason(entry.reason, entry.outcome); }

std::string pass_over_reason(PassOver reason, const EntryOutcome &outcome) {
    if (reason == PassOver::none) return "";
    std::string text = pass_over_text(reason);
    if (reason == PassOver::unknown_method) text += " " + std::to_string(outcome.method);
    if (reason == PassOver::unknown_mode) text += " " + std::to_string(outcome.mode);
    return text;
}

std::string cut_short_note(const EntryReport &entry) {
    const EntryOutcome &o = entry.outcome;
    if (o.loaded <= 0 || o.loaded >= o.size) return "";
    return "block cut short by the end of the file: " + std::to_string(o.loaded) + " of " +
           std::to_string(o.size) + " bytes";
}

std::string skipped_reason(const EntryReport &entry) {
    std::string text = pass_over_reason(entry);
    const std::string note = cut_short_note(entry);
    if (!note.empty()) text += (text.empty() ? "" : "; ") + note;
    return text;
}
