// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SaveWriter.h"

#include <utility>

namespace KW {

// Setting stopping while holding the mutex means Run either sees it in its wait predicate or is
// still running a job and will check it on its next pass, so the wake-up cannot be lost.
SaveWriter::~SaveWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // The thread empties the queue before it ends: nothing asked for is
    // dropped.
    if (thread.joinable()) thread.join();
}

// A null name counts as the empty name. A replaced job keeps its place in the queue, so the newer
// content is written where the first request stood. Only jobs not yet taken by Run can be
// replaced: one already running gets a new queued job after it.
void SaveWriter::Submit(const char* name, Work work) {
    std::lock_guard<std::mutex> lock(mutex);
    TString key(name ? name : "");
    bool replaced = false;
    for (Job& job : queue)
        if (job.name.Equals(key.c_str())) {
            job.work = std::move(work);
            replaced = true;
            break;
        }
    if (!replaced) queue.push_back(Job{key, std::move(work)});
    if (!thread.joinable()) thread = std::thread(&SaveWriter::Run, this);
    wake.notify_one();
}

void SaveWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex);
    // busy covers a job that Run has taken off the queue but not finished, so an empty queue alone
    // does not end the wait. With nothing ever submitted, this returns at once.
    idle.wait(lock, [this] { return queue.empty() && !busy; });
}

bool SaveWriter::TakeOutcome(Outcome& out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (outcomes.empty()) return false;
    out = std::move(outcomes.front());
    outcomes.pop_front();
    return true;
}

unsigned SaveWriter::Pending() {
    std::lock_guard<std::mutex> lock(mutex);
    // For example, two jobs queued while a third is being written gives 3.
    return unsigned(queue.size()) + (busy ? 1u : 0u);
}

unsigned SaveWriter::Written() {
    std::lock_guard<std::mutex> lock(mutex);
    return written;
}

void SaveWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // The predicate only lets an empty queue through when stopping is set.
        if (queue.empty()) break;  // stopping, with nothing left to write
        Job job = std::move(queue.front());
        queue.pop_front();
        busy = true;
        // The lock is released while the work runs, so Submit, TakeOutcome and the counters do not
        // wait on a slow write.
        lock.unlock();

        Outcome outcome;
        outcome.name = job.name;
        outcome.ok = job.work(outcome.error);

        lock.lock();
        busy = false;
        written += 1;
        outcomes.push_back(std::move(outcome));
        if (queue.empty()) idle.notify_all();
    }
}

}  // namespace KW
