// paco import: the written file walked again as the extractor would walk it,
// before it is renamed into place.
#include "import_run.h"
#include "paco_common.h"

// Whether entry k of the written file gives what it must.
static bool entry_holds(const ImportRun &run, uint32_t k, const EntryFacts &now) {
    const EntryFacts &before = run.facts[k];
    if (run.changed(k)) {
        const JobOutcome &o = run.workers->outcomes[k];
        return now.written() && now.digest == o.record_digest && now.outcome.length == int32_t(o.record_length);
    }
    return now.written() == before.written() &&
           (!now.written() || (now.digest == before.digest && now.outcome.length == before.outcome.length &&
                               now.outcome.mode == before.outcome.mode));
}

// Why entry k, left as it was, does not give what it gave before: its block
// ran past the end of the input, and the longer written file gives it the
// bytes it lacked.
static std::string why_unchanged_entry_differs(const ImportRun &run, uint32_t k) {
    const EntryOutcome &o = run.facts[k].outcome;
    const int64_t end = o.offset + o.size;
    if (o.offset < 0 || o.size < 0 || end <= static_cast<int64_t>(run.length))
        return run.names.labels[k] + ": the written file does not give back what the entry gave before";
    return run.names.labels[k] + " is damaged: its block runs " +
           count_of(static_cast<size_t>(end - static_cast<int64_t>(run.length)), "byte", "bytes") +
           " past the end of the file, and a longer file gives it those bytes; nothing written";
}

bool check_written(const ImportRun &run, const std::string &path, std::string &error) {
    OpenFile written;
    written.file = fopen(path.c_str(), "rb");
    if (written.file == nullptr) {
        error = "cannot read back the written file " + path;
        return false;
    }
    return check_written_stream(run, written.file, error);
}

bool check_written_stream(const ImportRun &run, FILE *written, std::string &error) {
    const CoreWalk walk(written, WalkSettings{});
    const bool same_shape = walk.is_package() == run.is_package && walk.entry_count() == run.facts.size();
    for (uint32_t k = 0; same_shape && k < walk.entry_count(); k++) {
        if (!entry_holds(run, k, walk_entry_facts(walk, k, run.names.base, nullptr))) {
            error = run.changed(k) ? run.names.labels[k] + ": the written file does not give back the new record"
                                   : why_unchanged_entry_differs(run, k);
            return false;
        }
    }
    if (!same_shape) error = "the written file does not hold the input's entries";
    return same_shape;
}
