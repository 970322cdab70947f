// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool crypt, preprocess, xml and zip, run as a separate program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/TempDir.h"
#include "data/TextCrypt.h"
#include "data/ZipFixture.h"

// The child gets this process's environment, so key overrides set here reach it.
extern char** environ;

namespace {

struct ToolRun {
    // Stays -1 when spawn or wait fails or the child did not exit normally.
    int status = -1;
    std::string out, err;
};

// Output goes to files in the test's own directory, so a long output cannot
// block the child while we wait for it.
ToolRun Kwtool(const TempDir& dir, std::vector<std::string> args) {
    ToolRun r;
    std::string outPath = dir / ".stdout", errPath = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both capture files are truncated in the child, so output of an earlier run never mixes in.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // args is taken by value, so the inserted program name leaves the caller's vector alone; argv
    // points into these strings and is valid while args lives.
    args.insert(args.begin(), KWTOOL_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, KWTOOL_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        // waitpid blocks until the child ends, so both capture files are complete before they are
        // read.
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = dir.Read(".stdout");
    r.err = dir.Read(".stderr");
    // Deleting the capture files keeps them out of later file checks in the same directory.
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return r;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Failures exit 1 with exactly one line on stderr.
void ExpectFailure(const ToolRun& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // The only newline must be the last character of stderr.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(KwtoolData, CryptRoundTripsBinaryFiles) {
    TempDir dir;
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(7);
    std::string noise(20000, '\0');
    for (char& c : noise) c = char(rng());
    std::string text;
    for (int i = 0; i < 500; ++i) text += "<entry rank=\"" + std::to_string(i) + "\" name=\"bird\"/>\n";
    // Covers the default key, both the separate and the = form of --key, and compression with and
    // without a key.
    const std::vector<std::vector<std::string>> options = {{}, {"--compress"}, {"--key", "another key"},
                                                           {"--compress", "--key=k"}};
    for (const std::string& content : {all, noise, text, std::string()}) {
        dir.Write("in", content);
        for (const auto& opts : options) {
            std::vector<std::string> encode = {"crypt", "encode"}, decode = {"crypt", "decode"};
            encode.insert(encode.end(), opts.begin(), opts.end());
            // Decode gets the same key options but not --compress, which it refuses.
            for (size_t i = 0; i < opts.size(); ++i)
                if (opts[i] != "--compress") decode.push_back(opts[i]);
            encode.insert(encode.end(), {dir / "in", dir / "enc"});
            decode.insert(decode.end(), {dir / "enc", dir / "out"});
            ToolRun e = Kwtool(dir, encode);
            ASSERT_EQ(e.status, 0) << e.err;
            EXPECT_EQ(e.out, "");
            ToolRun d = Kwtool(dir, decode);
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_EQ(dir.Read("out"), content) << "options " << opts.size() << " size " << content.size();
        }
    }
}

TEST(KwtoolData, CryptWritesWhatTheEngineReads) {
    TempDir dir;
    dir.Write("in", "<leaderboards/>");
    ASSERT_EQ(Kwtool(dir, {"crypt", "encode", "--compress", dir / "in", dir / "enc"}).status, 0);
    KW::TString expected("<leaderboards/>");
    // Without --key the tool uses ProtectedTextKey, and its file must equal the engine's encoding
    // byte for byte.
    KW::TextCrypt::EnCrypt(expected, true, KW::ProtectedTextKey());
    EXPECT_EQ(dir.Read("enc"), std::string(expected.c_str(), size_t(expected.Length())));
}

TEST(KwtoolData, CryptDecodeCopiesPlainFilesAndRefusesDamagedOnes) {
    TempDir dir;
    dir.Write("plain.xml", "<settings/>");
    // Decode copies a file without a trailer unchanged.
    ASSERT_EQ(Kwtool(dir, {"crypt", "decode", dir / "plain.xml", dir / "copy.xml"}).status, 0);
    EXPECT_EQ(dir.Read("copy.xml"), "<settings/>");

    dir.Write("in", std::string(300, 'a'));
    ASSERT_EQ(Kwtool(dir, {"crypt", "encode", dir / "in", dir / "enc"}).status, 0);
    std::string damaged = dir.Read("enc");
    // Byte 5 lies in the body, so the checksum no longer matches, and the failed decode must leave
    // no output file.
    damaged[5] = char(damaged[5] + 1);
    dir.Write("enc", damaged);
    ExpectFailure(Kwtool(dir, {"crypt", "decode", dir / "enc", dir / "out"}), "checksum mismatch");
    EXPECT_FALSE(Exists(dir / "out"));
}

TEST(KwtoolData, Preprocess) {
    TempDir dir;
    dir.Write("layout.xml", "#define B <b n=\"$0\"/>#enddef\n<a>\r\n#include part.inc\nB(1)B('2 3')</a>");
    dir.Write("part.inc", "<p/>");
    ToolRun r = Kwtool(dir, {"preprocess", dir / "layout.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The #define up to #enddef vanishes, leaving the newline after it; the #include line becomes
    // the file's content, B(...) substitutes its argument for $0, a quoted argument keeps its
    // space, and CRLF is kept.
    EXPECT_EQ(r.out, "\n<a>\r\n<p/>\n<b n=\"1\"/><b n=\"2 3\"/></a>");

    mkdir((dir / "other").c_str(), 0700);
    dir.Write("other/part.inc", "<q/>");
    // With --data the included part.inc is taken from that directory instead.
    EXPECT_EQ(Kwtool(dir, {"preprocess", "--data", dir / "other", dir / "layout.xml"}).out,
              "\n<a>\r\n<q/>\n<b n=\"1\"/><b n=\"2 3\"/></a>");
    ExpectFailure(Kwtool(dir, {"preprocess", dir / "missing.xml"}), "cannot read");
}

TEST(KwtoolData, XmlPrintsOneEventPerLine) {
    TempDir dir;
    dir.Write("f.xml", "<?xml version=\"1.0\"?>\n<r a=\"1&amp;2\">\n<os value=\"!aros\"><x/></os>\n</r>");
    ToolRun r = Kwtool(dir, {"xml", dir / "f.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "2: start r a=\"1&2\"\n"
              "3: text \"\\n\"\n"
              "3: start os value=\"!aros\" (off)\n"
              "3: start x (off)\n"
              "3: end x (off)\n"
              "3: end os\n"
              "4: text \"\\n\"\n"
              "4: end r\n"
              "4: end of document\n");
}

TEST(KwtoolData, ZipListAndExtract) {
    TempDir dir;
    MakeZip(dir, "a.zip", {{"readme.txt", "hi"}, {"gfx/logo.png", "png"}});
    ToolRun list = Kwtool(dir, {"zip", "list", dir / "a.zip"});
    EXPECT_EQ(list.status, 0);
    // Names come one per line in archive order.
    EXPECT_EQ(list.out, "readme.txt\ngfx/logo.png\n");
    ASSERT_EQ(Kwtool(dir, {"zip", "extract", dir / "a.zip", dir / "out"}).status, 0);
    EXPECT_EQ(dir.Read("out/gfx/logo.png"), "png");

    MakeZip(dir, "evil.zip", {{"fine.txt", "1"}, {"../../escaped.txt", "x"}});
    // The message names the refused entry, and the earlier entry is not extracted either.
    ExpectFailure(Kwtool(dir, {"zip", "extract", dir / "evil.zip", dir / "in/deep"}), "../../escaped.txt");
    EXPECT_FALSE(Exists(dir / "escaped.txt"));
    EXPECT_FALSE(Exists(dir / "in/deep/fine.txt"));

    // A link planted inside DIR that leads out of it is not followed.
    ASSERT_EQ(mkdir((dir / "outside").c_str(), 0700), 0);
    // out/gfx2 lies inside the folder extracted above and points at outside.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "out/gfx2").c_str()), 0);
    MakeZip(dir, "planted.zip", {{"gfx2/logo.png", "png"}});
    ExpectFailure(Kwtool(dir, {"zip", "extract", dir / "planted.zip", dir / "out"}), "symbolic link");
    // Read returns empty for a missing file, so this checks that nothing reached outside.
    EXPECT_EQ(dir.Read("outside/logo.png"), "");

    dir.Write("not.zip", "plain text");
    ExpectFailure(Kwtool(dir, {"zip", "list", dir / "not.zip"}), "not a ZIP archive");
    ExpectFailure(Kwtool(dir, {"zip", "unpack", dir / "a.zip"}), "unknown mode");
}

TEST(KwtoolData, UsageErrors) {
    TempDir dir;
    ExpectFailure(Kwtool(dir, {"crypt", "scramble", "a", "b"}), "unknown mode");
    ExpectFailure(Kwtool(dir, {"crypt", "encode", "onlyone"}), "no OUT given");
    ExpectFailure(Kwtool(dir, {"crypt", "encode", "--key", "", "a", "b"}), "must not be empty");
    ExpectFailure(Kwtool(dir, {"crypt", "decode", "--compress", "a", "b"}), "--compress only goes with encode");
    ExpectFailure(Kwtool(dir, {"xml"}), "no FILE");
    for (const char* family : {"crypt", "preprocess", "xml", "zip"}) {
        ToolRun help = Kwtool(dir, {family, "--help"});
        EXPECT_EQ(help.status, 0);
        // rfind at position 0 matches only at the start, so stdout must begin with the usage line.
        EXPECT_EQ(help.out.rfind("usage: kwtool ", 0), 0u) << family;
    }
}

}  // namespace
