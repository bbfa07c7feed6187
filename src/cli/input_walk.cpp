#include "input_walk.h"

#include <algorithm>

int InputReport::written_count() const {
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const EntryReport &e) { return e.written(); }));
}

// Entry k of the walk, walked in full, and what came of it under which name.
static EntryReport report_entry(const CoreWalk &walk, const std::string &base_name, uint32_t k) {
    const EntryStep step = walk.walk_entry(base_name, k);
    EntryReport e;
    e.index = walk.entry_index(k);
    e.outcome = step.outcome;
    e.reason = step.pass_over;
    // The name comes from the writers' own rule, whether or not a writer ran.
    e.name = walk.output_name(base_name, e.index);
    e.suffix = e.name.substr(base_name.size(), e.name.size() - base_name.size() - 4);
    return e;
}

bool walk_input(const std::string &path, const std::string &base_name, const WalkSettings &settings,
                InputReport &report, std::string &error) {
    report = InputReport{};
    report.path = path;
    FILE *input = open_input_file(path, error);
    if (input == nullptr) return false;
    {
        const CoreWalk walk(input, settings);
        report.is_package = walk.is_package();
        for (uint32_t k = 0; k < walk.entry_count(); k++) report.entries.push_back(report_entry(walk, base_name, k));
    }
    fclose(input);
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
