// The work on each edited image: read it, rebuild the record and, when the
// record changed, encode its new block. Entries are handed over one by one
// while the package is walked and done on worker threads; every result
// lands in the slot of its entry, so the blocks are the same whatever the
// number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats.h"
#include "rebuild_record.h"

struct ImportJob {
    uint32_t entry = 0;
    std::string image_path;
    std::vector<uint8_t> record;  // as the entry unpacks now
    RecordView view;
    uint8_t head[block_head_size] = {};  // the block's method byte and the four bytes behind it
};

struct JobOutcome {
    bool done = false;
    RebuildResult result = RebuildResult::unchanged;
    std::vector<uint8_t> block;  // the new block, when changed
    uint64_t old_digest = 0;     // of the record as it unpacks now
    uint64_t record_digest = 0;  // of the new record
    size_t record_length = 0;
    std::string error;  // when failed
};

// Runs jobs on `threads` worker threads. After an entry fails, later
// entries are no longer done: the lowest failed entry is the one reported,
// whatever the order the threads finish in.
struct ImportWorkers {
    ImportWorkers(unsigned threads, bool take_palette, size_t entries);
    ~ImportWorkers();
    ImportWorkers(const ImportWorkers &) = delete;
    ImportWorkers &operator=(const ImportWorkers &) = delete;

    // Queues a job, waiting while the queue is full (each job holds a whole
    // record). False, and the job dropped, when an earlier entry failed.
    bool submit(ImportJob job);
    // Records a failure found outside the workers.
    void fail(uint32_t entry, const std::string &error);
    // Waits for every queued job; then outcomes may be read.
    void finish();
    // The lowest failed entry, or -1.
    int64_t first_failed() const;

    std::vector<JobOutcome> outcomes;  // one per entry
    std::string start_error;           // why not all threads started; then none runs

private:
    void work();
    void run(ImportJob &job, JobOutcome &outcome) const;
    void note_failure(uint32_t entry);

    bool take_palette_;
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ImportJob> queue_;
    bool closing_ = false;
    std::atomic<int64_t> first_failed_{-1};
    std::vector<std::thread> threads_;
};
