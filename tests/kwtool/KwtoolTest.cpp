// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built kwtool as a separate program and checks what it prints and
// how it exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/TempDir.h"
#include "foundation/Hash.h"
#include "kwtool/ToolRun.h"

// posix_spawn takes the environment explicitly. Passing this gives the child the test's own
// variables, PIPWHIRL ones included.
extern char** environ;

namespace {

// Formats a value the way kwtool prints it: "0x", eight uppercase hex digits and a newline, eleven
// characters in all.
std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X\n", v);
    return text;
}

}  // namespace

// Each run must exit 0 with exactly this stdout and an empty stderr. The pairs show the rules:
// "--max 8" hashes only the "settings" of "settings.dat", "--max 0" cuts nothing, "-i" folds case
// so that OS and os match, "--" makes "-i" a word to hash, and the seed "0x1" reads as 1.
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
    // Every case above has two or more arguments, so c.args[1] exists for the failure message.
    for (const auto& c : cases) {
        ToolRun r = Kwtool(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "");
    }
}

// 624 lines of 11 bytes each. The checks read the first line and, at byte 622 * 11, the last two
// lines.
TEST(Kwtool, LongRandomRunCrossesTheTwist) {
    ToolRun r = Kwtool({"rand", "265765", "624"});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 624u * 11);
    EXPECT_EQ(r.out.substr(0, 11), "0xB8C38F84\n");
    EXPECT_EQ(r.out.substr(622 * 11, 22), "0x303BFA72\n0xC3CA1FA4\n");
}

// Missing or extra operands, unknown names, and malformed or out-of-range numbers must all fail.
// 4294967296 is one above the 32-bit maximum, "0x" has no digits, and " 1" has a leading space.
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
        // Labels a failure by its first two words, or by "(none)" when there are no arguments.
        std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << shown;
        ASSERT_FALSE(r.err.empty()) << shown;
        // The first newline being the last character means exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.rfind("kwtool", 0), 0u) << r.err;
    }
}

// Every subcommand reads its command line through one reader: options take
// "--name value" and "--name=value" alike, and a bad command line is
// reported the same way everywhere.
TEST(Kwtool, OptionsTakeTheirValueEitherWay) {
    // Paired by index with joined. Each pair must print the same non-empty output.
    const std::vector<std::string> spaced[] = {
        {"hash", "--max", "8", "settings.dat"},
        {"landscape", "--difficulty", "1", "--quality", "0", "--sections", "8"},
    };
    const std::vector<std::string> joined[] = {
        {"hash", "--max=8", "settings.dat"},
        {"landscape", "--difficulty=1", "--quality=0", "--sections=8"},
    };
    for (size_t i = 0; i < std::size(spaced); ++i) {
        ToolRun a = Kwtool(spaced[i]), b = Kwtool(joined[i]);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_FALSE(a.out.empty());
        EXPECT_EQ(a.out, b.out) << spaced[i][0];
    }
}

// 14 command prefixes times three faults give 42 runs.
TEST(Kwtool, EverySubcommandReportsUsageErrorsAlike) {
    // The words before the bad part, per subcommand.
    const std::vector<std::string> commands[] = {
        {"hash"},          {"rand"},          {"crypt", "encode"}, {"preprocess"}, {"xml"},
        {"zip", "list"},   {"settings", "show"}, {"scores", "show"}, {"online"},   {"vox", "dump"},
        {"png"},           {"audio"},         {"landscape"},          {"paths"},
    };
    // What follows them, and what the one line then says.
    const struct {
        std::vector<std::string> tail;
        std::string says;
    } faults[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus=1'"},
        {{"-q", "x"}, "unknown option '-q'"},
    };
    for (const auto& command : commands) {
        for (const auto& fault : faults) {
            std::vector<std::string> args = command;
            args.insert(args.end(), fault.tail.begin(), fault.tail.end());
            ToolRun r = Kwtool(args);
            // Only command[0] is named, so "crypt encode" reports as "kwtool crypt". The message
            // quotes the whole offending token, "=1" included.
            const std::string start = "kwtool " + command[0] + ": " + fault.says + " (usage: kwtool " + command[0];
            EXPECT_EQ(r.status, 1) << command[0];
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
    // A value missing at the end, or empty after '=', in both forms.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } values[] = {
        {{"hash", "a", "--max"}, "kwtool hash: --max needs a value (usage: "},
        {{"hash", "--max=", "a"}, "kwtool hash: --max needs a number from 0 to 4294967295, not '' (usage: "},
        {{"crypt", "encode", "--key=", "a", "b"}, "kwtool crypt: --key must not be empty (usage: "},
        {{"crypt", "encode", "--key", "", "a", "b"}, "kwtool crypt: --key must not be empty (usage: "},
        {{"landscape", "--difficulty=1", "--quality", "0"}, "kwtool landscape: no --sections given (usage: "},
        {{"landscape", "--difficulty=1", "--quality", "5", "--sections=2"},
         "kwtool landscape: --quality needs a number from 0 to 4, not '5' (usage: "},
        {{"audio", "--out=x.wav", "--seconds=0"},
         "kwtool audio: --seconds needs a number above 0 and at most 600, not '0' (usage: "},
        {{"rand", "1"}, "kwtool rand: no COUNT given (usage: "},
        {{"png", "a", "b"}, "kwtool png: too many arguments ('b') (usage: "},
        {{"zip"}, "kwtool zip: no mode given (usage: "},
        {{"zip", "pack", "a"}, "kwtool zip: unknown mode 'pack' (usage: "},
    };
    for (const auto& c : values) {
        ToolRun r = Kwtool(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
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
        // "kwtool NAME --help" and "kwtool help NAME" must print identical text.
        EXPECT_EQ(b.out, a.out);
    }
}

// The two variables decide both directories, which are printed with a trailing slash. Asking for
// the paths must leave the storage directory uncreated.
TEST(Kwtool, PathsShowWhereTheGameLooksAndCreateNothing) {
    TempDir dir;
    setenv("PIPWHIRL_DATA_DIR", (dir / "data").c_str(), 1);
    setenv("PIPWHIRL_STORAGE_DIR", (dir / "saves").c_str(), 1);
    ToolRun r = Kwtool({"paths"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "data\t" + dir / "data/" + "\nstorage\t" + dir / "saves/" + "\n");
    EXPECT_NE(access((dir / "saves").c_str(), F_OK), 0) << "storage directory created";
}

TEST(Kwtool, WriteFailureIsNotSuccess) {
    // Every write to /dev/full fails with ENOSPC, so kwtool's stdout cannot be written. The test
    // is skipped where the device is missing.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout goes to /dev/full and stderr to /dev/null, so only the exit status can report the
    // failed write.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Writable arrays, because posix_spawn takes argv as char *const[], which string literals
    // cannot fill.
    char path[] = KWTOOL_PATH, cmd[] = "hash", text[] = "os";
    char* argv[] = {path, cmd, text, nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    // Waiting for the child yields its exit status and reaps it.
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
}
