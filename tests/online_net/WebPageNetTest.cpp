// SPDX-License-Identifier: GPL-3.0-or-later
// The public page of the tables in a real browser: Debian's chromium,
// headless, against the server in this process on loopback. What the
// browser made of the page (its DOM) is checked, and what it said on its
// console (nothing, for a page that loads only its own style and fonts).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScoreServer.h"
#include "Verifier.h"
#include "data/TempDir.h"
#include "online/ScoreService.h"

namespace {

// Takes every game as verified, scoring its length.
class AnyGame : public scoreserver::ReplayVerifier {
public:
    scoreserver::Verdict Verify(const std::string& replay, scoreserver::CheckedGame& game) override {
        game.difficulty = 1;
        game.score = uint32_t(replay.size());
        return scoreserver::Verdict::kVerified;
    }
};

std::string Chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

class WebPage : public ::testing::Test {
protected:
    void SetUp() override {
        browser = Chromium();
        ASSERT_FALSE(browser.empty()) << "no chromium (run scripts/install-deps)";
        scoreserver::Options options;
        options.port = 0;
        options.db = dir / "scores.db";
        options.log = false;
        options.verifier = std::make_shared<AnyGame>();
        server = std::make_unique<scoreserver::ScoreServer>(options);
        std::string error;
        port = server->Start(error);
        ASSERT_GT(port, 0) << error;
        thread = std::thread([this] { server->Run(); });
        // 30 players on the normal table, the best with the name a hostile
        // page would like to run; one verified game.
        for (int p = 0; p < 30; ++p) {
            std::string mail = "p" + std::to_string(p) + "@x";
            std::string name = p == 29 ? "<img src=x onerror=alert(1)>&amp;" : "Player " + std::to_string(p);
            Command(KW::TallyhallCommand::Register(mail.c_str(), name.c_str()));
            Command(KW::TallyhallCommand::Add("PipwhirlNormal", uint64_t(1000 + p * 10), mail.c_str()));
        }
        Command(KW::TallyhallCommand::Register("v@x", "Verity"));
        std::string body(1005, 'r');  // scores 1005: between Player 0 and Player 1
        KW::TString package;
        KW::PackTallyhallCommand("cmd=replay&mail=v@x&os=Linux&salt=1", package);
        ASSERT_EQ(server->HandleSubmission(std::string("package=") + package.c_str(), body, uint32_t(time(nullptr))).status,
                  200);
    }
    void TearDown() override {
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
    }

    void Command(const KW::TallyhallCommand& command) {
        KW::TString text, package;
        KW::TallyhallCommandText(command, 1, text);
        KW::PackTallyhallCommand(text, package);
        ASSERT_EQ(server->HandleTallyhall(std::string("package=") + package.c_str(), uint32_t(time(nullptr))).status,
                  200);
    }

    // Runs the browser on the page at target; its DOM, or its screenshot
    // into `screenshot`. The console goes to `console`.
    std::string Browse(const std::string& target, const std::string& screenshot = "", int width = 1024,
                       const std::string& language = "en-US") {
        std::string profile = dir / ("profile" + std::to_string(++runs));
        std::string out = dir / "out.html", err = dir / "console.txt";
        std::vector<std::string> args = {browser,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-extensions",
                                         "--disable-background-networking",
                                         "--user-data-dir=" + profile,
                                         "--lang=" + language,
                                         "--accept-lang=" + language,
                                         "--enable-logging=stderr",
                                         "--log-level=0",
                                         "--virtual-time-budget=3000",
                                         "--window-size=" + std::to_string(width) + ",900"};
        if (screenshot.empty()) args.push_back("--dump-dom");
        else args.push_back("--screenshot=" + screenshot);
        args.push_back("http://127.0.0.1:" + std::to_string(port) + target);
        pid_t pid = fork();
        if (pid == 0) {
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            alarm(120);  // a browser that hangs ends; the test then fails on its output
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        console = dir.Read("console.txt");
        return dir.Read("out.html");
    }

    // Console messages of the page (errors, warnings, logs alike).
    std::string ConsoleMessages() const {
        std::string found;
        size_t at = 0;
        while ((at = console.find(":CONSOLE", at)) != std::string::npos) {
            size_t end = console.find('\n', at);
            found += console.substr(at, end - at) + "\n";
            at = end;
        }
        return found;
    }

    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TempDir dir;
    std::string browser;
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::thread thread;
    int port = 0;
    int runs = 0;
    std::string console;
};

// The pages of the normal table: 25 rows best first, the tab marked, the
// hostile name shown as text, paging both ways, the verified game with its
// download and watch links, and a silent console.
TEST_F(WebPage, TableTabsAndVerifiedEntries) {
    std::string dom = Browse("/");
    ASSERT_NE(dom.find("<html lang=\"en\">"), std::string::npos) << dom.substr(0, 500) << console;
    EXPECT_EQ(Count(dom, "<tr id=\"r"), 25) << dom;
    EXPECT_NE(dom.find("aria-current=\"page\">Normal</a>"), std::string::npos);
    EXPECT_NE(dom.find("<td class=\"rank\">1.</td><td class=\"name\"><span>&lt;img src=x onerror=alert(1)&gt;&amp;amp;"),
              std::string::npos)
        << dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("Page 1 of 2"), std::string::npos);
    EXPECT_NE(dom.find("rel=\"next\" href=\"/?board=normal&amp;range=all&amp;page=2\""), std::string::npos);
    EXPECT_EQ(ConsoleMessages(), "");

    // The last page: the verified game, the way back.
    dom = Browse("/?board=normal&range=all&page=2");
    EXPECT_EQ(Count(dom, "<tr id=\"r"), 6) << dom;
    EXPECT_NE(dom.find("rel=\"prev\""), std::string::npos);
    EXPECT_EQ(dom.find("rel=\"next\""), std::string::npos);
    std::smatch verified;
    ASSERT_TRUE(std::regex_search(dom, verified,
                                  std::regex("<td class=\"rank\">30\\.</td><td class=\"name\"><span>Verity</span> "
                                             "<span class=\"verified\"[^>]*>[^<]+</span><span class=\"links\"><a "
                                             "href=\"/replay\\?id=([0-9]+)\" download=[^>]*>Replay</a><a "
                                             "href=\"pipwhirl://127\\.0\\.0\\.1:[0-9]+/replay\\?id=\\1\">")))
        << dom;
    EXPECT_EQ(Count(dom, "class=\"verified\""), 2);  // the row and the legend
    EXPECT_EQ(ConsoleMessages(), "");

    // Another tab and period, in German for a German browser.
    dom = Browse("/?board=hard&range=week", "", 1024, "de-DE");
    EXPECT_NE(dom.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(dom.find("Noch keine Punkte."), std::string::npos) << dom;
    EXPECT_NE(dom.find("aria-current=\"page\">Woche</a>"), std::string::npos);
    EXPECT_EQ(ConsoleMessages(), "");
}

// A player found by name: the rank, linked to the row on its page.
TEST_F(WebPage, FindsAPlayersRankByName) {
    std::string dom = Browse("/?board=normal&range=all&name=player%201");
    EXPECT_NE(dom.find("<a href=\"/?board=normal&amp;range=all&amp;page=2#r29\">Player 1: rank 29</a>"),
              std::string::npos)
        << dom;
    dom = Browse("/?board=normal&range=all&name=nobody");
    EXPECT_NE(dom.find("Nobody of that name on this table."), std::string::npos);
    EXPECT_EQ(ConsoleMessages(), "");
}

// Narrow phones: the page fits 360 pixels (a screenshot to look at).
TEST_F(WebPage, ScreenshotsAtPhoneAndDesktopWidths) {
    for (int width : {360, 1024}) {
        std::string png = dir / ("page-" + std::to_string(width) + ".png");
        Browse("/", png, width);
        EXPECT_GT(std::filesystem::file_size(png), 1000u) << console;
        if (const char* keep = getenv("PIPWHIRL_KEEP_SCREENSHOTS"))
            std::filesystem::copy_file(png, std::string(keep) + "/page-" + std::to_string(width) + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
