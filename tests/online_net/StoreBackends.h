// SPDX-License-Identifier: GPL-3.0-or-later
// The databases the store tests run against: a SQLite file in the test's
// directory, and a fresh database on a PostgreSQL server of the test
// process's own (initdb into a temporary directory, as "nobody" when we are
// root, since the server refuses to run as root; 127.0.0.1 at a free port;
// stopped and removed when the process ends). The server is our child and
// is killed with us, so a test process that is killed (a time-out, a crash)
// leaves no server running. Missing PostgreSQL binaries fail the test:
// scripts/install-deps installs them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/TempDir.h"

inline const char* const kStoreTestBackends[] = {"sqlite", "postgresql"};

class TestPostgres {
public:
    static TestPostgres& Get() {
        static TestPostgres server;
        return server;
    }

    // A URI of a new, empty database; empty with `error` set on failure.
    std::string NewDatabase() {
        if (port == 0) return "";
        std::string name = "t" + std::to_string(++databases);
        PGconn* db = PQconnectdb(URI("postgres").c_str());
        PGresult* r = PQexec(db, ("CREATE DATABASE " + name).c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) error = PQerrorMessage(db);
        PQclear(r);
        PQfinish(db);
        return ok ? URI(name) : "";
    }

    // Stops (SIGSTOP) or continues the server and every process of it, as a
    // frozen host would: connections stay open, nothing answers.
    void Freeze(bool frozen) {
        if (server <= 0) return;
        std::vector<pid_t> all = {server};
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = Read(entry.path() / "stat");
            size_t close = stat.rfind(')');
            int ppid = 0;
            if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == server)
                all.push_back(pid_t(std::stoi(name)));
        }
        for (pid_t pid : all) kill(pid, frozen ? SIGSTOP : SIGCONT);
    }

    std::string error;

private:
    TestPostgres() {
        std::string bin = Binaries();
        if (bin.empty()) {
            error = "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (run scripts/install-deps)";
            return;
        }
        char pattern[] = "/tmp/pipwhirl-pg-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "mkdtemp failed";
            return;
        }
        dir = pattern;
        if (getuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error = "cannot hand the data directory to nobody";
                return;
            }
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
        if (Run({bin + "/initdb", "-D", dir + "/data", "--auth=trust", "-U", "postgres", "-E", "UTF8", "--no-sync"}) !=
            0) {
            error = "initdb failed: " + Read(dir + "/run.log");
            return;
        }
        // The server is killed when the thread that starts it ends, and the
        // first call of Get() may come from a thread that ends long before
        // the process (a benchmark's): a thread of its own starts it, and
        // stops it when the process is done with it.
        std::promise<void> started;
        keeper = std::thread([this, bin, &started] {
            // The port may be taken between looking and binding: try a few.
            for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
                int candidate = FreePort();
                server = Start(bin + "/postgres", candidate);
                if (server > 0 && Ready(candidate)) port = candidate;
                else Stop();
            }
            started.set_value();
            std::unique_lock<std::mutex> lock(keeper_mutex);
            keeper_wake.wait(lock, [this] { return stopping; });
            Stop();
        });
        started.get_future().wait();
        if (port == 0) error = "the PostgreSQL server did not start: " + Read(dir + "/server.log");
    }

    ~TestPostgres() {
        if (keeper.joinable()) {
            {
                std::lock_guard<std::mutex> lock(keeper_mutex);
                stopping = true;
            }
            keeper_wake.notify_one();
            keeper.join();
        }
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    // The server as our child, killed when the calling thread ends.
    pid_t Start(const std::string& postgres, int candidate) const {
        std::vector<std::string> args = {postgres, "-D", dir + "/data", "-p", std::to_string(candidate),
                                         "-c", "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=",
                                         "-c", "fsync=off"};
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // After the change of user, which clears it; the parent may
            // have died before it was set.
            if (!BecomeServerUser(dir + "/server.log") || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(126);
            Exec(args);
        }
        return pid;
    }

    // Whether the server answers before it gives up (2 minutes at most).
    bool Ready(int candidate) {
        std::string uri = "postgresql://postgres@127.0.0.1:" + std::to_string(candidate) + "/postgres";
        for (int i = 0; i < 12000; ++i) {
            if (PQping(uri.c_str()) == PQPING_OK) return true;
            int status;
            if (waitpid(server, &status, WNOHANG) == server) {
                server = -1;
                return false;
            }
            usleep(10000);
        }
        return false;
    }

    // Immediate shutdown: the databases are thrown away anyway.
    void Stop() {
        if (server <= 0) return;
        kill(server, SIGQUIT);
        int status;
        waitpid(server, &status, 0);
        server = -1;
    }

    std::string URI(const std::string& database) const {
        return "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/" + database;
    }

    static std::string Binaries() {
        glob_t found;
        std::string newest;
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i) {
                std::string path = found.gl_pathv[i];
                std::string bin = path.substr(0, path.size() - 7);
                if (newest.empty() || std::stoi(bin.substr(20)) > std::stoi(newest.substr(20))) newest = bin;
            }
            globfree(&found);
        }
        return newest;
    }

    static int FreePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t size = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        close(fd);
        return ntohs(addr.sin_port);
    }

    static std::string Read(const std::string& path) {
        std::string text;
        if (FILE* f = fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
            fclose(f);
        }
        return text;
    }

    // In a child: the server's user, the output into log, the data
    // directory's parent as the working directory.
    bool BecomeServerUser(const std::string& log) const {
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) return false;
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        return chdir(dir.c_str()) == 0;
    }

    [[noreturn]] static void Exec(std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    // Runs a program as the server's user, its output into run.log.
    int Run(std::vector<std::string> args) const {
        pid_t pid = fork();
        if (pid == 0) {
            if (!BecomeServerUser(dir + "/run.log")) _exit(126);
            Exec(args);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    std::string dir;
    pid_t server = -1;
    uid_t uid = 0;
    gid_t gid = 0;
    int port = 0;
    int databases = 0;
    std::thread keeper;  // starts the server, and stops it at the end
    std::mutex keeper_mutex;
    std::condition_variable keeper_wake;
    bool stopping = false;
};

// The --db value of a fresh, empty database of the named back end; empty
// with the reason in `error` when there is none.
inline std::string StoreTestDatabase(const std::string& backend, const TempDir& dir, std::string& error) {
    if (backend == "sqlite") return dir / "scores.db";
    std::string uri = TestPostgres::Get().NewDatabase();
    error = TestPostgres::Get().error;
    return uri;
}
