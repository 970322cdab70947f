// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted TCP server on 127.0.0.1 for one test. Every accepted
// connection is handed to the test's behaviour on the server thread, one
// after the other; behaviours that wait watch Stopping() so the server can
// always be torn down.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TestServer {
public:
    using Behaviour = std::function<void(TestServer& server, int fd)>;

    explicit TestServer(Behaviour behaviour, int backlog = 16) : behaviour(std::move(behaviour)) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener, backlog);
        socklen_t size = sizeof(addr);
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
        if (this->behaviour) thread = std::thread([this] { Serve(); });
    }

    ~TestServer() {
        stopping = true;
        if (thread.joinable()) thread.join();
        close(listener);
    }

    std::string URL(const std::string& path = "/x") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    bool Stopping() const { return stopping; }

    // Reads until the blank line after the request headers (or 2 s pass).
    std::string ReadRequest(int fd) {
        std::string text;
        char buf[1024];
        for (int waited = 0; text.find("\r\n\r\n") == std::string::npos && waited < 2000 && !stopping;) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) {
                waited += 10;
                continue;
            }
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        std::lock_guard<std::mutex> lock(mutex);
        last_request = text;
        return text;
    }

    static bool SendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    // Waits (watching Stopping) until the peer closes.
    void HoldOpen(int fd) {
        char buf[256];
        while (!stopping) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && recv(fd, buf, sizeof(buf), 0) <= 0) return;
        }
    }

    std::string LastRequest() {
        std::lock_guard<std::mutex> lock(mutex);
        return last_request;
    }

    // A behaviour answering every request with the same bytes, then closing.
    static Behaviour Canned(const std::string& response) {
        return [response](TestServer& s, int fd) {
            s.ReadRequest(fd);
            SendAll(fd, response);
        };
    }

    int port = 0;
    std::atomic<int> connections{0};

private:
    void Serve() {
        while (!stopping) {
            pollfd p = {listener, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections;
            behaviour(*this, fd);
            close(fd);
        }
    }

    Behaviour behaviour;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::mutex mutex;
    std::string last_request;
};
