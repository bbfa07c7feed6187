// paco import's messages: errors on standard error, the changed entries and
// the summary on standard output.
#include "import_run.h"
#include "paco_common.h"

int report_error(const std::string &file, const std::string &entry, const std::string &what) {
    // With no entry the ": " after it goes too, so the line reads "paco import: FILE: WHAT".
    const std::string entry_part = entry.empty() ? "" : entry + ": ";
    fprintf(stderr, "paco import: %s: %s%s\n", file.c_str(), entry_part.c_str(), what.c_str());
    return 1;
}

namespace {

// " (12 of them only in transparency)", or nothing.
std::string of_them(int64_t part, const char *what) {
    // The leading space is part of the result, so callers append it unconditionally and a zero
    // part leaves no stray blank.
    return part == 0 ? "" : " (" + std::to_string(part) + " of them " + what + ")";
}

// "48 pixels changed (12 of them only in transparency)", with --palette and
// an indexed entry ", 6 table colours changed (2 of them only in bit 15)"
// too.
std::string changes_text(const ImportRun &run, uint32_t entry) {
    const RebuildCounts &c = run.workers->outcomes[entry].counts;
    std::string text = count_of(static_cast<size_t>(c.pixels), "pixel", "pixels") + " changed" +
                       of_them(c.transparency_only, "only in transparency");
    // A direct15 entry has no table colours to count, so the second part is left out for it even
    // with --palette.
    if (run.options.palette && run.facts[entry].outcome.mode != mode_direct15)
        text += ", " + count_of(static_cast<size_t>(c.table_colours), "table colour", "table colours") + " changed" +
                of_them(c.table_bit15_only, "only in bit 15");
    return text;
}

}  // namespace

// Reads run.workers and run.facts for each placement, so both must be filled before the call.
void print_results(const ImportRun &run, const PackagePlan &plan, size_t unchanged, bool written) {
    const char *mark = run.options.dry_run ? "dry run: " : "";
    size_t moved = 0;
    for (const EntryPlacement &p : plan.placements) {
        moved += p.moved ? 1 : 0;
        // Compacting takes precedence over p.moved: with it every entry reads "compacted",
        // wherever its block went.
        printf("%s%s: %s: %s, %llu -> %llu bytes, %s%s\n", mark, run.names.labels[p.entry].c_str(),
               run.image_path(p.entry).c_str(), changes_text(run, p.entry).c_str(),
               static_cast<unsigned long long>(p.old_size), static_cast<unsigned long long>(p.new_size),
               run.options.compact ? "compacted" : p.moved ? "moved to the end" : "in place",
               rebuild_notes(run.workers->outcomes[p.entry].counts).c_str());
    }
    // The plan holds one placement per changed entry. Five placements, two of them moved, give "5
    // entries changed (3 in place, 2 moved to the end)". Since moved counts a subset of the
    // placements, the subtraction cannot wrap below zero.
    const size_t changed = plan.placements.size();
    std::string summary = count_of(changed, "entry", "entries") + " changed";
    if (changed > 0 && !run.options.compact)
        summary += " (" + std::to_string(changed - moved) + " in place, " + std::to_string(moved) + " moved to the end)";
    summary += ", " + count_of(unchanged, "image", "images") + " unchanged; ";
    const std::string size = ", " + std::to_string(plan.length) + " bytes";
    const std::string compacted = run.options.compact ? " compacted and" : "";
    // Size and compaction are named only when there is a new result. Otherwise a package held in
    // memory is called "unchanged" and a target file "left as it was".
    if (!written) summary += run.shown_target + (run.options.result_bytes != nullptr ? " unchanged" : " left as it was");
    else summary += run.shown_target + compacted + (run.options.dry_run ? " would be written" : " written") + size;
    printf("%s%s\n", mark, summary.c_str());
}
