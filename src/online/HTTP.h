// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking HTTP client the game uses: a TCP socket (KW::Socket), one
// HTTP/1.1 GET over it (KW::HttpGet) and the whole body as text
// (KW::WebAccess). The score service and the update check run on it.
//
// A request blocks the frame, so every network wait is bounded: about 3 s to
// connect and about 5 s for the whole request, counted from the connect. A
// silent or slow server therefore costs the game the time-out and no more.
// Responses larger than 1 MiB are refused, and a peer that goes away never
// raises SIGPIPE.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

namespace KW {

constexpr unsigned kHTTPConnectTimeoutMs = 3000;
constexpr unsigned kHTTPRequestTimeoutMs = 5000;
constexpr unsigned kHTTPMaxResponseSize = 1u << 20;

// Why ConnectTCP failed.
enum ConnectResult { Connect_Ok = 0, Connect_BadAddress, Connect_NoSocket, Connect_Refused };

// Resolves host (IPv4) and connects to the first of its addresses that
// answers within timeoutMs in all (the name look-up included: a silent name
// server costs no more than the time-out), each on a fresh non-blocking
// socket.
// Returns the descriptor, or -1 with the reason and the last system error.
int ConnectTCP(const char* host, unsigned short port, unsigned timeoutMs, ConnectResult* result,
                   int* systemError);
// Waits until fd is ready for events (poll flags) or the monotonic clock
// passes until. 1 ready, 0 time is up, -1 error; signals only restart it.
int WaitSocket(int fd, short events, double until);
// Sends all bytes with MSG_NOSIGNAL, waiting for room until the clock passes
// until. False on an error or at the deadline.
bool SendAllUntil(int fd, const unsigned char* data, unsigned length, double until);

class Socket {
public:
    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes any open connection, resolves host (IPv4) and connects to the
    // first of its addresses that answers, each tried on a fresh socket.
    // Starts the request clock: every later Send and Recv ends at
    // request_timeout_ms after this call.
    bool Connect(const char* host, unsigned short port);
    // Sends all bytes; false on a closed socket, an error or the deadline.
    bool Send(const unsigned char* data, unsigned length);
    bool Send(const TString& text);
    bool Send(const char* text);
    // One receive into the buffer: the byte count, 0 when the peer closed,
    // -1 on an error or when the deadline passed.
    int Recv();
    // Appends everything until the peer closes (true). False on an error, at
    // the deadline, or when text would grow past max_response_size.
    bool Recv(TString& text);
    void Disconnect();

    bool IsConnected() const { return descriptor >= 0; }
    const unsigned char* ReceiveBuffer() const { return buffer; }

    // The limits of this socket; tests shorten them.
    unsigned connect_timeout_ms = kHTTPConnectTimeoutMs;
    unsigned request_timeout_ms = kHTTPRequestTimeoutMs;
    unsigned max_response_size = kHTTPMaxResponseSize;

protected:
    // Milliseconds left until the request deadline (0 when it passed).
    int RemainingMs() const;

    int descriptor = -1;
    unsigned char* buffer = nullptr;
    unsigned buffer_size = 4096;
    double deadline = 0.0;
};

class HttpGet : public Socket {
public:
    // Fetches url with GET and puts the body into body. False (body empty)
    // for a URL the client does not fetch (not http, bytes <= 0x20), a name
    // that does not resolve, a refused or timed-out connection, a status
    // other than 200, a body shorter than its Content-Length, an oversized
    // response, or a response with nothing after its headers.
    bool Get(const char* url, TString& body);

    // Reads one header line from the parse position (see the .cpp for the
    // exact rule). True for a "name: value" line, false for an empty or
    // separator-less line or at the end of the text.
    bool GetNextHeaderLine(unsigned& nameHash, TString& value);
    // The status of the response text; 100 when no status line was read.
    int GetHttpResultCode();

    // Takes the received response text apart as Get does after receiving:
    // checks the status and finds the body. Public for the parser's tests.
    bool ParseResponse(TString& body);

    TString request;
    TString response;
    uint32_t parse_position = 0;
    uint32_t body_start = 0;
    TString last_value;

private:
    bool ReceiveResponse();
};

class WebAccess : public HttpGet {
public:
    explicit WebAccess(bool flag = false);
    ~WebAccess() override;

    // Fetches url; true (state 1) when the whole body arrived.
    bool Open(const char* url);
    // 1 when a body is there, else 0.
    int Read() const { return state; }
    void GetBufferAsString(TString& text) const { text = body; }
    const TString& Body() const { return body; }
    void Close();
    // The flag given at construction; it changes nothing on this platform.
    bool Flag() const { return flag; }

    // Sink for a callback-style transfer: appends size * count bytes to the
    // extra buffer of the WebAccess given as user. Returns count, or 0 when
    // the bytes cannot be kept (overflow, the response cap, no memory).
    static unsigned get_data(void* data, unsigned size, unsigned count, void* user);
    // Room for 8192 more bytes in the extra buffer (0x4000 at first).
    bool AdjustBuffer();

    const unsigned char* ExtraData() const { return extra; }
    unsigned ExtraSize() const { return extra_fill; }

private:
    bool GrowExtra(unsigned capacity);

    TString body;
    int state = 0;
    bool flag = false;
    unsigned char* extra = nullptr;
    unsigned extra_capacity = 0;
    unsigned extra_fill = 0;
};

}  // namespace KW
