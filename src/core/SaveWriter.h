// SPDX-License-Identifier: GPL-3.0-or-later
// KW::SaveWriter: writes the player's files on a thread of its own.
//
// A write (with its fsync) can take longer than a frame, so the frame never
// waits for one. The game thread builds what a file is to hold and hands it
// over with the work that writes it; the writer thread runs the works one at
// a time, in the order given, and touches nothing of the game. A file asked
// for again before its write began is written once, with the newer content.
// What came of each write goes back to the game thread, which collects it
// with TakeOutcome: the queue is the only thing both threads share.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/TString.h"

namespace KW {

class SaveWriter {
public:
    // Runs on the writer thread; returns false with a one-line reason on
    // failure.
    using Work = std::function<bool(TString& error)>;

    struct Outcome {
        TString name;
        bool ok = false;
        TString error;
    };

    SaveWriter() = default;
    // Writes what is still queued, then ends the thread.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Queues work for the file called name (any text that identifies the
    // file). Work still queued for the same name is replaced: only the
    // newest content gets written. The thread starts with the first call.
    void Submit(const char* name, Work work);
    // Waits until every work queued so far has run.
    void Flush();
    // The next outcome of a finished work, oldest first; false when there is
    // none.
    bool TakeOutcome(Outcome& out);
    // Works queued or running.
    unsigned Pending();
    // Works that ran since the writer was made.
    unsigned Written();

private:
    struct Job {
        TString name;
        Work work;
    };
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> queue;
    std::deque<Outcome> outcomes;
    bool busy = false;
    bool stopping = false;
    unsigned written = 0;
    std::thread thread;
};

}  // namespace KW
