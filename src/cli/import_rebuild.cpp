// paco import: the input walked once through the extractor's own code; each
// entry with an image goes, with its record and palette, to the workers
// that rebuild the record and encode its block.
#include <cstring>

#include "digest.h"
#include "import_run.h"
#include "input_walk.h"

EntryFacts walk_entry_facts(const CoreWalk &walk, uint32_t k, const std::string &base, std::vector<uint8_t> *record) {
    EntryFacts facts;
    EntryLook look;
    look.block_head = [&facts](const uint8_t *head, size_t len) { memcpy(facts.head, head, len); };
    look.record = [&facts, record](const uint8_t *bytes, size_t len) {
        if (record != nullptr) record->assign(bytes, bytes + len);
        else facts.digest = record_digest(bytes, len);
    };
    const EntryStep step = walk.walk_entry(base, k, look);
    facts.outcome = step.outcome;
    facts.pass_over = step.pass_over;
    return facts;
}

// The entry as the workers see it: its image's shape and the colour tables
// its BMP file showed.
static RecordView record_view(const EntryFacts &f, const CoreWalk &walk) {
    RecordView view;
    view.mode = f.outcome.mode;
    view.width = f.outcome.width;
    view.height = f.outcome.height;
    view.table_words = f.outcome.colours < 0 ? 0 : f.outcome.colours;
    view.palette = walk.colour_table_words();
    return view;
}

void send_images_to_workers(ImportRun &run, const CoreWalk &walk) {
    run.facts.assign(walk.entry_count(), EntryFacts{});
    for (uint32_t k = 0; k < walk.entry_count(); k++) {
        if (run.workers->first_failed() >= 0) return;
        const bool has_image = !run.image_of_entry[k].empty();
        ImportJob job;
        run.facts[k] = walk_entry_facts(walk, k, run.names.base, has_image ? &job.record : nullptr);
        if (!has_image) continue;
        const EntryFacts &f = run.facts[k];
        if (!f.written()) {
            run.workers->fail(k, "the entry gives no image (" + pass_over_reason(f.pass_over, f.outcome) +
                                     "), so none can go back");
            return;
        }
        job.entry = k;
        job.image_path = run.image_path(k);
        job.view = record_view(f, walk);
        memcpy(job.head, f.head, sizeof job.head);
        if (!run.workers->submit(std::move(job))) return;
    }
}
