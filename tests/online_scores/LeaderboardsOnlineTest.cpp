// The leaderboards against a small score service on 127.0.0.1 that this
// test runs itself: it decodes every request and answers what the test
// says, so the number and content of the requests can be checked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Settings.h"
#include "online/Leaderboards.h"
#include "online/ScoreService.h"
#include "online/URL.h"

namespace {

class TinyService {
public:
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
        worker = std::thread([this] { Serve(); });
    }
    ~TinyService() {
        stop = true;
        if (worker.joinable()) worker.join();
        if (listener >= 0) close(listener);
    }

    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port) + "/tallyhall.php"; }
    void Answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        answer_status = status;
        answer_body = body;
    }
    // The decoded command texts received so far.
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(mutex);
        return commands;
    }

private:
    void Serve() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char chunk[2048];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.append(chunk, size_t(n));
            }
            Record(request);
            std::string body;
            int status;
            {
                std::lock_guard<std::mutex> lock(mutex);
                body = answer_body;
                status = answer_status;
            }
            std::string response = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(client, response.data(), response.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    void Record(const std::string& request) {
        std::string command = "(undecodable)";
        size_t start = request.find("?package=");
        if (start != std::string::npos) {
            start += 9;
            size_t end = request.find(' ', start);
            std::string package = request.substr(start, end - start);
            KW::TString text;
            if (KW::kw2_UnpackTallyhallPackage(package.c_str(), unsigned(package.size()), text)) command = text.c_str();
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
    std::string answer_body = "<leaderboard><onlinesync/></leaderboard>";
    std::vector<std::string> commands;
};

// The value of one parameter of a command text, decoded.
std::string Param(const std::string& command, const std::string& name) {
    std::string key = "&" + name + "=";
    std::string text = "&" + command;
    size_t at = text.find(key);
    if (at == std::string::npos) return "(none)";
    at += key.size();
    size_t end = text.find('&', at);
    std::string raw = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    KW::TString decoded;
    KW::kw2_PercentDecode(raw.c_str(), unsigned(raw.size()), decoded);
    return decoded.c_str();
}

class LeaderboardsOnline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(service.URL().empty());
        setenv("PIPWHIRL_SCORE_URL", service.URL().c_str(), 1);
        table = boards.RegisterTable(0, "Normal", "PipwhirlNormal", KW::Leaderboard_ScoreFormat_Int64, 64);
        table->FillWithDefaults({{"Marlow", 10000}, {"Tobin", 1000}});
    }
    void TearDown() override { unsetenv("PIPWHIRL_SCORE_URL"); }

    TinyService service;
    KW::Settings settings;
    KW::Leaderboards boards{&settings};
    KW::Leaderboard_Table* table = nullptr;
};

TEST_F(LeaderboardsOnline, LoggedOutScoresStayLocalLoggedInTheyAreSent) {
    KW::Leaderboard_Score score = KW::Leaderboard_Score::FromSigned(5000);
    boards.EnterScore(0, score, "Ann", false);
    EXPECT_TRUE(service.Commands().empty());

    boards.SetOnlinePlayerName(KW::TString("Ann & Bo=1"), KW::TString("ann+x@example.org"));
    ASSERT_TRUE(boards.IsConnectedToOnlineService());
    EXPECT_EQ(settings.Get(KW::g_online_score_mail), "ann+x@example.org");
    KW::Leaderboard_Score next = KW::Leaderboard_Score::FromSigned(7000);
    boards.EnterScore(0, next, nullptr, false);
    KW::Leaderboard_Score zero = KW::Leaderboard_Score::FromSigned(0);
    boards.EnterScore(0, zero, nullptr, false);

    std::vector<std::string> commands = service.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(Param(commands[0], "cmd"), "register");
    EXPECT_EQ(Param(commands[0], "mail"), "ann+x@example.org");
    EXPECT_EQ(Param(commands[0], "name"), "Ann & Bo=1");
    EXPECT_EQ(Param(commands[1], "cmd"), "add");
    EXPECT_EQ(Param(commands[1], "leaderboard"), "PipwhirlNormal");
    EXPECT_EQ(Param(commands[1], "score"), "7000");
    EXPECT_EQ(Param(commands[1], "mail"), "ann+x@example.org");
    EXPECT_EQ(table->GetEntryByRank(2, true)->name, "Ann & Bo=1");
}

TEST_F(LeaderboardsOnline, FailedRegistrationLogsOut) {
    service.Answer(500, "");
    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));
    EXPECT_FALSE(boards.IsConnectedToOnlineService());
    EXPECT_EQ(settings.Get(KW::g_online_score_mail), "");
    service.Answer(200, "no xml here");
    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));
    EXPECT_FALSE(boards.IsConnectedToOnlineService()) << "a reply without XML is a failure";
    EXPECT_EQ(service.Commands().size(), 2u);
}

TEST_F(LeaderboardsOnline, EmptyOnlineListIsAskedForOncePerModeAndLogin) {
    boards.SetLeaderboardMode(1);
    // The service answers, but has nothing for the table.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table->GetEntryByRank(1, false), nullptr);
    ASSERT_EQ(service.Commands().size(), 1u);
    EXPECT_EQ(Param(service.Commands()[0], "cmd"), "xml");
    EXPECT_EQ(Param(service.Commands()[0], "timerange"), "1");

    boards.SetLeaderboardMode(2);
    table->GetEntryByRank(1, false);
    table->GetEntryByRank(1, false);
    ASSERT_EQ(service.Commands().size(), 2u);
    EXPECT_EQ(Param(service.Commands()[1], "timerange"), "2");

    boards.SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));  // register
    table->GetEntryByRank(1, false);
    table->GetEntryByRank(1, false);
    ASSERT_EQ(service.Commands().size(), 4u);
    EXPECT_EQ(Param(service.Commands()[3], "mail"), "ann@example.org");
}

TEST_F(LeaderboardsOnline, FailedListRequestWaitsBeforeTheNextTry) {
    boards.SetLeaderboardMode(1);
    boards.SetOnlineRetryDelay(0.3);
    service.Answer(404, "");
    for (int i = 0; i < 5; ++i) table->GetEntryByRank(1, false);
    EXPECT_EQ(service.Commands().size(), 1u);
    usleep(400 * 1000);
    service.Answer(200,
                   "<leaderboard><onlinesync/><online_entry value=\"PipwhirlNormal\"><rank value=\"1\"/>"
                   "<score value=\"42\"/><name value=\"Zoe\"/></online_entry></leaderboard>");
    KW::Leaderboard_TableEntry* first = table->GetEntryByRank(1, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Zoe");
    EXPECT_EQ(service.Commands().size(), 2u);
    // A filled list is not asked for again.
    table->GetEntryByRank(2, false);
    EXPECT_EQ(service.Commands().size(), 2u);
}

TEST_F(LeaderboardsOnline, WebPageOfATable) {
    KW::TString url;
    ASSERT_TRUE(boards.BuildGameCenterURL(0, url));
    EXPECT_EQ(url, (service.URL() + "?cmd=show&leaderboard=PipwhirlNormal&start=1&count=25&nav=1").c_str());
    EXPECT_FALSE(boards.BuildGameCenterURL(5, url));
}

}  // namespace
