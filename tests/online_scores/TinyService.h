// SPDX-License-Identifier: GPL-3.0-or-later
// A small score service on 127.0.0.1 that a test runs itself: it decodes
// every request and answers what the test says, so the number and content
// of the requests can be checked.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "online/ScoreService.h"

namespace test {

// Requests are handled one at a time on a worker thread. The mutex guards the reply set by the
// test and the list of recorded commands, both shared with that thread.
class TinyService {
public:
    // sin_port is zero from value-initialisation, so the system picks a free port, and getsockname
    // reads it back. If any step fails, the constructor returns with port 0 and no worker thread.
    TinyService() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        // The worker starts only after the port is known.
        worker = std::thread([this] { Serve(); });
    }
    ~TinyService() {
        // Serve checks this flag after every poll, and poll times out after 20 ms, so the join
        // waits at most about one poll.
        stop = true;
        if (worker.joinable()) worker.join();
        // The listener is closed only after the join, so the worker never polls a closed
        // descriptor.
        if (listener >= 0) close(listener);
    }

    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php"; }
    // The reply stays in force for every later request until it is changed.
    void Answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        answer_status = status;
        answer_body = body;
    }
    // The decoded command texts received so far.
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy, so the caller can look at it without holding the lock.
        return commands;
    }

private:
    void Serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            // The timeout lets the loop see the stop flag even when no client connects.
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char chunk[2048];
            // Reads until the end of the headers, 64 KiB, or the peer closing. Any body is
            // ignored, because the command travels in the query string.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.append(chunk, size_t(n));
            }
            // The command is recorded before the reply is sent, so by the time the client's call
            // returns, its command is already in the list.
            Record(request);
            std::string body;
            int status;
            {
                std::lock_guard<std::mutex> lock(mutex);
                body = answer_body;
                status = answer_status;
            }
            // Content-Length together with "Connection: close" tells the client where the body
            // ends.
            std::string response = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL keeps a client that has already gone away from raising SIGPIPE in the
            // test process.
            send(client, response.data(), response.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    // Takes the query text after "?package=" up to the space before the HTTP version and unpacks
    // it. A request without a package, or one that fails to unpack, is still counted as
    // "(undecodable)".
    void Record(const std::string& request) {
        std::string command = "(undecodable)";
        size_t start = request.find("?package=");
        if (start != std::string::npos) {
            // Skips the 9 characters of "?package=".
            start += 9;
            size_t end = request.find(' ', start);
            std::string package = request.substr(start, end - start);
            KW::TString text;
            if (KW::UnpackTallyhallPackage(package.c_str(), unsigned(package.size()), text)) command = text.c_str();
        }
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(command);
    }

    int listener = -1;
    int port = 0;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int answer_status = 200;
    // A synced reply with no entries, which the client reads as an empty online list.
    std::string answer_body = "<leaderboard><onlinesync/></leaderboard>";
    std::vector<std::string> commands;
};

}  // namespace test
