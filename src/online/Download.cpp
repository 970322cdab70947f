// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/Download.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "online/HTTP.h"
#include "online/HttpConnection.h"
#include "online/URL.h"
#include "platform/System.h"

namespace KW {

// The idle clock starts here and restarts once the request is issued. A URL that SplitRequestURL
// rejects leaves state at -1, so the first poll reports failure and destroys the download.
Download::Download(const char* url) : max_size(kHTTPMaxResponseSize) {
    last_activity = GetTimeSinceBoot();
    RequestTarget where;
    if (!SplitRequestURL(url, where)) return;
    try {
        connection = new KW::HttpConnection(where.host.c_str(), where.port);
        connection->setcallbacks(OnBegin, OnData, OnComplete, this);
        // The state becomes 0 only once the connection exists and its callbacks are set. If the
        // request throws, the catch still resets it to -1.
        state = 0;
        connection->request("GET", where.target.c_str());
    } catch (const KW::HttpError&) {
        state = -1;
    } catch (const std::bad_alloc&) {
        state = -1;
    }
    last_activity = GetTimeSinceBoot();
}

Download::~Download() {
    delete connection;
    free(data);
}

void Download::Pump() {
    if (state != 0) return;
    if (!connection || !connection->outstanding()) {
        state = 1;
        return;
    }
    // The byte count before the read shows whether this pump brought anything. Only new bytes
    // restart the idle clock. With the default 5000 ms, 5.0 s without data fails the download.
    unsigned long long before = connection->bytesreceived();
    try {
        connection->pump();
    } catch (const KW::HttpError&) {
        state = -1;
        return;
    } catch (const std::bad_alloc&) {
        state = -1;
        return;
    }
    double now = GetTimeSinceBoot();
    if (connection->bytesreceived() != before) last_activity = now;
    else if (state == 0 && now - last_activity > idle_timeout_ms / 1000.0) state = -1;
    if (state == 0 && !connection->outstanding()) state = 1;
}

void Download::OnBegin(const KW::HttpResponse* r, void* user) {
    Download* d = static_cast<Download*>(user);
    int status = r->getstatus();
    // Any status outside 200–299, and an announced length above max_size, throw to end the
    // transfer as a failure.
    if (status < 200 || status > 299) throw KW::HttpError("HTTP status %d", status);
    long long length = r->getlength();
    if (length > (long long)d->max_size) throw KW::HttpError("Response too large");
    d->expected = length > 0 ? unsigned(length) : 0;
    // With no announced length the buffer starts at 0x10000 bytes, capped at max_size.
    // Content-Length 300 gives exactly 300. Asking realloc for at least 1 byte keeps a zero size
    // from freeing the buffer.
    unsigned want = d->expected ? d->expected : 0x10000;
    if (want > d->max_size) want = d->max_size;
    unsigned char* buffer = static_cast<unsigned char*>(realloc(d->data, want ? want : 1));
    if (!buffer) throw KW::HttpError("Out of memory");
    d->data = buffer;
    d->capacity = want;
    d->received = 0;
}

void Download::OnData(const KW::HttpResponse*, void* user, const unsigned char* bytes, int n) {
    Download* d = static_cast<Download*>(user);
    if (n <= 0) return;
    // The sum is taken in 64 bits so received + n cannot wrap past the cap check.
    unsigned long long needed = (unsigned long long)d->received + unsigned(n);
    if (needed > d->max_size) throw KW::HttpError("Response too large");
    if (needed > d->capacity) {
        // Growth leaves 0x10000 bytes of slack, capped at max_size. For received 65536 and n 4096:
        // needed 69632, grown 135168.
        unsigned long long grown = needed + 0x10000;
        if (grown > d->max_size) grown = d->max_size;
        unsigned char* buffer = static_cast<unsigned char*>(realloc(d->data, size_t(grown)));
        if (!buffer) throw KW::HttpError("Out of memory");
        d->data = buffer;
        d->capacity = unsigned(grown);
    }
    memcpy(d->data + d->received, bytes, size_t(n));
    d->received = unsigned(needed);
}

void Download::OnComplete(const KW::HttpResponse*, void* user) {
    static_cast<Download*>(user)->state = 1;
}

Download* StartDownload(const char* url, bool) { return new (std::nothrow) Download(url); }

int GetDownloadState(Download*& d, unsigned char*& data, unsigned& size, unsigned* expected) {
    // The previous copy is freed first, so callers must pass back exactly what the last call gave
    // them, or null.
    delete[] data;
    data = nullptr;
    size = 0;
    if (!d) return -1;
    d->Pump();
    if (expected) *expected = d->expected;
    int state = d->state;
    if (state == 1) {
        // One extra byte holds a NUL, so the copy can be read as a C string. If the copy cannot be
        // allocated, a complete download is reported as failed.
        data = new (std::nothrow) unsigned char[size_t(d->received) + 1];
        if (data) {
            if (d->received) memcpy(data, d->data, d->received);
            data[d->received] = 0;
            size = d->received;
        } else {
            state = -1;
        }
    }
    if (state != 0) {
        delete d;
        d = nullptr;
    }
    return state;
}

int GetDownloadState(Download*& d, TString& text) {
    text.Clear();
    unsigned char* data = nullptr;
    unsigned size = 0;
    int state = GetDownloadState(d, data, size, nullptr);
    // A failed Assign turns a complete download into -1. The temporary copy is freed either way.
    if (state == 1 && !text.Assign(reinterpret_cast<const char*>(data), size)) state = -1;
    delete[] data;
    return state;
}

float GetDownloadPercent(Download*& d) {
    // If more bytes arrive than announced, the result is 0 rather than a value above 100.
    if (!d || d->expected == 0 || d->received > d->expected) return 0.0f;
    return float(d->received) / float(d->expected) * 100.0f;
}

void CancelDownload(Download*& d) {
    delete d;
    d = nullptr;
}

}  // namespace KW
