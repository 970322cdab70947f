// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/HTTP.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Hash.h"
#include "online/URL.h"
#include "platform/System.h"

namespace KW {

int WaitSocket(int fd, short events, double until) {
    for (;;) {
        double left = until - GetTimeSinceBoot();
        if (left <= 0.0) return 0;
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, int(left * 1000.0) + 1);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return -1;
    }
}

namespace {

// One name look-up on a thread of its own. The thread and the caller share
// it; whoever finishes last frees it.
struct NameLookup {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    addrinfo* list = nullptr;
};

void RunLookup(std::shared_ptr<NameLookup> job, std::string host, std::string service, addrinfo hints) {
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) list = nullptr;
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->abandoned) {
        if (list) freeaddrinfo(list);
    } else {
        job->list = list;
    }
    job->done = true;
    job->finished.notify_one();
}

// Resolves host by until. getaddrinfo cannot be told when to give up, and a
// silent name server holds it for the resolver's own time-outs (10 s and
// more with the usual settings), so the look-up runs on a thread the caller
// waits for only until the deadline; an answer that comes later is thrown
// away by that thread. Numeric addresses need no look-up and no thread.
// The list is freed with freeaddrinfo; null when there is none in time.
addrinfo* ResolveHostUntil(const char* host, const char* service, const addrinfo& hints, double until) {
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* list = nullptr;
    int status = getaddrinfo(host, service, &numeric, &list);
    if (status == 0) return list;
    if (status != EAI_NONAME) return nullptr;

    auto job = std::make_shared<NameLookup>();
    try {
        std::thread(RunLookup, job, std::string(host), std::string(service), hints).detach();
    } catch (const std::exception&) {
        return nullptr;
    }
    std::unique_lock<std::mutex> hold(job->lock);
    for (;;) {
        if (job->done) {
            list = job->list;
            job->list = nullptr;
            return list;
        }
        double left = until - GetTimeSinceBoot();
        if (left <= 0.0) {
            job->abandoned = true;
            return nullptr;
        }
        job->finished.wait_for(hold, std::chrono::duration<double>(left));
    }
}

}  // namespace

int ConnectTCP(const char* host, unsigned short port, unsigned timeoutMs, ConnectResult* result,
                   int* systemError) {
    ConnectResult dummyResult;
    int dummyError;
    if (!result) result = &dummyResult;
    if (!systemError) systemError = &dummyError;
    *result = Connect_BadAddress;
    *systemError = 0;
    double until = GetTimeSinceBoot() + timeoutMs / 1000.0;
    if (!host || !*host) return -1;

    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[8];
    snprintf(service, sizeof(service), "%u", unsigned(port));
    addrinfo* list = ResolveHostUntil(host, service, hints, until);
    if (!list) return -1;

    int descriptor = -1;
    *result = Connect_NoSocket;
    for (addrinfo* ai = list; ai && descriptor < 0; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen != sizeof(sockaddr_in)) continue;
        // A socket whose connect failed is in an undefined state, so every
        // address gets a socket of its own.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            *systemError = errno;
            continue;
        }
        *result = Connect_Refused;
        bool connected = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!connected) *systemError = errno;
        if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
            int ready = WaitSocket(fd, POLLOUT, until);
            *systemError = ready == 0 ? ETIMEDOUT : errno;
            if (ready == 1) {
                int error = 0;
                socklen_t size = sizeof(error);
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                *systemError = error;
            }
        }
        if (connected) descriptor = fd;
        else close(fd);
        if (GetTimeSinceBoot() >= until) break;
    }
    freeaddrinfo(list);
    if (descriptor >= 0) *result = Connect_Ok;
    return descriptor;
}

bool SendAllUntil(int fd, const unsigned char* data, unsigned length, double until) {
    if (fd < 0) return false;
    unsigned sent = 0;
    while (sent < length) {
        ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += unsigned(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitSocket(fd, POLLOUT, until) != 1) return false;
            continue;
        }
        return false;
    }
    return true;
}

Socket::Socket() { buffer = static_cast<unsigned char*>(malloc(buffer_size)); }

Socket::~Socket() {
    Disconnect();
    free(buffer);
}

int Socket::RemainingMs() const {
    double left = deadline - GetTimeSinceBoot();
    return left > 0.0 ? int(left * 1000.0) : 0;
}

bool Socket::Connect(const char* host, unsigned short port) {
    Disconnect();
    deadline = GetTimeSinceBoot() + request_timeout_ms / 1000.0;
    if (!buffer) return false;
    unsigned connectMs = connect_timeout_ms < request_timeout_ms ? connect_timeout_ms : request_timeout_ms;
    descriptor = ConnectTCP(host, port, connectMs, nullptr, nullptr);
    return descriptor >= 0;
}

bool Socket::Send(const unsigned char* data, unsigned length) {
    return SendAllUntil(descriptor, data, length, deadline);
}

bool Socket::Send(const TString& text) {
    return Send(reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.Length()));
}

bool Socket::Send(const char* text) {
    if (!text) return false;
    return Send(reinterpret_cast<const unsigned char*>(text), unsigned(strlen(text)));
}

int Socket::Recv() {
    if (descriptor < 0 || !buffer) return -1;
    for (;;) {
        ssize_t n = recv(descriptor, buffer, buffer_size, 0);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (WaitSocket(descriptor, POLLIN, deadline) != 1) return -1;
    }
}

bool Socket::Recv(TString& text) {
    for (;;) {
        int n = Recv();
        if (n == 0) return true;
        if (n < 0) return false;
        if (uint64_t(text.Length()) + unsigned(n) > max_response_size) return false;
        if (!text.Append(reinterpret_cast<const char*>(buffer), uint32_t(n))) return false;
    }
}

void Socket::Disconnect() {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

// ---------------------------------------------------------------------------
// HttpGet

// Offset just past the blank line that ends the headers, or 0.
static uint32_t FindHeaderEnd(const TString& text, uint32_t from) {
    const char* t = text.c_str();
    uint32_t n = uint32_t(text.Length());
    for (uint32_t i = from; i + 3 < n; ++i)
        if (t[i] == '\r' && t[i + 1] == '\n' && t[i + 2] == '\r' && t[i + 3] == '\n') return i + 4;
    return 0;
}

// The value of header `name` (ignoring case) within the first `end` bytes,
// without leading blanks; false when absent.
static bool FindHeader(const TString& text, uint32_t end, const char* name, TString& value) {
    const char* t = text.c_str();
    size_t nameLength = strlen(name);
    uint32_t line = 0;
    while (line < end) {
        const char* lf = static_cast<const char*>(memchr(t + line, '\n', end - line));
        uint32_t next = lf ? uint32_t(lf - t) + 1 : end;
        if (next - line > nameLength && strncasecmp(t + line, name, nameLength) == 0 &&
            t[line + nameLength] == ':') {
            uint32_t v = uint32_t(line + nameLength + 1);
            while (v < next && (t[v] == ' ' || t[v] == '\t')) ++v;
            uint32_t e = next;
            while (e > v && (t[e - 1] == '\n' || t[e - 1] == '\r' || t[e - 1] == ' ')) --e;
            value.Assign(t + v, e - v);
            return true;
        }
        line = next;
    }
    return false;
}

// Reads the response into `response` until the server closes, or until the
// body announced by Content-Length is complete (a server that keeps the
// connection open must not cost the game the time-out). A body that ends
// before its announced length fails.
bool HttpGet::ReceiveResponse() {
    response.Clear();
    uint32_t headerEnd = 0;
    bool lengthKnown = false;
    uint64_t total = 0;
    for (;;) {
        int n = Recv();
        if (n < 0) return false;
        if (n == 0) break;
        uint32_t before = uint32_t(response.Length());
        if (uint64_t(before) + unsigned(n) > max_response_size) return false;
        if (!response.Append(reinterpret_cast<const char*>(buffer), uint32_t(n))) return false;
        if (!headerEnd) {
            headerEnd = FindHeaderEnd(response, before > 3 ? before - 3 : 0);
            if (headerEnd) {
                TString value;
                bool chunked = FindHeader(response, headerEnd, "Transfer-Encoding", value) &&
                               strcasestr(value.c_str(), "chunked");
                if (!chunked && FindHeader(response, headerEnd, "Content-Length", value) &&
                    !value.Empty() && strspn(value.c_str(), "0123456789") == size_t(value.Length()) &&
                    value.Length() <= 12) {
                    lengthKnown = true;
                    total = uint64_t(headerEnd) + strtoull(value.c_str(), nullptr, 10);
                    if (total > max_response_size) return false;
                }
            }
        }
        if (lengthKnown && uint64_t(response.Length()) >= total) {
            response.SetLength(uint32_t(total));
            return true;
        }
    }
    return !lengthKnown || uint64_t(response.Length()) >= total;
}

// One line from the parse position. A line "name: value" or "name value"
// (the first ':' or blank separates) gives true with the hash of the name
// (never 0) and the value after one optional blank. A line with neither, or
// an empty line, gives false with the whole line as value. Either way the
// position moves past the CR and an LF behind it. A line that reaches the
// end of the text (or a NUL) before its CR gives false and leaves the
// position there.
bool HttpGet::GetNextHeaderLine(unsigned& nameHash, TString& value) {
    nameHash = 0;
    const char* t = response.c_str();
    uint32_t n = uint32_t(response.Length());
    uint32_t p = parse_position;
    if (p >= n || t[p] == 0) {
        value.Clear();
        return false;
    }
    uint32_t q = p;
    while (q < n && t[q] != ':' && t[q] != ' ' && t[q] != '\r' && t[q] != 0) ++q;
    bool separated = q < n && (t[q] == ':' || t[q] == ' ');
    uint32_t valueStart = p;
    if (separated) {
        TString name(t + p, q - p);
        nameHash = GenerateHashFromString(name.c_str());
        if (nameHash == 0) nameHash = 1;
        valueStart = q + 1;
        if (valueStart < n && t[valueStart] == ' ') ++valueStart;
    }
    uint32_t cr = valueStart;
    while (cr < n && t[cr] != '\r' && t[cr] != 0) ++cr;
    value.Assign(t + valueStart, cr - valueStart);
    if (cr >= n || t[cr] == 0) {
        parse_position = cr;
        nameHash = 0;
        return false;
    }
    parse_position = cr + 1;
    if (parse_position < n && t[parse_position] == '\n') ++parse_position;
    return separated;
}

int HttpGet::GetHttpResultCode() {
    parse_position = 0;
    int code = 100;
    unsigned hash;
    for (;;) {
        if (!GetNextHeaderLine(hash, last_value)) return code;
        code = atoi(last_value.c_str());
        if (code != 100) return code;
    }
}

bool HttpGet::ParseResponse(TString& body) {
    body.Clear();
    body_start = 0;
    if (GetHttpResultCode() != 200) return false;
    unsigned hash;
    while (GetNextHeaderLine(hash, last_value)) {
    }
    const char* t = response.c_str();
    uint32_t n = uint32_t(response.Length());
    if (parse_position >= n || t[parse_position] == 0) return false;
    // A first body line with a non-zero number is taken for the size line
    // of a chunked body and skipped; anything else starts the body.
    uint32_t remembered = parse_position;
    GetNextHeaderLine(hash, last_value);
    if (strtol(last_value.c_str(), nullptr, 10) == 0) parse_position = remembered;
    body_start = parse_position;
    uint32_t length = uint32_t(strnlen(t + body_start, n - body_start));
    body.Assign(t + body_start, length);
    return true;
}

bool HttpGet::Get(const char* url, TString& body) {
    body.Clear();
    response.Clear();
    parse_position = body_start = 0;
    RequestTarget where;
    if (!SplitRequestURL(url, where)) return false;
    if (!Connect(where.host.c_str(), where.port)) return false;
    bool ok = request.Printf("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n", where.target.c_str(),
                             where.host_port.c_str()) > 0 &&
              Send(request) && ReceiveResponse() && ParseResponse(body);
    Disconnect();
    if (!ok) body.Clear();
    return ok;
}

// ---------------------------------------------------------------------------
// WebAccess

WebAccess::WebAccess(bool flag) : flag(flag) {}

WebAccess::~WebAccess() { free(extra); }

bool WebAccess::Open(const char* url) {
    state = 0;
    body.Clear();
    extra_fill = 0;
    if (!url) return false;
    if (!Get(url, body)) return false;
    state = 1;
    return true;
}

void WebAccess::Close() {
    free(extra);
    extra = nullptr;
    extra_capacity = extra_fill = 0;
    state = 0;
    body.Clear();
}

bool WebAccess::GrowExtra(unsigned capacity) {
    void* grown = realloc(extra, capacity);
    if (!grown) return false;
    extra = static_cast<unsigned char*>(grown);
    extra_capacity = capacity;
    return true;
}

bool WebAccess::AdjustBuffer() {
    if (!extra) return GrowExtra(0x4000);
    if (extra_capacity > max_response_size) return false;
    return GrowExtra(extra_capacity + 8192);
}

unsigned WebAccess::get_data(void* data, unsigned size, unsigned count, void* user) {
    WebAccess* self = static_cast<WebAccess*>(user);
    uint64_t n = uint64_t(size) * count;
    if (n == 0) return count;
    if (!self || !data) return 0;
    uint64_t needed = uint64_t(self->extra_fill) + n;
    if (needed > self->max_response_size) return 0;
    if (needed > self->extra_capacity && !self->GrowExtra(unsigned(needed * 2))) return 0;
    memcpy(self->extra + self->extra_fill, data, size_t(n));
    self->extra_fill = unsigned(needed);
    return count;
}

}  // namespace KW
