// SPDX-License-Identifier: GPL-3.0-or-later
#include "HTTPServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scoreserver {

using Clock = std::chrono::steady_clock;

// One TCP connection, from accept to close. It carries the request being
// read or handled (one at a time: the server does not pipeline).
struct HTTPServer::Peer {
    int fd = -1;
    std::string address;
    std::string client;  // for the log: the address or the one a trusted proxy names
    // The head of the next request must be complete by head_deadline.
    bool reading_head = true;
    bool cut = false;  // shut down by the reaper
    Clock::time_point head_deadline;
    // The request under way: started when its request line arrived.
    bool started = false;
    bool answered = false;
    Clock::time_point start;
    std::string uri;
    std::string method;
    std::string path;
    std::string body;
    bool too_large = false;  // a POST body past the cap
    bool parked = false;     // handed to a lane; its reply is not sent yet
    Reply reply;
};

// A pool of workers and the requests waiting for them.
struct HTTPServer::Lane {
    struct Task {
        MHD_Connection* connection;
        Peer* peer;
        HTTPRequest request;
    };
    std::string name;
    unsigned queue_cap = 0;
    unsigned retry_after = 1;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

namespace {

// An address as text, IPv4 also when it came mapped into IPv6.
std::string AddressText(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = "-";
    if (!addr) return text;
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof(text));
    } else if (addr->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof(text));
        else inet_ntop(AF_INET6, &a, text, sizeof(text));
    }
    return text;
}

// A numeric address in its one canonical spelling; empty when it is none.
std::string CanonicalAddress(const std::string& text) {
    sockaddr_in v4 = {};
    sockaddr_in6 v6 = {};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return AddressText(reinterpret_cast<sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return AddressText(reinterpret_cast<sockaddr*>(&v6));
    }
    return "";
}

HTTPServer::Peer* PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HTTPServer::Peer*>(info->socket_context) : nullptr;
}

// The listening socket: SO_REUSEADDR only, so a restart does not wait for
// old connections in TIME_WAIT while a live listener still keeps the port.
int Listen(const std::string& bind, int port, unsigned backlog, int& bound, std::string& error) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int status = getaddrinfo(bind.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        error = gai_strerror(status);
        return -1;
    }
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
        ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, int(backlog)) != 0) {
        error = strerror(errno);
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return -1;
    }
    freeaddrinfo(found);
    sockaddr_storage addr = {};
    socklen_t size = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    bound = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

// As many connections as the descriptor limit allows, leaving room for
// the database and the log.
unsigned ConnectionLimit() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1000;
    return limit.rlim_cur > 128 ? unsigned(limit.rlim_cur - 64) : 64;
}

MHD_Result Send(MHD_Connection* connection, const Reply& reply) {
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    for (const auto& header : reply.headers) MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

Reply Refusal(int status, const char* text) {
    Reply r;
    r.status = status;
    r.body = std::string(text) + "\n";
    return r;
}

}  // namespace

Reply Unavailable(const char* text, unsigned retry_after_seconds) {
    Reply r = Refusal(503, text);
    r.headers.emplace_back("Retry-After", std::to_string(retry_after_seconds));
    return r;
}

std::string LogEscape(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// libmicrohttpd calls these on its threads; each finds its server in `self`.
struct HTTPCallbacks {
    static void OnConnection(void* self, MHD_Connection* connection, void** socket_context,
                             MHD_ConnectionNotificationCode what) {
        HTTPServer& server = *static_cast<HTTPServer*>(self);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* peer = new HTTPServer::Peer;
            const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo* addr = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            peer->fd = fd ? fd->connect_fd : -1;
            peer->address = AddressText(addr ? addr->client_addr : nullptr);
            peer->head_deadline = Clock::now() + std::chrono::seconds(server.options.head_seconds);
            *socket_context = peer;
            std::lock_guard<std::mutex> lock(server.mutex);
            server.peers.insert(peer);
            return;
        }
        auto* peer = static_cast<HTTPServer::Peer*>(*socket_context);
        if (!peer) return;
        {
            // Before the descriptor is closed: the reaper never touches a
            // number that may already belong to the next connection.
            std::lock_guard<std::mutex> lock(server.mutex);
            server.peers.erase(peer);
        }
        // A request that never reached the handler (head too large, too
        // slow, malformed) still gets its line.
        if (peer->started && !peer->answered) server.LogLine(*peer);
        delete peer;
        *socket_context = nullptr;
    }

    static void* OnURI(void* self, const char* uri, MHD_Connection* connection) {
        HTTPServer::Peer* peer = PeerOf(connection);
        (void)self;
        if (!peer) return nullptr;
        peer->started = true;
        peer->answered = false;
        peer->client.clear();
        peer->start = Clock::now();
        peer->uri = uri;
        peer->method.clear();
        peer->path.clear();
        peer->reply = Reply();
        return peer;
    }

    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* upload, size_t* upload_size, void** request) {
        HTTPServer& server = *static_cast<HTTPServer*>(self);
        auto* peer = static_cast<HTTPServer::Peer*>(*request);
        if (!peer) return MHD_NO;
        bool post = strcmp(method, "POST") == 0;
        if (peer->reading_head) {
            // The head is complete. Answering at this first call would
            // make the server close the connection after the reply; the
            // answer comes at the call after the body, unless the body
            // declared is too long to be read at all.
            {
                std::lock_guard<std::mutex> lock(server.mutex);
                peer->reading_head = false;
            }
            peer->body.clear();
            peer->too_large = false;
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            if (post && length && strtoull(length, nullptr, 10) > server.options.max_body) return TooLarge(connection, peer);
            return MHD_YES;
        }
        if (*upload_size != 0) {
            size_t n = *upload_size;
            *upload_size = 0;  // taken, or a body nobody asked for
            if (!post || peer->answered) return MHD_YES;
            if (peer->body.size() + n > server.options.max_body) return TooLarge(connection, peer);
            peer->body.append(upload, n);
            return MHD_YES;
        }
        if (peer->answered) return peer->parked ? Send(connection, peer->reply) : MHD_YES;
        HTTPRequest in;
        in.method = method;
        in.path = url;
        size_t q = peer->uri.find('?');
        if (q != std::string::npos) in.query = peer->uri.substr(q + 1);
        in.client = server.Client(peer->address,
                                  MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For"));
        const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
        const char* language = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept-Language");
        in.host = host ? host : "";
        in.language = language ? language : "";
        in.body = std::move(peer->body);
        peer->body.clear();
        peer->client = in.client;
        peer->method = in.method;
        peer->path = in.path;
        if (in.method == "GET" || in.method == "HEAD" || post) {
            int lane = server.dispatch ? server.dispatch(in) : -1;
            if (lane >= 0 && lane < int(server.lanes.size())) {
                unsigned retry = server.lanes[size_t(lane)]->retry_after;
                if (server.Enqueue(lane, connection, peer, std::move(in))) return MHD_YES;
                peer->reply = Unavailable("busy, try again later", retry);
            } else {
                peer->reply = server.handler(in);
            }
        } else {
            peer->reply = Refusal(405, "method not allowed");
        }
        peer->answered = true;
        return Send(connection, peer->reply);
    }

    static MHD_Result TooLarge(MHD_Connection* connection, HTTPServer::Peer* peer) {
        peer->body.clear();
        peer->too_large = true;
        peer->answered = true;
        peer->reply = Refusal(413, "request body too large");
        return Send(connection, peer->reply);
    }

    static void OnCompleted(void* self, MHD_Connection* /*connection*/, void** request,
                            MHD_RequestTerminationCode /*how*/) {
        HTTPServer& server = *static_cast<HTTPServer*>(self);
        auto* peer = static_cast<HTTPServer::Peer*>(*request);
        if (!peer) return;
        if (peer->answered) {
            server.LogLine(*peer);
            if (server.observer) server.observer(peer->reply);
        }
        if (peer->parked) {
            peer->parked = false;
            --server.parked;
        }
        peer->started = false;
        peer->answered = false;
        // The next request on this connection gets a deadline of its own.
        std::lock_guard<std::mutex> lock(server.mutex);
        peer->reading_head = true;
        peer->head_deadline = Clock::now() + std::chrono::seconds(server.options.head_seconds);
    }
};

HTTPServer::HTTPServer(const HTTPOptions& options, Handler handler, bool log)
    : options(options), handler(std::move(handler)), log(log) {}

HTTPServer::~HTTPServer() { Stop(); }

int HTTPServer::AddLane(const std::string& name, unsigned threads, unsigned queue, unsigned retry_after) {
    auto lane = std::make_unique<Lane>();
    lane->name = name;
    lane->queue_cap = queue;
    lane->retry_after = retry_after;
    Lane& l = *lane;
    for (unsigned i = 0; i < (threads ? threads : 1u); ++i) l.workers.emplace_back([this, &l] { Work(l); });
    lanes.push_back(std::move(lane));
    return int(lanes.size() - 1);
}

void HTTPServer::SetDispatch(Dispatch d) { dispatch = std::move(d); }
void HTTPServer::SetObserver(Observer o) { observer = std::move(o); }

size_t HTTPServer::QueueLength(int lane) {
    if (lane < 0 || lane >= int(lanes.size())) return 0;
    std::lock_guard<std::mutex> lock(lanes[size_t(lane)]->mutex);
    return lanes[size_t(lane)]->queue.size();
}

// The connection is parked (libmicrohttpd stops watching it) until a worker
// has the reply and wakes it; libmicrohttpd then calls OnRequest again,
// which sends the reply.
bool HTTPServer::Enqueue(int index, MHD_Connection* connection, Peer* peer, HTTPRequest request) {
    Lane& lane = *lanes[size_t(index)];
    std::lock_guard<std::mutex> lock(lane.mutex);
    if (lane.stopping || lane.queue.size() >= lane.queue_cap) return false;
    peer->parked = true;
    ++parked;
    MHD_suspend_connection(connection);
    lane.queue.push_back(Lane::Task{connection, peer, std::move(request)});
    lane.wake.notify_one();
    return true;
}

void HTTPServer::Work(Lane& lane) {
    std::unique_lock<std::mutex> lock(lane.mutex);
    while (true) {
        lane.wake.wait(lock, [&lane] { return lane.stopping || !lane.queue.empty(); });
        if (lane.queue.empty()) return;  // stopping, and all answered
        Lane::Task task = std::move(lane.queue.front());
        lane.queue.pop_front();
        lock.unlock();
        Reply reply = handler(task.request);
        task.peer->reply = std::move(reply);
        task.peer->answered = true;
        MHD_resume_connection(task.connection);
        lock.lock();
    }
}

// The client behind a trusted proxy is the last X-Forwarded-For entry: the
// one the proxy added itself (entries before it are the client's own word).
std::string HTTPServer::Client(const std::string& peer, const char* forwarded) const {
    if (!forwarded || options.trusted_proxies.empty()) return peer;
    bool trusted = false;
    for (const std::string& proxy : options.trusted_proxies) trusted = trusted || proxy == peer;
    if (!trusted) return peer;
    std::string list = forwarded;
    size_t comma = list.rfind(',');
    std::string last = comma == std::string::npos ? list : list.substr(comma + 1);
    size_t begin = last.find_first_not_of(" \t"), end = last.find_last_not_of(" \t");
    std::string client = begin == std::string::npos ? "" : CanonicalAddress(last.substr(begin, end - begin + 1));
    return client.empty() ? peer : client;
}

int HTTPServer::Start(const std::string& bind, int port, std::string& error) {
    for (std::string& proxy : options.trusted_proxies) {
        std::string canonical = CanonicalAddress(proxy);
        if (canonical.empty()) {
            error = "the proxy address '" + proxy + "' is not a numeric IPv4 or IPv6 address";
            return -1;
        }
        proxy = canonical;
    }
    unsigned perAddress = options.trusted_proxies.empty() ? options.max_per_address : 0u;
    int bound = 0;
    int fd = Listen(bind, port, options.backlog, bound, error);
    if (fd < 0) {
        error = "cannot listen on " + bind + ":" + std::to_string(port) + ": " + error;
        return -1;
    }
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (bind.find(':') != std::string::npos) flags |= MHD_USE_IPv6;
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, reinterpret_cast<MHD_AccessHandlerCallback>(&HTTPCallbacks::OnRequest), this,
        MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, options.threads > 0 ? options.threads : 1u,
        MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(), MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(options.head_bytes), MHD_OPTION_CONNECTION_TIMEOUT,
        options.idle_seconds, MHD_OPTION_URI_LOG_CALLBACK, &HTTPCallbacks::OnURI, this, MHD_OPTION_NOTIFY_COMPLETED,
        &HTTPCallbacks::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, &HTTPCallbacks::OnConnection, this,
        MHD_OPTION_END);
    if (!daemon) {
        close(fd);
        error = "cannot start the HTTP server on " + bind + ":" + std::to_string(bound);
        return -1;
    }
    reaper = std::thread([this] { Reap(); });
    return bound;
}

void HTTPServer::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [this] { return stopping || !daemon; });
}

void HTTPServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return;
        stopping = true;
    }
    wake.notify_all();
    if (reaper.joinable()) reaper.join();
    // The lanes answer what they hold, then their parked connections get
    // their replies sent before the connections close.
    for (auto& lane : lanes) {
        {
            std::lock_guard<std::mutex> lock(lane->mutex);
            lane->stopping = true;
        }
        lane->wake.notify_all();
    }
    for (auto& lane : lanes)
        for (std::thread& worker : lane->workers) worker.join();
    for (int i = 0; i < 200 && parked > 0 && daemon; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (daemon) MHD_stop_daemon(daemon);
}

// Cuts connections whose request head is overdue. shutdown() makes the
// connection's thread see the end of the stream and close it the usual way.
void HTTPServer::Reap() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(250));
        Clock::time_point now = Clock::now();
        for (Peer* peer : peers) {
            if (peer->reading_head && !peer->cut && now > peer->head_deadline && peer->fd >= 0) {
                shutdown(peer->fd, SHUT_RDWR);
                peer->cut = true;
            }
        }
    }
}

// client method path status bytes command time: no query (it carries mail
// addresses), and nothing a client sent printed unescaped.
void HTTPServer::LogLine(const Peer& peer) {
    if (!log) return;
    auto field = [](const std::string& text) { return text.empty() ? std::string("-") : LogEscape(text); };
    const Reply& r = peer.reply;
    std::string client = field(peer.client.empty() ? peer.address : peer.client);
    if (!peer.answered) {
        size_t q = peer.uri.find('?');
        fprintf(stderr, "%s - %s refused - - -\n", client.c_str(), field(peer.uri.substr(0, q)).c_str());
        return;
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - peer.start).count();
    fprintf(stderr, "%s %s %s %d %zu %s %.1fms\n", client.c_str(), field(peer.method).c_str(),
            field(peer.path).c_str(), r.status, r.body.size(), field(r.command).c_str(), ms);
}

}  // namespace scoreserver
