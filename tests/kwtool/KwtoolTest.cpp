// Runs the built kwtool as a separate program and checks what it prints and
// how it exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/Hash.h"
#include "kwtool/ToolRun.h"

extern char** environ;

namespace {

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X\n", v);
    return text;
}

}  // namespace

TEST(Kwtool, SuccessfulRunsPrintExactly) {
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"hash", "os"}, "0x3ADCA8E5\n"},
        {{"hash", "os", "settings", ""}, "0x3ADCA8E5\n0xE6EB4C38\n0xDEADC0DE\n"},
        {{"hash", "-i", "OS", "os"}, Hex(KW::GenerateHashFromStringI("os")) + Hex(KW::GenerateHashFromStringI("os"))},
        {{"hash", "--max", "8", "settings.dat"}, "0xE6EB4C38\n"},
        {{"hash", "settings.dat", "--max=8"}, "0xE6EB4C38\n"},
        {{"hash", "--max", "0", "settings"}, "0xE6EB4C38\n"},
        {{"hash", "--", "-i"}, Hex(KW::GenerateHashFromString("-i"))},
        {{"rand", "1", "3"}, "0xA4862B01\n0xD6F07E9C\n0x14CA94B8\n"},
        {{"rand", "0x1", "1"}, "0xA4862B01\n"},
        {{"rand", "1", "0"}, ""},
    };
    for (const auto& c : cases) {
        ToolRun r = Kwtool(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "");
    }
}

TEST(Kwtool, LongRandomRunCrossesTheTwist) {
    ToolRun r = Kwtool({"rand", "265765", "624"});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 624u * 11);
    EXPECT_EQ(r.out.substr(0, 11), "0xB8C38F84\n");
    EXPECT_EQ(r.out.substr(622 * 11, 22), "0x303BFA72\n0xC3CA1FA4\n");
}

TEST(Kwtool, FailuresExitOneWithOneLineOnStderr) {
    std::vector<std::vector<std::string>> cases = {
        {},
        {"nosuchcommand"},
        {"hash"},
        {"hash", "-i"},
        {"hash", "--max"},
        {"hash", "--max", "eight", "a"},
        {"hash", "--max", "-1", "a"},
        {"hash", "-z", "a"},
        {"rand", "1"},
        {"rand", "1", "2", "3"},
        {"rand", "-1", "3"},
        {"rand", "4294967296", "1"},
        {"rand", "1", "0x"},
        {"rand", " 1", "1"},
        {"help", "nosuchcommand"},
    };
    for (const auto& args : cases) {
        std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << shown;
        ASSERT_FALSE(r.err.empty()) << shown;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.rfind("kwtool", 0), 0u) << r.err;
    }
}

TEST(Kwtool, HelpListsEverySubcommand) {
    for (const char* option : {"--help", "-h", "help"}) {
        ToolRun r = Kwtool({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\n  hash "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  rand "), std::string::npos) << r.out;
    }
    // Without arguments the same list comes out, but it is a usage error.
    ToolRun none = Kwtool({});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("\n  hash "), std::string::npos);

    for (const char* name : {"hash", "rand"}) {
        ToolRun a = Kwtool({name, "--help"}), b = Kwtool({"help", name});
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.out.rfind(std::string("usage: kwtool ") + name, 0), 0u) << a.out;
        EXPECT_EQ(b.out, a.out);
    }
}

TEST(Kwtool, WriteFailureIsNotSuccess) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char path[] = KWTOOL_PATH, cmd[] = "hash", text[] = "os";
    char* argv[] = {path, cmd, text, nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
}
