// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP request that waits for its whole answer, for code that may wait:
// a worker thread (replay uploads), kwtool, the program's start before its
// window opens. It runs on HttpConnection, so bodies are bytes (a replay
// holds NULs), chunked and to-the-close bodies are read like sized ones.
//
// Every wait is bounded by the same limits as the game's other requests
// (HTTP.h): the connect by the connect time-out, everything together by the
// request time-out; the answer's body by the response cap. A caller may
// also cancel between two waits (a tenth of a second at most).
#pragma once

#include <atomic>
#include <string>

#include "online/HTTP.h"

namespace KW {

struct HttpLimits {
    unsigned connect_timeout_ms = kHTTPConnectTimeoutMs;
    unsigned request_timeout_ms = kHTTPRequestTimeoutMs;
    unsigned max_response_size = kHTTPMaxResponseSize;
};

struct HttpAnswer {
    int status = 0;            // the HTTP status; 0 when no answer came
    std::string content_type;  // as the server sent it
    unsigned retry_after = 0;  // seconds of a Retry-After header, 0 without
    std::string body;
    bool sent = false;         // the whole request went out (the server may have acted on it)
};

// Sends method to url (plain http only) with body, when contentType is not
// null, and reads the answer whatever its status. False, with one line in
// error, when no complete answer came: a URL the client does not fetch, no
// connection, a time-out, a cancel, a body past the cap, a broken answer.
bool RunHttpRequest(const char* method, const char* url, const char* contentType, const std::string& body,
                    HttpAnswer& answer, std::string& error, const HttpLimits& limits = HttpLimits(),
                    const std::atomic<bool>* cancel = nullptr);

}  // namespace KW
