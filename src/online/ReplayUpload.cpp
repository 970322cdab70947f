// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/ReplayUpload.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <system_error>

#include "data/SimpleXML.h"
#include "foundation/RandomMT.h"
#include "online/ReplaySubmission.h"
#include "online/ScoreService.h"
#include "platform/System.h"

namespace KW {

// Set locally when the server answers 403, not taken from the server's text, so callers can
// compare against it.
const char kRefusedUnregistered[] = "unregistered";

namespace {

// Longer links are refused before any parsing.
constexpr size_t kMaxLinkLength = 2048;
// How much of a server's text goes into a message.
constexpr size_t kMaxQuotedText = 80;

// Text from elsewhere as part of a one-line message: control bytes and
// anything past kMaxQuotedText left out.
std::string Quoted(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Only the first line is kept: "busy\nmore" gives "busy". Other control bytes become '?',
        // and bytes from 0x80 up stay as they are.
        if (c == '\n' || c == '\r') break;
        // The ellipsis replaces the 81st character, so the result is at most 83 characters long.
        if (out.size() >= kMaxQuotedText) {
            out += "...";
            break;
        }
        out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    return out;
}

// The <replay .../> element of an answer in the leaderboards vocabulary.
class VerdictReader : public SimpleXML {
public:
    // Only the first element named "replay" (compared without regard to case) is read, and every
    // later one is skipped. Returning true keeps the parse going over all the other elements.
    bool DoStartElement(const TString& name, const StringPairs& attributes) override {
        if (found || strcasecmp(name.c_str(), "replay") != 0) return true;
        found = true;
        status = attributes.ValueByNameI("status").c_str();
        reason = attributes.ValueByNameI("reason").c_str();
        leaderboard = attributes.ValueByNameI("leaderboard").c_str();
        score = attributes.ValueByNameI("score").c_str();
        rank = attributes.ValueByNameI("rank").c_str();
        id = attributes.ValueByNameI("id").c_str();
        return true;
    }

    bool found = false;
    std::string status, reason, leaderboard, score, rank, id;
};

// Decimal digits only, at most max.
bool ReadNumber(const std::string& text, uint64_t max, uint64_t& value) {
    // Twenty digits is the length of UINT64_MAX. Checking that all characters are digits rejects
    // the signs and leading spaces strtoull would accept: "0042" reads as 42, while "-1" and " 5"
    // fail. errno catches 20-digit values past the 64-bit range.
    if (text.empty() || text.size() > 20 || strspn(text.c_str(), "0123456789") != text.size()) return false;
    errno = 0;
    value = strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

// A refusal's word as the server wrote it, if it looks like one (a newer
// server may know more reasons than this client).
bool IsReasonWord(const std::string& word) {
    // Only lowercase letters and underscores, at most 32 of them. Anything else is reported as
    // "unknown", so no free server text reaches the reason.
    if (word.empty() || word.size() > 32) return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

ReplayVerdict Failed(const std::string& reason) {
    ReplayVerdict v;
    v.outcome = ReplayVerdict::Outcome_Failed;
    v.reason = reason;
    return v;
}

ReplayVerdict Refused(const std::string& reason) {
    ReplayVerdict v;
    v.outcome = ReplayVerdict::Outcome_Refused;
    v.reason = reason;
    return v;
}

// Waits seconds unless cancelled first; false when cancelled.
bool WaitUnlessCancelled(unsigned seconds, const std::atomic<bool>* cancel) {
    // The wait runs in 100 ms slices and checks cancel before each one, so a cancel ends it within
    // about 100 ms. With 0 seconds, nothing is waited.
    for (unsigned slice = 0; slice < seconds * 10; ++slice) {
        if (cancel && cancel->load()) return false;
        SleepMiliSec(100);
    }
    return !(cancel && cancel->load());
}

}  // namespace

// The body is parsed only for 200 and 422. A verified verdict needs a readable score; rank and id
// are optional, and an empty one stays 0.
ReplayVerdict ReadSubmissionAnswer(const HttpAnswer& answer) {
    VerdictReader reader;
    if (answer.status == 200 || answer.status == 422) reader.Parse(answer.body.c_str());
    if (answer.status == 200 && reader.found && reader.status == "verified") {
        ReplayVerdict v;
        uint64_t score = 0, rank = 0, id = 0;
        if (!ReadNumber(reader.score, UINT32_MAX, score)) return Failed("the server's verdict has no score");
        ReadNumber(reader.rank, UINT32_MAX, rank);
        ReadNumber(reader.id, UINT64_MAX, id);
        v.outcome = ReplayVerdict::Outcome_Verified;
        v.score = uint32_t(score);
        v.rank = uint32_t(rank);
        v.id = id;
        // The table name comes from the server and goes through Quoted. GetSubmissionVerdict looks
        // up the table by this name.
        v.leaderboard = Quoted(reader.leaderboard);
        return v;
    }
    if (answer.status == 422 && reader.found && reader.status == "refused")
        return Refused(IsReasonWord(reader.reason) ? reader.reason : std::string("unknown"));
    if (answer.status == 413) return Refused("too_long");
    if (answer.status == 403) return Refused(kRefusedUnregistered);
    // The busy flag is what makes SubmitReplay try again instead of returning.
    if (answer.status == 503) {
        ReplayVerdict v = Failed("the score server is busy");
        v.busy = true;
        return v;
    }
    // A 200 or 422 whose body lacks a matching replay element, or whose status word does not fit
    // the code.
    if (answer.status == 200 || answer.status == 422) return Failed("the score server's answer holds no verdict");
    std::string text = Quoted(answer.body);
    // For any other status, the message carries the code and the first line of the body.
    return Failed("the score server answered " + std::to_string(answer.status) + (text.empty() ? "" : ": " + text));
}

// One URL is built per attempt, each with a fresh random salt. On failure the list may be partly
// filled. With zero attempts it stays empty, and SubmitReplay then returns "not sent".
bool SubmissionURLs(const char* serviceURL, const char* mail, unsigned attempts, std::vector<std::string>& urls) {
    urls.clear();
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        TString url;
        if (!TallyhallRequestURL(serviceURL, TallyhallCommand(kReplayCommand).Param("mail", mail),
                                 BuiltInRandomGenerator.Rand(), url))
            return false;
        urls.push_back(url.c_str());
    }
    return true;
}

ReplayVerdict SubmitReplay(const std::vector<std::string>& urls, const std::string& replay,
                           const SubmitPolicy& policy, const std::atomic<bool>* cancel) {
    // Larger than the server takes: said here instead of sending a
    // megabyte to hear it.
    if (replay.size() > kReplayBodyLimit) return Refused("too_long");
    ReplayVerdict verdict = Failed("not sent");
    // With three URLs, a 503 with Retry-After 5, and longest_wait_s 30, the loop waits 5 seconds
    // and posts to the second URL.
    for (size_t attempt = 0; attempt < urls.size(); ++attempt) {
        HttpAnswer answer;
        std::string error;
        unsigned wait;
        if (RunHttpRequest("POST", urls[attempt].c_str(), "application/octet-stream", replay, answer, error,
                           policy.limits, cancel)) {
            verdict = ReadSubmissionAnswer(answer);
            if (!verdict.busy) return verdict;
            // A busy answer without Retry-After falls back to the reconnect wait.
            wait = answer.retry_after ? answer.retry_after : policy.reconnect_wait_s;
        } else {
            verdict = Failed(error);
            // Once the request went out, the server may already hold the game, so it is not sent
            // again.
            if (answer.sent) return verdict;
            wait = policy.reconnect_wait_s;
        }
        // The last attempt's verdict is returned without waiting. A wait longer than
        // longest_wait_s ends the attempts early.
        if (attempt + 1 >= urls.size() || wait > policy.longest_wait_s) break;
        if (!WaitUnlessCancelled(wait, cancel)) break;
    }
    return verdict;
}

ReplayVerdict SubmitReplay(const char* serviceURL, const char* mail, const std::string& replay,
                           const SubmitPolicy& policy) {
    // This form runs on the caller's thread and cannot be cancelled.
    if (!serviceURL || !*serviceURL) return Failed("no score service is set");
    if (!mail || !*mail) return Failed("not logged in");
    std::vector<std::string> urls;
    if (!SubmissionURLs(serviceURL, mail, policy.attempts, urls))
        return Failed("the score service address is not usable");
    return SubmitReplay(urls, replay, policy);
}

// When the mail is empty or no URL can be built, no thread starts and the verdict is final at
// once. The worker gets the URLs and the replay moved in, a copy of the policy, and this object's
// address, which it uses until the destructor joins it.
ReplayUpload::ReplayUpload(std::string serviceURL, std::string mail, std::string replay,
                           const SubmitPolicy& policy) {
    std::vector<std::string> urls;
    if (mail.empty() || !SubmissionURLs(serviceURL.c_str(), mail.c_str(), policy.attempts, urls)) {
        verdict = Failed(mail.empty() ? "not logged in" : "the score service address is not usable");
        done = true;
        return;
    }
    try {
        worker = std::thread(&ReplayUpload::Run, this, std::move(urls), std::move(replay), policy);
    } catch (const std::system_error&) {
        verdict = Failed("cannot start a thread for the upload");
        done = true;
    }
}

// Setting cancel first lets a worker waiting between attempts stop within about 100 ms, and the
// flag is also handed to the HTTP request, so join does not wait out every retry.
ReplayUpload::~ReplayUpload() {
    cancel = true;
    if (worker.joinable()) worker.join();
}

// The verdict and done are written under the lock that Verdict() takes, so a reader never sees one
// half-written.
void ReplayUpload::Run(std::vector<std::string> urls, std::string replay, SubmitPolicy policy) {
    ReplayVerdict result = SubmitReplay(urls, replay, policy, &cancel);
    std::lock_guard<std::mutex> hold(lock);
    verdict = std::move(result);
    done = true;
}

ReplayVerdict ReplayUpload::Verdict() const {
    std::lock_guard<std::mutex> hold(lock);
    return verdict;
}

// The error is set first so every early return carries it, and it is cleared only on success.
bool ReplayLinkToURL(const char* link, std::string& url, std::string& error) {
    url.clear();
    std::string text = link ? link : "";
    error = "not a pipwhirl://HOST[:PORT]/replay?id=N link: " + Quoted(text);
    const size_t schemeLength = strlen(kReplayLinkScheme);
    // The scheme is matched without regard to case, but "://" must follow exactly.
    if (text.size() > kMaxLinkLength || text.size() < schemeLength + 3 ||
        strncasecmp(text.c_str(), kReplayLinkScheme, schemeLength) != 0 ||
        text.compare(schemeLength, 3, "://") != 0)
        return false;
    const size_t hostStart = schemeLength + 3;
    const size_t hostEnd = text.find('/', hostStart);
    if (hostEnd == std::string::npos || hostEnd == hostStart) return false;
    // A name or IPv4 address and an optional port: no user info, no
    // brackets, nothing that could make the address point elsewhere.
    const std::string hostPort = text.substr(hostStart, hostEnd - hostStart);
    // The host must be letters, digits, dots and hyphens, and must not start with a dot or hyphen.
    // Brackets, '@' and anything else are refused.
    const size_t colon = hostPort.find(':');
    const std::string host = hostPort.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-' ||
        strspn(host.c_str(), "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") != host.size())
        return false;
    uint64_t port = 80;
    // The port must be digits from 1 to 65535. A colon with nothing after it fails ReadNumber.
    if (colon != std::string::npos && !ReadNumber(hostPort.substr(colon + 1), 65535, port)) return false;
    if (port == 0) return false;
    const std::string rest = text.substr(hostEnd);
    const std::string prefix = std::string(kReplayLinkPath) + "?id=";
    uint64_t id = 0;
    // The path must start exactly with "/replay?id=" and be followed only by digits, so anything
    // after the id makes the link fail.
    if (rest.compare(0, prefix.size(), prefix) != 0 || !ReadNumber(rest.substr(prefix.size()), INT64_MAX, id) ||
        id == 0)
        return false;
    // The URL keeps the host and port text as written, adding no port. The id is printed again, so
    // "007" becomes 7.
    url = "http://" + hostPort + std::string(kReplayLinkPath) + "?id=" + std::to_string(id);
    error.clear();
    return true;
}

bool DownloadReplay(const char* url, std::string& bytes, std::string& error, const HttpLimits& limits) {
    bytes.clear();
    HttpLimits capped = limits;
    // The limit is only ever lowered, to the size the server accepts for a replay.
    if (capped.max_response_size > kReplayBodyLimit) capped.max_response_size = unsigned(kReplayBodyLimit);
    HttpAnswer answer;
    if (!RunHttpRequest("GET", url, nullptr, std::string(), answer, error, capped)) return false;
    if (answer.status != 200) {
        std::string text = Quoted(answer.body);
        error = "the server answered " + std::to_string(answer.status) + (text.empty() ? "" : ": " + text);
        return false;
    }
    bytes = std::move(answer.body);
    return true;
}

}  // namespace KW
