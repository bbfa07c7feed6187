// paco import's messages: errors on standard error, the changed entries and
// the summary on standard output.
#include "import_run.h"
#include "paco_common.h"

int report_error(const std::string &file, const std::string &entry, const std::string &what) {
    const std::string entry_part = entry.empty() ? "" : entry + ": ";
    fprintf(stderr, "paco import: %s: %s%s\n", file.c_str(), entry_part.c_str(), what.c_str());
    return 1;
}

void print_results(const ImportRun &run, const PackagePlan &plan, size_t unchanged, bool written) {
    size_t moved = 0;
    for (const EntryPlacement &p : plan.placements) {
        moved += p.moved ? 1 : 0;
        printf("%s: %s: %llu -> %llu bytes, %s\n", run.names.labels[p.entry].c_str(), run.image_path(p.entry).c_str(),
               static_cast<unsigned long long>(p.old_size), static_cast<unsigned long long>(p.new_size),
               run.options.compact ? "compacted" : p.moved ? "moved to the end" : "in place");
    }
    const size_t changed = plan.placements.size();
    std::string summary = count_of(changed, "entry", "entries") + " changed";
    if (changed > 0 && !run.options.compact)
        summary += " (" + std::to_string(changed - moved) + " in place, " + std::to_string(moved) + " moved to the end)";
    summary += ", " + count_of(unchanged, "image", "images") + " unchanged; ";
    summary += written ? run.target + (run.options.compact ? " compacted and" : "") + " written, " + std::to_string(plan.length) + " bytes"
                       : run.target + " left as it was";
    printf("%s\n", summary.c_str());
}
