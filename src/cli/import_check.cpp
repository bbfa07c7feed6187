// paco import: the written file walked again as the extractor would walk it,
// before it is renamed into place.
#include "import_run.h"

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
            error = run.names.labels[k] + ": the written file does not give back " +
                    (run.changed(k) ? "the new record" : "what the entry gave before");
            return false;
        }
    }
    if (!same_shape) error = "the written file does not hold the input's entries";
    return same_shape;
}
