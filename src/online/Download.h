// SPDX-License-Identifier: GPL-3.0-or-later
// Polled downloads: StartDownload issues a GET on an HttpConnection and
// the owner asks GetDownloadState every frame, which moves the transfer on
// by one read without ever waiting for the network.
//
// A download fails (state -1) when the URL is not a plain http URL, the
// server cannot be reached, the status is not 2xx, the body is cut short or
// malformed, it grows past its size cap (1 MiB unless the caller raises
// max_size before the first poll), or nothing arrives for 5 s.
#pragma once

#include "foundation/TString.h"

namespace KW {

class HttpConnection;
class HttpResponse;

class Download {
public:
    explicit Download(const char* url);
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // Moves the transfer on by one read; every error of the connection ends
    // here as state -1.
    void Pump();

    unsigned char* data = nullptr;
    unsigned received = 0;
    unsigned capacity = 0;
    unsigned expected = 0;  // Content-Length, 0 when unknown
    KW::HttpConnection* connection = nullptr;
    int state = -1;         // -1 failed, 0 running, 1 complete
    unsigned max_size;
    unsigned idle_timeout_ms = 5000;
    double last_activity = 0.0;

private:
    static void OnBegin(const KW::HttpResponse* r, void* user);
    static void OnData(const KW::HttpResponse* r, void* user, const unsigned char* bytes, int n);
    static void OnComplete(const KW::HttpResponse* r, void* user);
};

// The flag is kept for callers of other platforms and means nothing here.
Download* StartDownload(const char* url, bool flag = false);

// Frees the data a previous call returned (delete[]) and sets size to 0;
// moves a running download on; reports the expected size when asked. When
// the download is complete, data receives a new[] copy of the bytes (with a
// NUL behind them) and size their count. A complete or failed download is
// destroyed and d set to null. Returns the state (-1 for a null d).
int GetDownloadState(Download*& d, unsigned char*& data, unsigned& size, unsigned* expected = nullptr);
// The same with the bytes as text (empty unless complete).
int GetDownloadState(Download*& d, TString& text);
// received / expected * 100 while the expected size is known and not
// exceeded, else 0.
float GetDownloadPercent(Download*& d);
void CancelDownload(Download*& d);

}  // namespace KW
