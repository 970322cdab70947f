// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP responses from a hostile server, through both clients' parsers: the
// blocking client's status, header and body reading, and the keep-alive
// client's response state machine fed in pieces of varying size.
#include <cstddef>
#include <cstdint>

#include "online/HTTP.h"
#include "online/HttpConnection.h"

namespace {

struct Totals {
    unsigned long long bytes = 0;
    int begun = 0, completed = 0;
};

void OnBegin(const KW::HttpResponse* r, void* user) {
    Totals* t = static_cast<Totals*>(user);
    ++t->begun;
    // The queries a callback may make once the status line is read.
    t->bytes += unsigned(r->getstatus()) + (r->getreason()[0] ? 1 : 0) + (r->getheader("content-type") ? 1 : 0);
}

void OnData(const KW::HttpResponse*, void* user, const unsigned char* data, int n) {
    Totals* t = static_cast<Totals*>(user);
    for (int i = 0; i < n; ++i) t->bytes += data[i];
}

void OnComplete(const KW::HttpResponse*, void* user) { ++static_cast<Totals*>(user)->completed; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::HttpGet http;
    http.response.Assign(reinterpret_cast<const char*>(data), uint32_t(size));
    KW::TString body;
    http.ParseResponse(body);

    Totals totals;
    KW::HttpConnection connection("fuzz.invalid", 80);
    connection.setcallbacks(OnBegin, OnData, OnComplete, &totals);
    try {
        // The first byte picks the method (HEAD responses have no body) and
        // the piece size, so splits inside lines and chunks are covered.
        connection.putrequest(size && (data[0] & 1) ? "HEAD" : "GET", "/");
        unsigned piece = size ? 1u + data[0] % 97u : 1u;
        for (size_t at = 0; at < size; at += piece) {
            size_t n = size - at < piece ? size - at : piece;
            connection.feed(data + at, int(n));
        }
        connection.feedclose();
    } catch (const KW::HttpError& w) {
        totals.bytes += w.what()[0];
    }
    static volatile unsigned long long sink;
    sink = totals.bytes + unsigned(totals.begun + totals.completed) + unsigned(body.Length());
    return 0;
}
