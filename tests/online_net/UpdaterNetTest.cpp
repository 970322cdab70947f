// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against the real score server's update question and
// against scripted servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "ScoreServer.h"
#include "TestServer.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "online/UpdaterInterface.h"
#include "platform/System.h"

using namespace KW;

namespace {

// Fixture: resource and executable paths point into a temporary directory, so version.xml and
// autoup.exe are read from there, and lastupdatecheck starts at 0 so a check is allowed.
class UpdaterNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        PathBuilder::Access().SetPrefix(PathID_Resources, dir.path.c_str());
        PathBuilder::Access().SetPrefix(PathID_Executable, dir.path.c_str());
        Settings::Access().Set("lastupdatecheck", "0");
        dir.Write("autoup.exe", "#!/bin/sh\nexit 0\n");
        chmod((dir / "autoup.exe").c_str(), 0755);
    }
    // The URL variable and the day record are process-wide, so they are reset for the next test.
    void TearDown() override {
        unsetenv("PIPWHIRL_UPDATE_URL");
        Settings::Access().Set("lastupdatecheck", "0");
    }
    // The number written here goes out as ver= and the name as name=Pip%20whirl in the request
    // line.
    void Version(unsigned ver) {
        dir.Write("version.xml", "<version><name value=\"Pip whirl\"/><ver value=\"" + std::to_string(ver) +
                                     "\"/></version>");
    }
    static void Point(const std::string& url) { setenv("PIPWHIRL_UPDATE_URL", url.c_str(), 1); }
    // True when the stored day equals today's GetDateAsUInt, that is, a check was recorded today.
    static bool DayRecorded() {
        return Settings::Access().Get("lastupdatecheck") ==
               TString(std::to_string(UpdaterInterface::GetDateAsUInt()).c_str());
    }

    TempDir dir;
};

TEST_F(UpdaterNetTest, AsksTheScoreServer) {
    TempDir db;
    scoreserver::Options options;
    options.port = 0;
    options.db = db / "scores.db";
    // The server names 5 as latest: local 4 is outdated, 5 and 6 are up to date (ver >= 5).
    options.latest_version = 5;
    options.log = false;
    scoreserver::ScoreServer server(options);
    std::string error;
    int port = server.Start(error);
    ASSERT_GT(port, 0) << error;
    std::thread thread([&] { server.Run(); });
    Point("http://127.0.0.1:" + std::to_string(port) + "/isuptodate.php");

    for (unsigned ver : {4u, 5u, 6u}) {
        Version(ver);
        // The previous round recorded today, which would make AllowUpdateCheck refuse.
        Settings::Access().Set("lastupdatecheck", "0");
        UpdaterInterface updater;
        EXPECT_TRUE(updater.AllowUpdateCheck());
        EXPECT_EQ(updater.IsUpToDateQuick(), ver >= 5) << ver;
        EXPECT_TRUE(DayRecorded());
        EXPECT_FALSE(updater.AllowUpdateCheck());  // a second start the same day asks nobody
    }
    // Run on the other thread returns after Stop, so the join comes second.
    server.Stop();
    thread.join();
}

// Only a 200 answer whose body starts with 'N' is outdated: "yN", an empty body, a 404 with body N
// and a non-HTTP answer all count as up to date.
TEST_F(UpdaterNetTest, OnlyAnAnswerStartingWithNMeansOutdated) {
    Version(1);
    struct Case {
        const char* response;
        bool upToDate;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nNope", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nY", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nyN", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nN", true},
        {"garbage N", true},
    };
    for (const Case& c : cases) {
        // A new server per case, so LastRequest holds this case's request line.
        TestServer server(TestServer::Canned(c.response));
        Point(server.URL("/isuptodate.php"));
        UpdaterInterface updater;
        EXPECT_EQ(updater.IsUpToDateQuick(), c.upToDate) << c.response;
        const std::string expected = "GET /isuptodate.php?name=Pip%20whirl&ver=1&sys=Linux HTTP/1.1\r\n";
        EXPECT_EQ(server.LastRequest().compare(0, expected.size(), expected), 0) << server.LastRequest();
    }
}

// Version 0, no autoup.exe, and an empty URL each answer up to date without connecting; the
// missing updater still records the day.
TEST_F(UpdaterNetTest, NoRequestWithoutUpdaterOrVersion) {
    TestServer server(TestServer::Canned("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nN"));
    Point(server.URL("/isuptodate.php"));
    Version(0);
    EXPECT_TRUE(UpdaterInterface().IsUpToDateQuick());
    Version(3);
    unlink((dir / "autoup.exe").c_str());
    EXPECT_TRUE(UpdaterInterface().IsUpToDateQuick());
    EXPECT_TRUE(DayRecorded());
    Point("");
    dir.Write("autoup.exe", "#!/bin/sh\n");
    EXPECT_TRUE(UpdaterInterface().IsUpToDateQuick());
    // Gives a late connection time to be accepted before the count is read.
    SleepMiliSec(50);
    EXPECT_EQ(server.connections, 0);
}

}  // namespace
