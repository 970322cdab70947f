// SPDX-License-Identifier: GPL-3.0-or-later
// HttpConnection: the engine's general HTTP/1.1 client with keep-alive,
// chunked transfer and callbacks. A connection queues requests and is pumped
// by its owner; each HttpResponse parses its part of the byte stream and
// reports the status, the body in pieces and the end through the callbacks.
//
// Errors are thrown as HttpError. Whoever pumps a connection catches
// them (RunHttpRequest does, and turns them into its one-line error).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace KW {

class HttpResponse;

typedef void (*ResponseBegin_CB)(const HttpResponse* r, void* userdata);
typedef void (*ResponseData_CB)(const HttpResponse* r, void* userdata, const unsigned char* data, int numbytes);
typedef void (*ResponseComplete_CB)(const HttpResponse* r, void* userdata);

class HttpError {
public:
    explicit HttpError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const { return message; }

private:
    char message[256];
};

class HttpConnection {
public:
    HttpConnection(const char* host, int port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void setcallbacks(ResponseBegin_CB begincb, ResponseData_CB datacb, ResponseComplete_CB completecb,
                      void* userdata);

    // Resolves the host and connects (about 3 s at most). Throws
    // "Invalid network address", "socket(): ..." or "connect(): ...".
    void connect();
    void close();
    // Reads what has arrived (at most 2048 bytes) and feeds it to the
    // outstanding responses in order. Waits up to wait_ms for something to
    // arrive; a frame's pump never waits.
    void pump(int wait_ms = 0);
    bool outstanding() const { return !queue.empty(); }

    // A whole request: method and url, the header pairs of the null-ended
    // list headers ("name", "value", ..., null), and a body.
    void request(const char* method, const char* url, const char* headers[] = nullptr,
                 const unsigned char* body = nullptr, int bodysize = 0);
    // The same in steps.
    void putrequest(const char* method, const char* url);
    void putheader(const char* header, const char* value);
    void putheader(const char* header, int numericvalue);
    void endheaders();
    // Sends bytes, connecting first if needed (about 5 s at most).
    void send(const unsigned char* buf, int numbytes);

    // Hands bytes to the outstanding responses as if they had arrived on
    // the socket, and the end of the stream (tests and fuzzing drive the
    // parser with these).
    void feed(const unsigned char* data, int count);
    void feedclose();

    // Bytes received so far on this connection.
    unsigned long long bytesreceived() const { return received; }

    unsigned connect_timeout_ms = 3000;
    unsigned send_timeout_ms = 5000;

private:
    friend class HttpResponse;

    ResponseBegin_CB begin_cb = nullptr;
    ResponseData_CB data_cb = nullptr;
    ResponseComplete_CB complete_cb = nullptr;
    void* userdata = nullptr;

    std::string host;
    int port;
    int sock = -1;
    bool assembling = false;
    std::vector<std::string> lines;
    std::deque<HttpResponse*> queue;
    unsigned long long received = 0;
};

class HttpResponse {
public:
    // The value of a header (name in any case), or null.
    const char* getheader(const char* name) const;
    bool completed() const { return state == State_Complete; }
    // Status and reason; throws before the status line was read.
    int getstatus() const;
    const char* getreason() const;
    bool willclose() const { return will_close; }
    // The announced body length, -1 when unknown.
    long long getlength() const { return length; }

protected:
    friend class HttpConnection;
    HttpResponse(const char* method, HttpConnection& conn);

    // Consumes bytes of the stream; returns how many belonged to this
    // response (the rest belongs to the next one).
    int pump(const unsigned char* data, int datasize);
    // The server closed the connection: ends a body that runs to the close,
    // throws for anything unfinished.
    void notifyconnectionclosed();

private:
    enum State { State_StatusLine, State_Headers, State_Body, State_ChunkLength, State_ChunkEnd, State_Trailers, State_Complete };

    void FlushHeader();
    void ProcessStatusLine(const std::string& line);
    void ProcessHeaderLine(const std::string& line);
    void ProcessTrailerLine(const std::string& line);
    void ProcessChunkLenLine(const std::string& line);
    int ProcessDataChunked(const unsigned char* data, int count);
    int ProcessDataNonChunked(const unsigned char* data, int count);
    void BeginBody();
    void Finish();

    State state = State_StatusLine;
    HttpConnection& connection;
    std::string method;
    std::string version_string;
    int version = 0;  // 10 or 11
    int status = -1;
    std::string reason;
    std::map<std::string, std::string> headers;
    long long length = -1;
    long long bytes_read = 0;
    bool chunked = false;
    long long chunk_left = 0;
    bool will_close = false;
    std::string line_buffer;
    std::string header_accum;
    unsigned long header_bytes = 0;
};

}  // namespace KW
