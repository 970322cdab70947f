// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/HttpRequest.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "online/HttpConnection.h"
#include "online/URL.h"
#include "platform/System.h"

namespace KW {

namespace {

// The longest single wait, so a cancel is noticed soon.
constexpr int kWaitSliceMs = 100;
// A Retry-After beyond this is read as this (seconds).
constexpr unsigned kRetryAfterCap = 3600;

// What the callbacks of one request fill in.
struct Exchange {
    // The caller's answer, which the callbacks fill in.
    HttpAnswer* answer;
    unsigned max_size;
    // Set only by OnComplete. RunHttpRequest reports success only when it is set.
    bool complete = false;
};

unsigned ReadRetryAfter(const char* value) {
    // Only the seconds form; an HTTP date counts as no advice.
    if (!value || !*value || strspn(value, "0123456789") != strlen(value)) return 0;
    if (strlen(value) > 6) return kRetryAfterCap;
    unsigned seconds = unsigned(atoi(value));
    return seconds < kRetryAfterCap ? seconds : kRetryAfterCap;
}

void OnBegin(const HttpResponse* r, void* user) {
    Exchange* x = static_cast<Exchange*>(user);
    // An announced length above the cap fails before any body byte arrives. The throw passes
    // through pump() to RunHttpRequest's catch. An unknown length (-1) never fails here.
    if (r->getlength() > (long long)x->max_size) throw HttpError("the answer is larger than %u bytes", x->max_size);
    x->answer->status = r->getstatus();
    const char* type = r->getheader("content-type");
    x->answer->content_type = type ? type : "";
    x->answer->retry_after = ReadRetryAfter(r->getheader("retry-after"));
    x->answer->body.clear();
    if (r->getlength() > 0) x->answer->body.reserve(size_t(r->getlength()));
}

void OnData(const HttpResponse*, void* user, const unsigned char* data, int n) {
    Exchange* x = static_cast<Exchange*>(user);
    if (n <= 0) return;
    // Checks the running total, so bodies of unknown length are capped as well.
    if (x->answer->body.size() + size_t(n) > x->max_size)
        throw HttpError("the answer is larger than %u bytes", x->max_size);
    x->answer->body.append(reinterpret_cast<const char*>(data), size_t(n));
}

void OnComplete(const HttpResponse*, void* user) { static_cast<Exchange*>(user)->complete = true; }

}  // namespace

bool RunHttpRequest(const char* method, const char* url, const char* contentType, const std::string& body,
                    HttpAnswer& answer, std::string& error, const HttpLimits& limits,
                    const std::atomic<bool>* cancel) {
    answer = HttpAnswer();
    error.clear();
    RequestTarget where;
    if (!method || !SplitRequestURL(url, where)) {
        error = "not an http:// address";
        return false;
    }
    // One deadline covers everything that follows: the connect, the send and reading the answer.
    const double deadline = GetTimeSinceBoot() + limits.request_timeout_ms / 1000.0;
    auto msLeft = [deadline] {
        double left = deadline - GetTimeSinceBoot();
        // Rounds the remaining time up by a millisecond, so 0.4 ms left gives 1 rather than 0.
        // Only a deadline that has passed reads as zero.
        return left > 0.0 ? unsigned(left * 1000.0) + 1 : 0u;
    };
    Exchange exchange{&answer, limits.max_response_size};
    try {
        // Leaving the try block by any path destroys the connection, which closes its socket.
        HttpConnection connection(where.host.c_str(), where.port);
        connection.setcallbacks(OnBegin, OnData, OnComplete, &exchange);
        // The connect may use no more than the whole request's time.
        connection.connect_timeout_ms = limits.connect_timeout_ms < limits.request_timeout_ms
                                            ? limits.connect_timeout_ms
                                            : limits.request_timeout_ms;
        connection.connect();
        // The send gets whatever time remains after the connect.
        connection.send_timeout_ms = msLeft();
        if (contentType) {
            // "Connection: close" makes the server end the stream after the answer, so a body
            // without a length completes when the connection closes.
            const char* headers[] = {"Content-Type", contentType, "Connection", "close", nullptr};
            connection.request(method, where.target.c_str(), headers,
                               reinterpret_cast<const unsigned char*>(body.data()), int(body.size()));
        } else {
            const char* headers[] = {"Connection", "close", nullptr};
            connection.request(method, where.target.c_str(), headers);
        }
        // Set only after request() has returned, so every byte was handed to the socket.
        answer.sent = true;
        while (!exchange.complete) {
            // Each pump waits at most one 100 ms slice, so a cancel is noticed within about that
            // time.
            if (cancel && cancel->load()) {
                error = "cancelled";
                return false;
            }
            unsigned left = msLeft();
            if (left == 0) {
                char text[64];
                snprintf(text, sizeof text, ": no answer within %.1f s", limits.request_timeout_ms / 1000.0);
                error = where.host_port.c_str() + std::string(text);
                return false;
            }
            // The queue also empties when a close was handled without completing the response. The
            // check after the loop tells that case apart.
            if (!connection.outstanding()) break;
            connection.pump(int(left < unsigned(kWaitSliceMs) ? left : unsigned(kWaitSliceMs)));
        }
    } catch (const HttpError& e) {
        error = std::string(where.host_port.c_str()) + ": " + e.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    // Reached when the loop stopped on an empty queue without a completed response.
    if (!exchange.complete) {
        error = std::string(where.host_port.c_str()) + ": the answer ended early";
        return false;
    }
    return true;
}

}  // namespace KW
