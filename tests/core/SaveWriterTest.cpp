// SPDX-License-Identifier: GPL-3.0-or-later
// The save writer's queue: order, the newest content winning over content
// still waiting, outcomes handed back, nothing dropped at the end. Works are
// held with a gate the test opens, so nothing depends on timing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/SaveWriter.h"

namespace {

// A work that waits until the test opens the gate.
struct Gate {
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void WaitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
};

// What the works did, in the order they did it (written on the writer
// thread, read after Flush).
struct Log {
    KW::SaveWriter::Work Write(const std::string& what, bool ok = true) {
        return [this, what, ok](KW::TString& error) {
            done.push_back(what);
            if (!ok) error = ("cannot write " + what).c_str();
            return ok;
        };
    }
    std::vector<std::string> done;
};

TEST(SaveWriter, NewerContentReplacesWhatStillWaitsAndOrderIsKept) {
    KW::SaveWriter writer;
    Log log;
    Gate gate;
    // The first work holds the thread while the rest queue up behind it.
    writer.Submit("busy", [&](KW::TString&) {
        gate.Pass();
        log.done.push_back("busy");
        return true;
    });
    gate.WaitUntilEntered();
    writer.Submit("settings", log.Write("settings 1"));
    writer.Submit("scores", log.Write("scores 1"));
    writer.Submit("settings", log.Write("settings 2"));
    writer.Submit("settings", log.Write("settings 3"));
    EXPECT_EQ(writer.Pending(), 3u);
    gate.Open();
    writer.Flush();
    EXPECT_EQ(log.done, (std::vector<std::string>{"busy", "settings 3", "scores 1"}));
    EXPECT_EQ(writer.Pending(), 0u);
    EXPECT_EQ(writer.Written(), 3u);
}

TEST(SaveWriter, OutcomesComeBackOldestFirstWithTheirReasons) {
    KW::SaveWriter writer;
    Log log;
    writer.Submit("a", log.Write("a"));
    writer.Submit("b", log.Write("b", false));
    writer.Flush();
    KW::SaveWriter::Outcome outcome;
    ASSERT_TRUE(writer.TakeOutcome(outcome));
    EXPECT_STREQ(outcome.name.c_str(), "a");
    EXPECT_TRUE(outcome.ok);
    ASSERT_TRUE(writer.TakeOutcome(outcome));
    EXPECT_STREQ(outcome.name.c_str(), "b");
    EXPECT_FALSE(outcome.ok);
    EXPECT_STREQ(outcome.error.c_str(), "cannot write b");
    EXPECT_FALSE(writer.TakeOutcome(outcome));
}

TEST(SaveWriter, EndingWritesEverythingStillQueued) {
    Log log;
    Gate gate;
    {
        KW::SaveWriter writer;
        writer.Submit("busy", [&](KW::TString&) {
            gate.Pass();
            return true;
        });
        gate.WaitUntilEntered();
        writer.Submit("settings", log.Write("settings"));
        writer.Submit("scores", log.Write("scores"));
        gate.Open();
    }
    EXPECT_EQ(log.done, (std::vector<std::string>{"settings", "scores"}));
}

TEST(SaveWriter, FlushWithNothingAskedReturnsAtOnce) {
    KW::SaveWriter writer;
    writer.Flush();
    EXPECT_EQ(writer.Written(), 0u);
}

}  // namespace
