// SPDX-License-Identifier: GPL-3.0-or-later
// The score server's HTTP front: an event-driven server (libmicrohttpd, a
// pool of epoll threads) that hands each complete GET request to one
// handler and logs one line per request.
//
// The rule that shapes it: no client holds anything for long. A thread is
// only ever busy with a complete request, so slow or idle connections wait
// in epoll instead of occupying workers; a request head must arrive whole
// within a deadline and within a size cap (431 beyond it); each client
// address has a connection cap; the memory of a connection is a pool of
// fixed size, given back when it closes. The listening socket is our own:
// no SO_REUSEPORT (a second server on the port fails to start), a long
// backlog.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace scoreserver {

struct HTTPOptions {
    unsigned threads = 8;            // epoll threads; they never wait for a slow client
    unsigned max_per_address = 128;  // connections per client address (0: no cap)
    unsigned head_bytes = 16384;    // request line and headers together
    unsigned head_seconds = 10;     // for the whole head, however it trickles in
    unsigned idle_seconds = 5;      // silence on an open connection
    unsigned backlog = 1024;
    // Reverse proxies in front: from these peers (and only these) the last
    // address of X-Forwarded-For is taken as the client's. With a proxy the
    // per-address cap is the proxy's job (every connection comes from it).
    std::vector<std::string> trusted_proxies;
};

struct HTTPRequest {
    std::string method;
    std::string path;   // percent-decoded
    std::string query;  // raw, after '?'
    std::string client;  // the peer's address, or the one a trusted proxy names
};

// What a request gets back.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain; charset=utf-8";
    std::string command;  // for the log line
};

class HTTPServer {
public:
    using Handler = std::function<Reply(const HTTPRequest&)>;

    HTTPServer(const HTTPOptions& options, Handler handler, bool log);
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Binds bind:port (0: any free port) and starts serving. Returns the
    // bound port, or -1 with a reason.
    int Start(const std::string& bind, int port, std::string& error);
    // Blocks until Stop.
    void Run();
    // Finishes the requests being handled, closes every connection.
    void Stop();

    struct Peer;  // one connection (defined in the source)

private:
    friend struct HTTPCallbacks;  // libmicrohttpd's entry points (in the source)

    void Reap();
    void LogLine(const Peer& peer);
    std::string Client(const std::string& peer, const char* forwarded) const;

    HTTPOptions options;
    Handler handler;
    bool log;
    MHD_Daemon* daemon = nullptr;

    std::mutex mutex;  // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    std::unordered_set<Peer*> peers;
    std::thread reaper;
};

// Text for a log line: control bytes, DEL and the backslash become \xNN, so
// a client can never start a line of its own.
std::string LogEscape(const std::string& text);

}  // namespace scoreserver
