// SPDX-License-Identifier: GPL-3.0-or-later
// The client's side of verified scores: a finished game goes to the score
// server as its replay, which the server plays again and ranks by the score
// it reaches itself; stored games come back through pipwhirl:// links. The
// protocol both sides follow is ReplaySubmission.h.
//
// The game never waits for the server: ReplayUpload runs a submission on a
// thread of its own and the frame only looks whether it is done. kwtool runs
// the same SubmitReplay in the foreground, so what it prints is what the
// game would show.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/HttpRequest.h"

namespace KW {

// What became of a submitted game.
struct ReplayVerdict {
    enum Outcome { Outcome_Pending, Outcome_Verified, Outcome_Refused, Outcome_Failed };
    Outcome outcome = Outcome_Pending;
    // Verified: the score the server reached, the player's rank on the
    // table after this game (0 when the server did not say), the stored
    // replay's id.
    uint32_t score = 0;
    uint32_t rank = 0;
    uint64_t id = 0;
    std::string leaderboard;
    // Refused: the server's reason (a word of kReplayRefusals, or
    // kRefusedUnregistered). Failed: one line on what went wrong.
    std::string reason;
    // Failed because the server was still too busy after the last attempt.
    bool busy = false;
};

// The reason given when the server does not know the player's mail.
extern const char kRefusedUnregistered[];  // "unregistered"

// Reads the server's answer to a submission. A 503 reads as Failed and busy
// (SubmitReplay asks again).
ReplayVerdict ReadSubmissionAnswer(const HttpAnswer& answer);

// How persistent a submission is.
struct SubmitPolicy {
    unsigned attempts = 3;           // at most, in all
    unsigned longest_wait_s = 30;    // a longer Retry-After ends the attempts
    unsigned reconnect_wait_s = 2;   // before trying a server that could not be reached
    HttpLimits limits;
};

// The request addresses of a submission for the player `mail`, one per
// attempt, each with a salt of its own. Made on the thread that owns the
// engine's random generator (the caller's), never on a worker. False for a
// service address that is not usable.
bool SubmissionURLs(const char* serviceURL, const char* mail, unsigned attempts, std::vector<std::string>& urls);

// Sends one game's replay (the bytes of a replay file holding that game) and
// waits for the verdict, trying the addresses of SubmissionURLs in turn. A
// busy server (503) is asked again after the time it names; a server that
// could not be reached, after a moment. A request that went out but was not
// answered is not sent again: the server may have stored the game, and would
// refuse it the second time as a duplicate.
ReplayVerdict SubmitReplay(const std::vector<std::string>& urls, const std::string& replay,
                           const SubmitPolicy& policy = SubmitPolicy(), const std::atomic<bool>* cancel = nullptr);
// The same for the player `mail` at the service, on the calling thread.
ReplayVerdict SubmitReplay(const char* serviceURL, const char* mail, const std::string& replay,
                           const SubmitPolicy& policy = SubmitPolicy());

// SubmitReplay on a thread of its own, started at construction. Done and
// Verdict never wait. Destroying a running upload cancels its waits between
// attempts and lets the request under way end (bounded by its time-out).
class ReplayUpload {
public:
    ReplayUpload(std::string serviceURL, std::string mail, std::string replay,
                 const SubmitPolicy& policy = SubmitPolicy());
    ~ReplayUpload();
    ReplayUpload(const ReplayUpload&) = delete;
    ReplayUpload& operator=(const ReplayUpload&) = delete;

    bool Done() const { return done.load(); }
    // Outcome_Pending until Done.
    ReplayVerdict Verdict() const;

private:
    void Run(std::vector<std::string> urls, std::string replay, SubmitPolicy policy);

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    mutable std::mutex lock;
    ReplayVerdict verdict;
    std::thread worker;
};

// The address of a pipwhirl:// link's replay: "pipwhirl://HOST[:PORT]/replay?id=N"
// (N a decimal id) gives "http://HOST[:PORT]/replay?id=N". Anything else
// (another scheme or path, a file, user info, a bad host, port or id) is
// false with one line in error.
bool ReplayLinkToURL(const char* link, std::string& url, std::string& error);

// Downloads a stored replay over http; false with one line in error for no
// answer, a status other than 200, or more than kReplayBodyLimit bytes.
bool DownloadReplay(const char* url, std::string& bytes, std::string& error, const HttpLimits& limits = HttpLimits());

}  // namespace KW
