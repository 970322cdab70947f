// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/HttpConnection.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "online/HTTP.h"
#include "platform/System.h"

namespace KW {

// A line longer than this, or headers larger than kMaxHeaderBytes, is not
// HTTP from a server we want to talk to; without a limit a hostile server
// could grow the line buffer without end.
static const size_t kMaxLineLength = 8192;
static const unsigned long kMaxHeaderBytes = 65536;

// Formats into the fixed 256-byte message. vsnprintf cuts a longer text and still ends it with a
// null, and the status-line errors below also quote at most 200 characters of the line.
HttpError::HttpError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
}

// Lower-cases ASCII letters only and leaves every other byte as it is. Header names are stored and
// looked up through this, so "Content-Length" and "content-length" match. A null text gives an
// empty string.
static std::string Lower(const char* text) {
    std::string out(text ? text : "");
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// ---------------------------------------------------------------------------
// HttpConnection

HttpConnection::HttpConnection(const char* host, int port) : host(host ? host : ""), port(port) {}

HttpConnection::~HttpConnection() {
    close();
}

void HttpConnection::setcallbacks(ResponseBegin_CB begincb, ResponseData_CB datacb,
                              ResponseComplete_CB completecb, void* user) {
    begin_cb = begincb;
    data_cb = datacb;
    complete_cb = completecb;
    userdata = user;
}

// The port is checked before any lookup, so a port of 0 or 70000 fails with the same message as an
// address that does not resolve.
void HttpConnection::connect() {
    if (port <= 0 || port > 65535) throw HttpError("Invalid network address");
    ConnectResult result;
    int error = 0;
    // On failure sock stays negative, so a later send() tries to connect again.
    sock = ConnectTCP(host.c_str(), (unsigned short)port, connect_timeout_ms, &result, &error);
    if (sock >= 0) return;
    if (result == Connect_BadAddress) throw HttpError("Invalid network address");
    // ConnectTCP reports which step failed in result and the errno value in error; only the
    // socket-level failures quote that error as text.
    if (result == Connect_NoSocket) throw HttpError("%s: %s", "socket()", strerror(error));
    throw HttpError("%s: %s", "connect()", strerror(error));
}

// Also deletes every queued response, so no callback runs for a request whose answer can no longer
// arrive. Calling it twice is harmless, because sock is then already -1 and the queue is empty.
void HttpConnection::close() {
    if (sock >= 0) ::close(sock);
    sock = -1;
    for (HttpResponse* r : queue) delete r;
    queue.clear();
}

// The header array is read in name/value pairs and stops at the first null in either slot, so
// {"A", "1", "B", nullptr} sends only A. Content-Length goes out whenever a body pointer is given,
// even for zero bytes, but the body itself only when bodysize is positive.
void HttpConnection::request(const char* method, const char* url, const char* headerList[],
                         const unsigned char* body, int bodysize) {
    putrequest(method, url);
    if (headerList) {
        for (const char** h = headerList; h[0] && h[1]; h += 2) putheader(h[0], h[1]);
    }
    if (body) putheader("Content-Length", bodysize);
    endheaders();
    if (body && bodysize > 0) send(body, bodysize);
}

void HttpConnection::putrequest(const char* method, const char* url) {
    // Only one request can be assembled at a time, and endheaders() clears the flag. Several
    // requests may still be outstanding at once, because each one queues its own response.
    if (assembling) throw HttpError("Request already issued");
    if (!method || !url) throw HttpError("putheader() failed");
    assembling = true;
    lines.clear();
    char line[64];
    lines.push_back(std::string(method) + " " + url + " HTTP/1.1");
    std::string hostValue = host;
    // Port 80 is left out of Host; for example host "h" with port 8080 gives "h:8080".
    if (port != 80) {
        snprintf(line, sizeof(line), ":%d", port);
        hostValue += line;
    }
    putheader("Host", hostValue.c_str());
    // Asks for the body without any content coding, so the bytes handed to the data callback need
    // no decoding.
    putheader("Accept-Encoding", "identity");
    // The response is queued as soon as the request starts. Responses are matched to requests only
    // by order: the first answer in the stream belongs to the front of the queue.
    queue.push_back(new HttpResponse(method, *this));
}

void HttpConnection::putheader(const char* header, const char* value) {
    // A header given outside putrequest()/endheaders(), or one with a null name or value, throws.
    if (!assembling || !header || !value) throw HttpError("putheader() failed");
    lines.push_back(std::string(header) + ": " + value);
}

void HttpConnection::putheader(const char* header, int numericvalue) {
    char text[32];
    snprintf(text, sizeof(text), "%d", numericvalue);
    putheader(header, text);
}

void HttpConnection::endheaders() {
    if (!assembling) throw HttpError("Cannot send header");
    assembling = false;
    std::string message;
    // Each line ends in CRLF, and an empty line ends the head. The whole head goes out in one
    // send, which may open the connection.
    for (const std::string& line : lines) message += line + "\r\n";
    message += "\r\n";
    lines.clear();
    send(reinterpret_cast<const unsigned char*>(message.data()), int(message.size()));
}

void HttpConnection::send(const unsigned char* buf, int numbytes) {
    // Opens the socket on demand, for example on the first send or after the server closed the
    // previous connection.
    if (sock < 0) connect();
    if (numbytes <= 0) return;
    // The time-out covers the whole buffer, not each piece of it. SendAllUntil gets an absolute
    // deadline on the since-boot clock.
    double until = GetTimeSinceBoot() + send_timeout_ms / 1000.0;
    if (!SendAllUntil(sock, buf, unsigned(numbytes), until)) throw HttpError("send()");
}

void HttpConnection::pump(int wait_ms) {
    // Returns at once when no response is awaited or no socket is open.
    if (queue.empty() || sock < 0) return;
    pollfd p = {sock, POLLIN, 0};
    int ready;
    // A negative wait becomes 0, a poll that does not block. An interrupted poll is restarted with
    // the full wait.
    do ready = poll(&p, 1, wait_ms > 0 ? wait_ms : 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) throw HttpError("select");
    if (ready == 0) return;

    unsigned char buf[2048];
    ssize_t got;
    // Reads at most 2048 bytes per call; anything more stays in the socket for the next pump.
    do got = recv(sock, buf, sizeof(buf), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        // EAGAIN or EWOULDBLOCK counts as nothing read yet rather than as an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        throw HttpError("recv()");
    }
    // A recv of 0 is the peer's orderly close. The front response is told first, which either
    // completes a body that runs to the close or throws. Then the socket and any responses still
    // queued are dropped.
    if (got == 0) {
        feedclose();
        close();
        return;
    }
    feed(buf, int(got));
}

// Only the front response is told. Responses behind it are left for close() or the destructor to
// delete.
void HttpConnection::feedclose() {
    if (queue.empty()) return;
    // The first response learns that its stream ended; it either completes
    // (a body that runs to the close) or throws.
    HttpResponse* r = queue.front();
    // If this throws, the response is still at the front of the queue, and close() or the
    // destructor deletes it later.
    r->notifyconnectionclosed();
    queue.pop_front();
    delete r;
}

// One buffer may hold the ends of several responses, and each takes its bytes in turn. For
// example, with 300 bytes where the first response ends at byte 120, that response returns 120 and
// is deleted, and the next one gets the remaining 180.
void HttpConnection::feed(const unsigned char* data, int count) {
    if (count <= 0) return;
    received += (unsigned long long)count;
    int used = 0;
    // Bytes still left once the queue is empty are dropped.
    while (used < count && !queue.empty()) {
        HttpResponse* r = queue.front();
        used += r->pump(data + used, count - used);
        if (r->completed()) {
            queue.pop_front();
            delete r;
        }
    }
}

// ---------------------------------------------------------------------------
// HttpResponse

HttpResponse::HttpResponse(const char* method, HttpConnection& conn) : connection(conn), method(method) {}

const char* HttpResponse::getheader(const char* name) const {
    // The lookup ignores case because FlushHeader stores names lower-cased. A header sent twice
    // keeps only its last value.
    auto it = headers.find(Lower(name));
    return it == headers.end() ? nullptr : it->second.c_str();
}

int HttpResponse::getstatus() const {
    // Before the status line, status still holds its initial -1.
    if (state == State_StatusLine) throw HttpError("Status not available yet");
    return status;
}

const char* HttpResponse::getreason() const {
    if (state == State_StatusLine) throw HttpError("Reason not available yet");
    return reason.c_str();
}

// A byte-driven state machine. Head lines (status line, headers, chunk sizes, trailers) are
// collected byte by byte, so a line may span several calls. Body bytes are handed out in blocks by
// the Process* helpers. It returns fewer than datasize only when the response completes part-way
// through the buffer.
int HttpResponse::pump(const unsigned char* data, int datasize) {
    int count = datasize;
    while (count > 0 && state != State_Complete) {
        if (state == State_Body) {
            int used = chunked ? ProcessDataChunked(data, count) : ProcessDataNonChunked(data, count);
            data += used;
            count -= used;
            continue;
        }
        char c = char(*data++);
        --count;
        // A CR is dropped wherever it appears, so lines ended by a bare LF are read the same way.
        if (c == '\r') continue;
        if (c != '\n') {
            // The cap counts the bytes already buffered across calls, so one long line cannot grow
            // past 8192 bytes.
            if (line_buffer.size() >= kMaxLineLength) throw HttpError("Line too long");
            line_buffer += c;
            continue;
        }
        std::string line;
        // The swap leaves line_buffer empty for the next line without copying it.
        line.swap(line_buffer);
        switch (state) {
        case State_StatusLine: ProcessStatusLine(line); break;
        case State_Headers: ProcessHeaderLine(line); break;
        case State_Trailers: ProcessTrailerLine(line); break;
        case State_ChunkLength: ProcessChunkLenLine(line); break;
        // This is the line break after a chunk's data. Whatever the line holds, the next line is
        // read as a chunk size.
        case State_ChunkEnd: state = State_ChunkLength; break;
        default: break;
        }
    }
    return datasize - count;
}

void HttpResponse::notifyconnectionclosed() {
    // A body with neither a length nor chunking ends with the connection, so the close completes
    // it. Any other unfinished state throws, including a response still waiting for its status
    // line.
    if (state == State_Complete) return;
    if (state == State_Body && !chunked && length == -1) {
        Finish();
        return;
    }
    throw HttpError("Connection closed unexpectedly");
}

void HttpResponse::ProcessStatusLine(const std::string& line) {
    // Some servers send empty lines before the status line of the next
    // response on a kept-alive connection.
    if (line.empty()) return;
    // The version is everything before the first space. Only "HTTP/1." prefixes are accepted, and
    // any minor version other than exactly "HTTP/1.0" is treated as 1.1.
    size_t versionEnd = line.find(' ');
    if (versionEnd == std::string::npos) throw HttpError("BadStatusLine (%.200s)", line.c_str());
    version_string = line.substr(0, versionEnd);
    if (version_string.compare(0, 7, "HTTP/1.") != 0)
        throw HttpError("UnknownProtocol (%.200s)", version_string.c_str());
    version = version_string == "HTTP/1.0" ? 10 : 11;
    // Extra spaces before the code are skipped, and the code must be exactly three digits. For
    // example, "HTTP/1.1 200 OK" gives 200 with reason "OK", "HTTP/1.1 204" gives an empty reason,
    // and "HTTP/1.1 20x" throws.
    size_t codeStart = line.find_first_not_of(' ', versionEnd);
    if (codeStart == std::string::npos) throw HttpError("BadStatusLine (%.200s)", line.c_str());
    size_t codeEnd = line.find(' ', codeStart);
    std::string code = line.substr(codeStart, codeEnd == std::string::npos ? std::string::npos : codeEnd - codeStart);
    if (code.size() != 3 || code.find_first_not_of("0123456789") != std::string::npos)
        throw HttpError("BadStatusLine (%.200s)", line.c_str());
    status = atoi(code.c_str());
    size_t reasonStart = codeEnd == std::string::npos ? codeEnd : line.find_first_not_of(' ', codeEnd);
    reason = reasonStart == std::string::npos ? std::string() : line.substr(reasonStart);
    // Cleared for each status line, so the headers of a 100 Continue do not carry over into the
    // final response.
    headers.clear();
    header_accum.clear();
    header_bytes = 0;
    state = State_Headers;
}

// Turns the accumulated logical header line into one map entry. The name is lower-cased, and
// spaces and tabs are trimmed from both ends of the value. For example, "Content-Type:  text/plain
// \t" becomes "content-type" = "text/plain". A line with no colon is dropped.
void HttpResponse::FlushHeader() {
    if (header_accum.empty()) return;
    size_t colon = header_accum.find(':');
    if (colon != std::string::npos) {
        std::string name = Lower(header_accum.substr(0, colon).c_str());
        size_t valueStart = header_accum.find_first_not_of(" \t", colon + 1);
        std::string value = valueStart == std::string::npos ? std::string() : header_accum.substr(valueStart);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        headers[name] = value;
    }
    header_accum.clear();
}

void HttpResponse::ProcessHeaderLine(const std::string& line) {
    // The +2 counts the CRLF stripped from the line. The total covers every head line since the
    // status line.
    header_bytes += line.size() + 2;
    if (header_bytes > kMaxHeaderBytes) throw HttpError("Headers too large");
    if (line.empty()) {
        FlushHeader();
        // A 100 Continue is followed by another status line, so parsing starts over there.
        if (status == 100) {
            // "100 Continue": the real status line follows.
            state = State_StatusLine;
            return;
        }
        BeginBody();
        return;
    }
    // A line starting with a space or tab continues the previous header. It is joined to it with a
    // single space, and a line of only blanks adds nothing.
    if (line[0] == ' ' || line[0] == '\t') {
        size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) header_accum += " " + line.substr(start);
        return;
    }
    // The previous header is stored only now, because until this line it could still have been
    // continued.
    FlushHeader();
    header_accum = line;
}

void HttpResponse::ProcessTrailerLine(const std::string& line) {
    // Trailer lines count toward the same size cap but are not stored. The empty line after them
    // ends the response.
    header_bytes += line.size() + 2;
    if (header_bytes > kMaxHeaderBytes) throw HttpError("Headers too large");
    if (line.empty()) Finish();
}

void HttpResponse::ProcessChunkLenLine(const std::string& line) {
    // The size is hexadecimal, optionally followed by ";extensions". A line
    // without a digit is not a chunk size: taking it for 0 would end the
    // body early and pass a cut body for a whole one.
    size_t digits = 0;
    long long size = 0;
    // Reads leading hex digits, and the first other character (such as ';') ends the number. For
    // example, "1a;name=x" gives 26.
    while (digits < line.size()) {
        char c = line[digits];
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) break;
        // Checked before each multiply, so size stays below about 2^44 and cannot overflow long
        // long.
        if (size > (1LL << 40)) throw HttpError("BadChunkLength (%.200s)", line.c_str());
        size = size * 16 + v;
        ++digits;
    }
    if (digits == 0) throw HttpError("BadChunkLength (%.200s)", line.c_str());
    // A zero-size chunk is the last one. The trailers follow, and the byte count restarts for
    // them.
    if (size == 0) {
        header_bytes = 0;
        state = State_Trailers;
        return;
    }
    chunk_left = size;
    state = State_Body;
}

// Passes the data callback at most the rest of the current chunk. The CRLF after the chunk is left
// for the line reader. For example, with chunk_left 10 and count 25, 10 bytes are used, the state
// becomes ChunkEnd, and pump goes on with the other 15.
int HttpResponse::ProcessDataChunked(const unsigned char* data, int count) {
    int n = count;
    if (n > chunk_left) n = int(chunk_left);
    if (connection.data_cb) connection.data_cb(this, connection.userdata, data, n);
    bytes_read += n;
    chunk_left -= n;
    if (chunk_left == 0) state = State_ChunkEnd;
    return n;
}

int HttpResponse::ProcessDataNonChunked(const unsigned char* data, int count) {
    int n = count;
    // With a known length only the missing bytes are taken, and the rest belongs to the next
    // response. For example, with length 100, bytes_read 80 and count 50, 20 bytes are used. With
    // length -1 everything is taken until the close.
    if (length != -1 && n > length - bytes_read) n = int(length - bytes_read);
    if (n > 0 && connection.data_cb) connection.data_cb(this, connection.userdata, data, n);
    bytes_read += n;
    if (length != -1 && bytes_read >= length) Finish();
    return n;
}

// Decides how the body is framed once the head is complete. Chunked takes precedence over
// Content-Length. A Content-Length must be 1 to 15 decimal digits, so atoll cannot overflow.
void HttpResponse::BeginBody() {
    chunked = false;
    length = -1;
    const char* te = getheader("transfer-encoding");
    if (te && strcasecmp(te, "chunked") == 0) chunked = true;
    if (!chunked) {
        const char* cl = getheader("content-length");
        if (cl) {
            if (!*cl || strspn(cl, "0123456789") != strlen(cl) || strlen(cl) > 15)
                throw HttpError("BadContentLength (%.64s)", cl);
            length = atoll(cl);
        }
    }
    // A HEAD request and a 1xx, 204 or 304 status get length 0. Unless the response is chunked,
    // this completes it right below without reading any body.
    if (method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304) length = 0;

    const char* conn = getheader("connection");
    // HTTP/1.1 keeps the connection open unless it says "Connection: close". HTTP/1.0 closes it
    // unless a Keep-Alive header is present. A body that runs to the close always means closing.
    if (version == 11) will_close = conn && strcasecmp(conn, "close") == 0;
    else will_close = getheader("keep-alive") == nullptr;
    if (!chunked && length == -1) will_close = true;

    // The begin callback sees the status and headers before any body byte. An exception it throws
    // leaves through pump() to whoever pumps the connection.
    if (connection.begin_cb) connection.begin_cb(this, connection.userdata);
    if (chunked) {
        state = State_ChunkLength;
        return;
    }
    state = State_Body;
    if (length == 0) Finish();
}

void HttpResponse::Finish() {
    // After the complete callback returns, feed() pops and deletes the response, so a pointer kept
    // by the callback dangles from then on.
    state = State_Complete;
    if (connection.complete_cb) connection.complete_cb(this, connection.userdata);
}

}  // namespace KW
