// SPDX-License-Identifier: GPL-3.0-or-later
// The score server's HTTP front: an event-driven server (libmicrohttpd, a
// pool of epoll threads) that hands each complete request to one handler and
// logs one line per request. Requests that may wait (for the database, for
// a replay to be checked) are handed to lanes: a lane is a pool of worker
// threads with a queue of capped length, and the connection waits, parked,
// while its request is in the queue or on a worker; a full queue is answered
// at once with 503 and Retry-After. Requests of no lane are answered on the
// epoll thread itself, so they never wait behind those of a lane.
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

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
    // The longest request body (POST only); 0: bodies are refused (413).
    size_t max_body = 0;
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
    std::string body;    // POST only, at most max_body bytes
    std::string host;    // the Host header as sent
    std::string language;  // the Accept-Language header as sent
};

// What a request gets back.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain; charset=utf-8";
    std::string command;  // for the log line
    std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type
};

// A reply that says to come back later (503 with Retry-After).
Reply Unavailable(const char* text, unsigned retry_after_seconds);

class HTTPServer {
public:
    using Handler = std::function<Reply(const HTTPRequest&)>;
    // The lane of a request (an index from AddLane), or -1: on the spot.
    using Dispatch = std::function<int(const HTTPRequest&)>;
    // Sees every reply sent, with the request's command and status.
    using Observer = std::function<void(const Reply&)>;

    HTTPServer(const HTTPOptions& options, Handler handler, bool log);
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Before Start: a lane of `threads` workers and at most `queue` waiting
    // requests (beyond them: 503, Retry-After `retry_after` seconds); the
    // dispatch that picks lanes; the observer of replies.
    int AddLane(const std::string& name, unsigned threads, unsigned queue, unsigned retry_after);
    void SetDispatch(Dispatch dispatch);
    void SetObserver(Observer observer);
    // Requests waiting in a lane's queue (not those on its workers).
    size_t QueueLength(int lane);

    // Binds bind:port (0: any free port) and starts serving. Returns the
    // bound port, or -1 with a reason.
    int Start(const std::string& bind, int port, std::string& error);
    // Blocks until Stop.
    void Run();
    // Finishes the requests being handled and queued, closes every
    // connection.
    void Stop();

    struct Peer;  // one connection (defined in the source)
    struct Lane;  // one pool of workers (defined in the source)

private:
    friend struct HTTPCallbacks;  // libmicrohttpd's entry points (in the source)

    void Reap();
    void Work(Lane& lane);
    // Queues the request of a parked connection; false when the lane is full.
    bool Enqueue(int lane, MHD_Connection* connection, Peer* peer, HTTPRequest request);
    void LogLine(const Peer& peer);
    std::string Client(const std::string& peer, const char* forwarded) const;

    HTTPOptions options;
    Handler handler;
    Dispatch dispatch;
    Observer observer;
    bool log;
    MHD_Daemon* daemon = nullptr;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::atomic<int> parked{0};  // connections whose reply is not sent yet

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
