/*
 * Rebuilds and compresses package entries on a pool of threads. submit() puts jobs in a bounded
 * queue, work() takes them out, and run() fills the entry's slot in `outcomes`. One mutex guards
 * the queue and the closing flag, while the lowest failed entry is an atomic. Once an entry has
 * failed, later ones are dropped; finish() lets the queue drain and joins the threads.
 */
#include "import_jobs.h"

#include <new>
#include <system_error>

#include "compress_record.h"
#include "digest.h"
#include "read_picture.h"

// `outcomes` gets its full size here, so that workers can write to their own slots without a lock.
// The queue holds two jobs per thread, 8 for 4 threads, which bounds the records waiting in
// memory.
ImportWorkers::ImportWorkers(unsigned threads, bool take_palette, size_t entries)
    : outcomes(entries), take_palette_(take_palette), capacity_(2 * size_t{threads}) {
    // A thread the system will not start ends the run, with those started
    // joined: an exception from std::thread must not reach std::terminate.
    try {
        for (unsigned i = 0; i < threads; i++) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error &e) {
        start_error = "cannot start " + std::to_string(threads) + " worker threads (" + e.what() + ")";
        finish();
    }
}

ImportWorkers::~ImportWorkers() { finish(); }

bool ImportWorkers::submit(ImportJob job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < capacity_; });
    // Read after the wait, so that a failure during it counts. With entry 5 failed, entry 7 is
    // refused and entry 3 still accepted.
    const int64_t failed = first_failed_.load();
    if (failed >= 0 && failed < job.entry) return false;
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

// Keeps the lowest failed entry; negative means none. A lost exchange reloads `seen` and tries
// again: 7 then 3 leaves 3, and a later 5 changes nothing.
void ImportWorkers::note_failure(uint32_t entry) {
    int64_t seen = first_failed_.load();
    while ((seen < 0 || entry < seen) && !first_failed_.compare_exchange_weak(seen, entry)) {
    }
}

void ImportWorkers::fail(uint32_t entry, const std::string &error) {
    outcomes[entry].done = true;
    outcomes[entry].result = RebuildResult::failed;
    outcomes[entry].error = error;
    note_failure(entry);
}

int64_t ImportWorkers::first_failed() const { return first_failed_.load(); }

void ImportWorkers::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker between its test and its sleep could miss the wake-up
        // and block the join.
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) t.join();
    // Emptied so that a second call, such as the destructor's, joins nothing.
    threads_.clear();
}

void ImportWorkers::work() {
    for (;;) {
        ImportJob job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        const int64_t failed = first_failed_.load();
        // Lower entries still run after a failure, so the lowest failing one is found whatever the
        // thread timing. A skipped slot is left untouched.
        if (failed >= 0 && failed < job.entry) continue;
        JobOutcome &outcome = outcomes[job.entry];
        // An exception must not leave its thread; memory is the one to expect.
        try {
            run(job, outcome);
        } catch (const std::bad_alloc &) {
            outcome.result = RebuildResult::failed;
            outcome.error = "not enough memory for this image";
        } catch (const std::exception &e) {
            outcome.result = RebuildResult::failed;
            outcome.error = e.what();
        }
        outcome.done = true;
        if (outcome.result == RebuildResult::failed) note_failure(job.entry);
    }
}

void ImportWorkers::run(ImportJob &job, JobOutcome &outcome) const {
    outcome.result = RebuildResult::failed;
    outcome.old_digest = record_digest(job.record.data(), job.record.size());
    BmpImage image;
    if (!read_picture_file(job.image_path, job.view.mode, image, outcome.error)) return;
    std::vector<uint8_t> record;
    outcome.result = rebuild_record(job.record, job.view, image, take_palette_, record, outcome.error, &outcome.counts);
    // An unchanged record leaves here with its old digest but no block.
    if (outcome.result != RebuildResult::changed) return;
    outcome.block = compress_record(job.head, record.data(), record.size());
    outcome.record_digest = record_digest(record.data(), record.size());
    outcome.record_length = record.size();
    if (outcome.block.empty()) {
        outcome.result = RebuildResult::failed;
        outcome.error = "the record cannot be encoded with the block's method";
    } else if (outcome.block.size() > size_t{packed_buf_size}) {
        outcome.result = RebuildResult::failed;
        outcome.error = "the image needs a block of " + std::to_string(outcome.block.size()) +
                        " bytes, more than the 307,200 bytes a block may hold";
        outcome.block.clear();
    }
}
