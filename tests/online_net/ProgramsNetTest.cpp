// pipwhirl-scoreserver and kwtool online as programs: started, talked to
// and stopped the way an operator or a script does it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "online/HTTP.h"
#include "platform/System.h"

namespace {

// The score server as a child process with its log in a file.
class ServerProcess {
public:
    ServerProcess(const TempDir& dir, std::vector<std::string> extra, const std::string& db = "scores.db")
        : dir(dir), log(dir / "server.log") {
        std::vector<std::string> args = {SCORESERVER_PATH, "--port", "0", "--db", dir / db};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid, SCORESERVER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The first line names the port it listens on.
        const std::string marker = "listening on http://127.0.0.1:";
        for (int i = 0; i < 500 && pid > 0 && port == 0; ++i) {
            std::string text = Log();
            size_t at = text.find(marker);
            int w = 0;
            if (at != std::string::npos && text.find('/', at + marker.size()) != std::string::npos) {
                port = atoi(text.c_str() + at + marker.size());
            } else if (waitpid(pid, &w, WNOHANG) == pid) {
                pid = -1;  // it gave up
                status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
            } else {
                KW::SleepMiliSec(10);
            }
        }
    }
    ~ServerProcess() { Stop(); }

    // SIGTERM, then the exit status (-1 when it did not exit normally).
    int Stop() {
        if (pid <= 0) return status;
        kill(pid, SIGTERM);
        int w = 0;
        waitpid(pid, &w, 0);
        pid = -1;
        status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
        return status;
    }

    std::string Log() const { return dir.Read("server.log"); }

    std::string URL(const char* path = "/tallyhall.php") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    const TempDir& dir;
    pid_t pid = -1;
    int port = 0;
    int status = -1;
    std::string log;
};

TEST(ScoreServerProgram, ServesLogsAndStopsCleanly) {
    TempDir dir;
    ServerProcess server(dir, {"--latest-version", "3"});
    ASSERT_GT(server.port, 0) << server.Log();
    KW::WebAccess w(false);
    ASSERT_TRUE(w.Open(server.URL("/isuptodate.php?name=Pipwhirl&ver=2&sys=Linux").c_str()));
    EXPECT_STREQ(w.Body().c_str(), "N");
    EXPECT_FALSE(w.Open(server.URL("/tallyhall.php?package=secret-mail@example.org").c_str()));
    EXPECT_EQ(server.Stop(), 0);
    std::string log = server.Log();
    EXPECT_NE(log.find("127.0.0.1 GET /isuptodate.php 200 1 isuptodate "), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 GET /tallyhall.php 400 "), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;  // queries stay out of the log
}

TEST(ScoreServerProgram, StartFailuresSayWhy) {
    TempDir dir;
    ServerProcess badDb(dir, {}, "missing/dir/scores.db");
    EXPECT_EQ(badDb.port, 0);
    EXPECT_EQ(badDb.Stop(), 1);
    EXPECT_NE(badDb.Log().find("cannot open the database"), std::string::npos) << badDb.Log();
}

}  // namespace
