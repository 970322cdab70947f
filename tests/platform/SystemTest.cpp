// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/System.h"

using namespace KW;

namespace {

// mkdtemp replaces the X's with a new directory name. The destructor removes the directory through
// the synchronous ExecuteCommand, so it is gone before the destructor returns.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/kwplatformXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::string cmd[] = {"rm", "-rf", path};
        const char* argv[] = {cmd[0].c_str(), cmd[1].c_str(), cmd[2].c_str(), nullptr};
        ExecuteCommand(argv, false);
    }
    std::string File(const char* name) const { return path + "/" + name; }
};

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Children of this process that have ended but were never waited for.
int CountZombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid);
        if (ppid == getpid() && state == 'Z') ++zombies;
    }
    closedir(proc);
    return zombies;
}

// Copies the split arguments into a vector so whole results can be compared; ok receives the
// result of the split.
std::vector<std::string> Split(const char* line, bool* ok) {
    OwnedArray<TString> args;
    *ok = SplitCommandLine(line, args);
    std::vector<std::string> out;
    for (TString* a : args) out.push_back(a->c_str());
    return out;
}

}  // namespace

// Quotes group text and are removed, quoted parts join their neighbours ("a\"b c\"d" gives "ab
// cd"), and "" gives an empty argument. ';', '$', '|', '>' and backquotes stay literal, and a
// backslash is kept rather than escaping the quote after it. An unclosed quote fails with no
// arguments.
TEST(SplitCommandLine, QuotesAreTheOnlySyntax) {
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> args;
    } cases[] = {
        {"", true, {}},
        {"  \t ", true, {}},
        {"a b  c", true, {"a", "b", "c"}},
        {"\"/opt/my app/autoup\" Pipwhirl 12 \"/x y/pipwhirl\" 1", true,
         {"/opt/my app/autoup", "Pipwhirl", "12", "/x y/pipwhirl", "1"}},
        {"a\"b c\"d", true, {"ab cd"}},
        {"\"\" x", true, {"", "x"}},
        {"echo a;rm $(id) `x` \\\" | >f\"", true, {"echo", "a;rm", "$(id)", "`x`", "\\ | >f"}},
        {"\"unclosed arg", false, {}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Split(c.line, &ok), c.args) << c.line;
        EXPECT_EQ(ok, c.ok) << c.line;
    }
}

// Refused in both modes: null, empty or blank lines, an unclosed quote, a path that does not
// exist, a program not found by name, and an empty argument vector.
TEST(ExecuteCommand, RefusesWhatCannotStart) {
    EXPECT_FALSE(ExecuteCommand(static_cast<const char*>(nullptr), false));
    EXPECT_FALSE(ExecuteCommand("", true));
    EXPECT_FALSE(ExecuteCommand("   ", false));
    EXPECT_FALSE(ExecuteCommand("\"touch", false));
    EXPECT_FALSE(ExecuteCommand("/nonexistent/program-kw", false));
    EXPECT_FALSE(ExecuteCommand("no-such-program-kw-4711", true));
    const char* empty[] = {nullptr};
    EXPECT_FALSE(ExecuteCommand(empty, false));
}

// The names hold ';', "$(", '|' and an unquoted '*'. Each must become one file with exactly that
// name, and no "a" file may appear from a split at ';'.
TEST(ExecuteCommand, ShellSyntaxIsPassedLiterally) {
    TempDir dir;
    std::string line = "touch \"" + dir.File("a;b") + "\" \"" + dir.File("$(id)") + "\" " +
                       dir.File("c|d") + " " + dir.File("*");
    ASSERT_TRUE(ExecuteCommand(line.c_str(), false));
    // Synchronous: the files are there when the call returns.
    EXPECT_TRUE(Exists(dir.File("a;b")));
    EXPECT_TRUE(Exists(dir.File("$(id)")));
    EXPECT_TRUE(Exists(dir.File("c|d")));
    EXPECT_TRUE(Exists(dir.File("*")));
    EXPECT_FALSE(Exists(dir.File("a")));
}

TEST(ExecuteCommand, ArgumentVectorAndStdinFromDevNull) {
    TempDir dir;
    std::string out = dir.File("copy of stdin");
    const char* argv[] = {"cp", "/dev/stdin", out.c_str(), nullptr};
    ASSERT_TRUE(ExecuteCommand(argv, false));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The copy is empty, so stdin was empty.
    EXPECT_EQ(st.st_size, 0);
    // A program that ran counts as started whatever its exit status.
    const char* failing[] = {"false", nullptr};
    EXPECT_TRUE(ExecuteCommand(failing, false));
}

TEST(ExecuteCommand, WindowedRunsAsynchronouslyAndLeavesNoZombie) {
    TempDir dir;
    std::string marker = dir.File("done");
    // The marker path is passed as $0 of the sh -c script, so it is never part of the shell text.
    const char* argv[] = {"sh", "-c", "sleep 0.3; touch \"$0\"", marker.c_str(), nullptr};
    double start = GetTimeSinceBoot();
    ASSERT_TRUE(ExecuteCommand(argv, true));
    // The child sleeps 0.3 s before touching the marker, so it cannot exist yet if the call
    // returned at once.
    EXPECT_FALSE(Exists(marker));  // returned before the child finished
    while (!Exists(marker) && GetTimeSinceBoot() - start < 10.0) SleepMiliSec(20);
    ASSERT_TRUE(Exists(marker));
    const char* quick[] = {"true", nullptr};
    ASSERT_TRUE(ExecuteCommand(quick, true));
    // Starting at 1 makes the loop run at least once; it then polls for up to about 2 s until no
    // ended child is left unwaited.
    int zombies = 1;
    for (int i = 0; i < 200 && zombies != 0; ++i) {
        SleepMiliSec(10);
        zombies = CountZombieChildren();
    }
    EXPECT_EQ(zombies, 0);
}

// The scheme matches without regard to case and needs something after "//". Other schemes, a
// leading dash, spaces, tabs, newlines and DEL are rejected.
TEST(OpenURL, OnlyPlainHttpAndHttps) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://example.org/", true},
        {"https://example.org/scores?d=1&x=%20", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {nullptr, false},
        {"", false},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"-https://example.org", false},
        {"httpx://example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\nX", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\t", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOpenableURL(c.url), c.ok) << (c.url ? c.url : "null");
    // These calls only have to return without a crash.
    OpenURL(nullptr);  // ignored, no crash
    OpenURL("file:///etc/passwd");
}

// Okay always answers yes. Yes/no answers yes only for "yes" (any case) or "1" and otherwise no,
// even with a fallback of yes. An unknown mode always answers no.
TEST(ShowAlert, AnswerWithoutDialog) {
    struct Case {
        AlertMode mode;
        AlertAnswer fallback;
        const char* env;
        AlertAnswer expected;
    } cases[] = {
        {AlertMode_Okay, AlertAnswer_No, nullptr, AlertAnswer_Yes},
        {AlertMode_Okay, AlertAnswer_No, "no", AlertAnswer_Yes},
        // The updater question (fallback yes) must not start anything unattended.
        {AlertMode_YesNo, AlertAnswer_Yes, nullptr, AlertAnswer_No},
        {AlertMode_YesNo, AlertAnswer_Yes, "maybe", AlertAnswer_No},
        {AlertMode_YesNo, AlertAnswer_Yes, "0", AlertAnswer_No},
        {AlertMode_YesNo, AlertAnswer_No, "YES", AlertAnswer_Yes},
        {AlertMode_YesNo, AlertAnswer_No, "1", AlertAnswer_Yes},
        {AlertMode(7), AlertAnswer_Yes, nullptr, AlertAnswer_No},
        {AlertMode(7), AlertAnswer_No, "yes", AlertAnswer_No},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlertAnswerWithoutDialog(c.mode, c.fallback, c.env), c.expected)
            << int(c.mode) << " " << int(c.fallback) << " " << (c.env ? c.env : "null");
}

// The display variables are saved so they can be put back. With none set and no answer variable,
// ShowAlert gives the no-dialog answers.
TEST(ShowAlert, HeadlessAndEnvironmentAnswerWithoutABox) {
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("PIPWHIRL_ALERT_ANSWER");
    EXPECT_EQ(ShowAlert("Auto-Update", "?", AlertType_Info, AlertMode_YesNo, AlertAnswer_Yes),
              AlertAnswer_No);
    EXPECT_EQ(ShowAlert("t", "x", AlertType_Error, AlertMode_Okay, AlertAnswer_No),
              AlertAnswer_Yes);
    // Only non-empty values are restored; a variable that was set but empty stays unset.
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    // The environment answers even when a display exists; no box blocks the run.
    setenv("PIPWHIRL_ALERT_ANSWER", "yes", 1);
    EXPECT_EQ(ShowAlert("Warning", "x", AlertType_Warning, AlertMode_YesNo, AlertAnswer_No),
              AlertAnswer_Yes);
    setenv("PIPWHIRL_ALERT_ANSWER", "no", 1);
    EXPECT_EQ(ShowAlert("Warning", "x", AlertType_Warning, AlertMode_YesNo, AlertAnswer_Yes),
              AlertAnswer_No);
    unsetenv("PIPWHIRL_ALERT_ANSWER");
}

TEST(System, ClockAndSleep) {
    double a = GetTimeSinceBoot();
    SleepMiliSec(0);
    double b = GetTimeSinceBoot();
    // Even a zero sleep must take at least 10 microseconds.
    EXPECT_GE(b - a, 10e-6);
    SleepMiliSec(5);
    double c = GetTimeSinceBoot();
    EXPECT_GE(c - b, 5e-3);
}

TEST(System, ThreadsAndLocksDoNothing) {
    Thread thread;
    EXPECT_FALSE(thread.Create(false));
    EXPECT_TRUE(thread.Resume());
    EXPECT_EQ(thread.Run(), 0);
    EXPECT_FALSE(thread.ShallTerminate());
    thread.Terminate();
    EXPECT_TRUE(thread.ShallTerminate());
    Signal signal;
    signal.Set();
    signal.Wait();  // returns at once
    CriticalSection lock;
    EXPECT_EQ(lock.SetSpinCount(4000), 0u);
    EXPECT_EQ(lock.GetSpinCount(), 0u);
}

TEST(System, ScreenSaverFlagAndDirectoryDelete) {
    // The flag starts out enabled.
    EXPECT_TRUE(IsScreenSaverEnabled());
    EnableScreenSaver(false);
    EXPECT_FALSE(IsScreenSaverEnabled());
    EnableScreenSaver(true);
    EXPECT_TRUE(IsScreenSaverEnabled());
    TempDir dir;
    // Deleting a directory is refused, and the directory is left in place.
    EXPECT_FALSE(DeleteDirectoryRecursive(dir.path.c_str()));
    EXPECT_TRUE(Exists(dir.path));
}

// The language is the 2 or 3 letters before '_', '.' or '@', in lower case. C, POSIX, a single
// letter, a longer word or a path give an empty code.
TEST(SystemLanguage, LocaleNamesGiveTheirLanguage) {
    const struct {
        const char* locale;
        const char* code;
    } cases[] = {
        {"de_DE.UTF-8", "de"}, {"de_AT.UTF-8@euro", "de"}, {"fr", "fr"},     {"EN_us", "en"},
        {"ast_ES.UTF-8", "ast"}, {"C", ""},                {"C.UTF-8", ""},  {"POSIX", ""},
        {"", ""},              {"d", ""},                  {"deutsch", ""},  {"../de", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_STREQ(LanguageOfLocale(c.locale).c_str(), c.code);
    }
}

// LC_ALL, then LC_MESSAGES, then LANG; the first non-empty one decides. If none is set, or the
// deciding value is C, the result is "en".
TEST(SystemLanguage, FirstSetVariableDecides) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* code;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
        {"C", "fr_FR.UTF-8", "de_DE.UTF-8", "en"},  // LC_ALL=C means English
        {"", "", "de_DE.UTF-8", "de"},              // empty counts as unset
        {nullptr, nullptr, nullptr, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Every case sets or unsets all three variables, so no value carries over from the case
        // before; the last case leaves all three unset.
        for (auto [name, value] : {std::pair{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}}) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        EXPECT_STREQ(GetSystemLanguage().c_str(), c.code);
    }
}
