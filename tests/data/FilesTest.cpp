// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <utility>
#include <unistd.h>

#include "TempDir.h"
#include "data/Files.h"

namespace {

// Follows symbolic links and keeps all 12 permission bits, special bits included. A path that
// cannot be stat'ed reads as 0.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Points into the string without copying it, so the string must outlive the use. A temporary
// passed straight into a call lives until that call returns.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(Files, LoadFileReadsWholeFilesWithTwoZeroBytesBehind) {
    TempDir dir;
    dir.Write("a.txt", std::string("ab\0c", 4));
    // Each allocation mode is freed the way it was allocated: delete[] for new, free otherwise.
    for (bool useNew : {false, true}) {
        unsigned char* data = nullptr;
        unsigned size = 0;
        ASSERT_TRUE(KW::LoadFile((dir / "a.txt").c_str(), data, size, KW::PathID_AsIs, useNew));
        EXPECT_EQ(size, 4u);
        // Reads 6 bytes from a 4-byte file, so the two bytes past the data are checked to be zero,
        // even though the data itself holds a zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 6), std::string("ab\0c\0\0", 6));
        if (useNew) delete[] data;
        else free(data);
    }
    KW::TString text;
    ASSERT_TRUE(KW::LoadFile((dir / "a.txt").c_str(), text, KW::PathID_AsIs));
    EXPECT_EQ(text.Length(), 4);
}

TEST(Files, OpenRegularFileRefusesFifosWithoutWaiting) {
    TempDir dir;
    dir.Write("song.ogg", "OggS");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    FILE* file = KW::OpenRegularFile((dir / "song.ogg").c_str());
    ASSERT_NE(file, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, file), 4u);
    fclose(file);
    // Opening a FIFO with no writer would normally block, so this loop would hang if the FIFO were
    // not refused up front.
    for (const char* name : {"fifo", "missing", ""}) EXPECT_EQ(KW::OpenRegularFile((dir / name).c_str()), nullptr) << name;
    KW::TString text;
    EXPECT_FALSE(text.LoadFromFile((dir / "fifo").c_str(), false));
}

TEST(Files, ReadWholeFileAcceptsEmptyFilesButNoDirectories) {
    TempDir dir;
    dir.Write("empty", "");
    dir.Write("full", std::string("x\0y", 3));
    // Starts non-empty, so the next check shows that an empty file replaces old contents with
    // length 0.
    KW::TString bytes("stale");
    EXPECT_TRUE(KW::ReadWholeFile((dir / "empty").c_str(), bytes));
    EXPECT_EQ(bytes.Length(), 0);
    EXPECT_TRUE(KW::ReadWholeFile((dir / "full").c_str(), bytes));
    EXPECT_EQ(bytes.Length(), 3);
    // dir.path is the directory itself.
    EXPECT_FALSE(KW::ReadWholeFile(dir.path.c_str(), bytes));
    EXPECT_FALSE(KW::ReadWholeFile(nullptr, bytes));
}

TEST(Files, LoadFileRefusesEmptyMissingAndNonRegularFiles) {
    TempDir dir;
    dir.Write("empty", "");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"empty", "missing", "fifo", ""}) {
        // Both outputs start with junk values, so each failure case proves that it resets data to
        // null and size to 0.
        unsigned char* data = reinterpret_cast<unsigned char*>(1);
        unsigned size = 7;
        EXPECT_FALSE(KW::LoadFile((dir / name).c_str(), data, size, KW::PathID_AsIs, false)) << name;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    unsigned char* data = nullptr;
    unsigned size = 0;
    EXPECT_FALSE(KW::LoadFile(nullptr, data, size, KW::PathID_AsIs, false));
}

TEST(Files, SaveFileReplacesAtomicallyAndLeavesNoTemporaryFiles) {
    TempDir dir;
    std::string path = dir / "out.bin";
    ASSERT_TRUE(KW::SaveFile(path.c_str(), Bytes("first"), 5, KW::PathID_AsIs));
    ASSERT_TRUE(KW::SaveFile(path.c_str(), Bytes("second"), 6, KW::PathID_AsIs));
    EXPECT_EQ(dir.Read("out.bin"), "second");
    KW::OwnedArray<KW::TString> files;
    // A single entry means the replacing save left no temporary file beside out.bin.
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), files, false));
    EXPECT_EQ(files.Count(), 1u);
    // A null buffer of length 0 is accepted and truncates the file to empty.
    EXPECT_TRUE(KW::SaveFile(path.c_str(), nullptr, 0, KW::PathID_AsIs));
    EXPECT_EQ(dir.Read("out.bin"), "");
    EXPECT_FALSE(KW::SaveFile((dir / "no/such/dir/f").c_str(), Bytes("x"), 1, KW::PathID_AsIs));
    EXPECT_FALSE(KW::SaveFile(nullptr, Bytes("x"), 1, KW::PathID_AsIs));
}

// A save through a symbolic link replaces the link's target and keeps the
// link, wherever the link points (relative, absolute, a chain, not yet
// existing); the temporary file lives beside the target.
TEST(Files, SaveWritesThroughSymbolicLinks) {
    struct Case {
        const char* link;
        const char* points_to;
        const char* target;  // the file that must receive the bytes
    };
    const Case cases[] = {
        {"settings.dat", "real/settings.dat", "real/settings.dat"},
        {"chain", "settings.dat", "real/settings.dat"},
        {"real/up", "../top.dat", "top.dat"},
        {"dangling", "real/new.dat", "real/new.dat"},
    };
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
    dir.Write("real/settings.dat", "old");
    chmod((dir / "real/settings.dat").c_str(), 0640);
    dir.Write("top.dat", "old");
    // All links exist before any save, so "chain" can reach real/settings.dat through
    // "settings.dat". "real/up" resolves relative to its own directory, to top.dat. "dangling"
    // points at a file that the save has to create.
    for (const Case& c : cases) ASSERT_EQ(symlink(c.points_to, (dir / c.link).c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(KW::SaveFile((dir / c.link).c_str(), Bytes(c.link), unsigned(strlen(c.link)), KW::PathID_AsIs));
        EXPECT_EQ(dir.Read(c.target), c.link);
        struct stat st;
        ASSERT_EQ(lstat((dir / c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // The target's 0640 mode survives being replaced through links.
    EXPECT_EQ(ModeOf(dir / "real/settings.dat"), 0640u);
    KW::OwnedArray<KW::TString> files;
    ASSERT_TRUE(KW::ListFiles((dir / "real").c_str(), files, false));
    EXPECT_EQ(files.Count(), 3u);  // settings.dat, up, new.dat: no temporary file left

    // A link that points at itself cannot be resolved, so the save fails and the error text names
    // symbolic links.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_FALSE(KW::SaveFile((dir / "loop").c_str(), Bytes("x"), 1, KW::PathID_AsIs));
    EXPECT_NE(std::string(KW::LastFileError()).find("symbolic links"), std::string::npos);
}

// Only a regular file is ever replaced: a directory, FIFO, socket or device
// at the path (or behind a link) stays what it was, and the error says why.
TEST(Files, SaveRefusesNonRegularTargets) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Binding creates the socket file at the path. The descriptor is closed only after every case
    // has been checked.
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "socket").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A device node of our own when we may make one (as root), else a link to
    // the null device: either way the device must survive.
    if (mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        ASSERT_EQ(symlink("/dev/null", (dir / "device").c_str()), 0);
    }
    dir.Write("source", "s");
    ASSERT_EQ(symlink("fifo", (dir / "link_to_fifo").c_str()), 0);

    // "dir/" checks the trailing-slash form. "link_to_fifo" expects "a FIFO", so the kind is
    // judged after following the link.
    const std::pair<const char*, const char*> cases[] = {
        {"dir", "a directory"}, {"dir/", "a directory"},       {"fifo", "a FIFO"},
        {"socket", "a socket"}, {"device", "a device"}, {"link_to_fifo", "a FIFO"},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        EXPECT_FALSE(KW::SaveFile(path.c_str(), Bytes("x"), 1, KW::PathID_AsIs));
        EXPECT_NE(std::string(KW::LastFileError()).find(kind), std::string::npos) << KW::LastFileError();
        // CopyFile takes the destination first, so this checks that a non-regular path is also
        // refused as a copy target.
        EXPECT_FALSE(KW::CopyFile(path.c_str(), (dir / "source").c_str()));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    close(sock);
    KW::OwnedArray<KW::TString> files;
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), files, false));
    // The six entries are dir, fifo, socket, device, source and link_to_fifo.
    EXPECT_EQ(files.Count(), 6u);  // nothing else was created
}

// A save removes temporary files of our own naming a killed save left
// behind, once they are over a minute old; younger ones may belong to a save
// still running, and other files stay whatever their names.
TEST(Files, SaveRemovesAbandonedTemporaryFiles) {
    TempDir dir;
    // Each kept name differs from the removed ones in one way. One is too young. The others have
    // an empty base, only two numeric parts, a non-hex last part, or an extra suffix.
    const char* old_names[] = {"settings.dat.tmp-4242-7-1a2b", "scores.dat.tmp-1-1-0"};
    const char* kept_names[] = {"young.dat.tmp-4242-8-ff", ".tmp-1-2-3", "notes.tmp-1-2", "a.tmp-1-2-xyz",
                                "a.tmp-1-2-3.bak"};
    for (const char* name : old_names) dir.Write(name, "partial");
    for (const char* name : kept_names) dir.Write(name, "keep");
    // Access and modification times are both set 120 s back, past the one-minute limit.
    struct timespec two_minutes_ago[2];
    clock_gettime(CLOCK_REALTIME, &two_minutes_ago[0]);
    two_minutes_ago[0].tv_sec -= 120;
    two_minutes_ago[1] = two_minutes_ago[0];
    for (const char* name : old_names) ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), two_minutes_ago, 0), 0);
    for (const char* name : kept_names)
        if (name[0] != 'y') {
            ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), two_minutes_ago, 0), 0);
        }

    // Saving into the same directory is what triggers the cleanup.
    ASSERT_TRUE(KW::SaveFile((dir / "settings.dat").c_str(), Bytes("new"), 3, KW::PathID_AsIs));
    for (const char* name : old_names) EXPECT_FALSE(KW::ExistsFile((dir / name).c_str())) << name;
    for (const char* name : kept_names) EXPECT_EQ(dir.Read(name), "keep") << name;
}

// A write that fails half way (here: the file size limit) must leave the old
// file as it was and report the failure.
TEST(Files, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir / "scores.dat";
    ASSERT_TRUE(KW::SaveFile(path.c_str(), Bytes("old scores"), 10, KW::PathID_AsIs));
    // 64 KiB against a 4096-byte file size limit, so the write must fail part way.
    std::string big(64 * 1024, 'n');
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, going over the limit makes the write return an error instead of
    // killing the test. The limit and handler are restored before any expectation runs.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = KW::SaveFile(path.c_str(), Bytes(big), unsigned(big.size()), KW::PathID_AsIs);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dir.Read("scores.dat"), "old scores");
    KW::OwnedArray<KW::TString> files;
    KW::ListFiles(dir.path.c_str(), files, false);
    // Only scores.dat is left: the partial temporary was removed after the failure.
    EXPECT_EQ(files.Count(), 1u);
}

TEST(Files, PermissionsOnlyChangeOnRequest) {
    TempDir dir;
    std::string elf("\x7F" "ELF\x02\x01\x01", 7);
    // The content begins like a program, yet no execute bit is set: the mode depends only on the
    // flags passed.
    ASSERT_TRUE(KW::SaveFile((dir / "looks_like_a_program").c_str(), Bytes(elf), 7, KW::PathID_AsIs));
    EXPECT_EQ(ModeOf(dir / "looks_like_a_program") & 0111, 0u);
    ASSERT_TRUE(KW::SaveFile((dir / "tool").c_str(), Bytes("#!"), 2, KW::PathID_AsIs, KW::SaveFile_Executable));
    EXPECT_NE(ModeOf(dir / "tool") & 0100, 0u);
    ASSERT_TRUE(KW::SaveFile((dir / "mail").c_str(), Bytes("a@b"), 3, KW::PathID_AsIs, KW::SaveFile_Private));
    EXPECT_EQ(ModeOf(dir / "mail"), 0600u);

    // A file that already exists with 0640 and is saved without flags keeps 0640.
    dir.Write("shared", "x");
    chmod((dir / "shared").c_str(), 0640);
    ASSERT_TRUE(KW::SaveFile((dir / "shared").c_str(), Bytes("y"), 1, KW::PathID_AsIs));
    EXPECT_EQ(ModeOf(dir / "shared"), 0640u);
}

TEST(Files, PlayerStorageFilesArePrivate) {
    TempDir dir;
    // This prefix is joined with the relative name "settings.dat" for both the save and the load
    // below.
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.path.c_str());
    ASSERT_TRUE(KW::SaveFile("settings.dat", Bytes("<settings/>"), 11, KW::PathID_Storage));
    EXPECT_EQ(dir.Read("settings.dat"), "<settings/>");
    // 0600 although no SaveFile_Private flag was passed: saving under the storage path id alone
    // gives this mode.
    EXPECT_EQ(ModeOf(dir / "settings.dat"), 0600u);
    unsigned char* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(KW::LoadFile("settings.dat", data, size, KW::PathID_Storage, false));
    free(data);
}

TEST(Files, CopyFileKeepsBytesAndPermissionBits) {
    TempDir dir;
    // The bytes include a zero and 0xFF, so the copy must be binary.
    dir.Write("from", std::string("\0\xFF\x01", 3));
    chmod((dir / "from").c_str(), 0750);
    ASSERT_TRUE(KW::CopyFile((dir / "to").c_str(), (dir / "from").c_str()));
    EXPECT_EQ(dir.Read("to"), std::string("\0\xFF\x01", 3));
    EXPECT_EQ(ModeOf(dir / "to"), 0750u);
    // A missing source makes the copy fail.
    EXPECT_FALSE(KW::CopyFile((dir / "to2").c_str(), (dir / "missing").c_str()));
}

TEST(Files, FileInformation) {
    TempDir dir;
    dir.Write("f", "12345");
    EXPECT_TRUE(KW::ExistsFile((dir / "f").c_str()));
    EXPECT_FALSE(KW::ExistsFile((dir / "g").c_str()));
    EXPECT_EQ(KW::GetFileSize((dir / "f").c_str()), 5u);
    // A missing file reports size 0, the same as an empty one.
    EXPECT_EQ(KW::GetFileSize((dir / "g").c_str()), 0u);
    EXPECT_GT(KW::GetFileTime((dir / "f").c_str()), 0);
    FILE* f = fopen((dir / "f").c_str(), "rb");
    // The FILE* overload measures an open stream.
    EXPECT_EQ(KW::GetFileSize(f), 5u);
    fclose(f);
}

TEST(Files, ListFiles) {
    TempDir dir;
    dir.Write("one", "1");
    dir.Write("two", "2");
    KW::OwnedArray<KW::TString> list;
    // The stale entry is gone afterwards (count 2), so the list is cleared before being filled.
    list.Add(new KW::TString("stale"));
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), list, true));
    ASSERT_EQ(list.Count(), 2u);
    std::string a = list[0]->c_str(), b = list[1]->c_str();
    // The listing order is not fixed, so the two names are sorted before comparing.
    if (a > b) std::swap(a, b);
    EXPECT_EQ(a, dir / "one");
    EXPECT_EQ(b, dir / "two");
    ASSERT_TRUE(KW::ListFiles((dir.path + "/").c_str(), list, true));
    // A trailing slash on the directory does not produce a doubled separator in the full paths.
    EXPECT_EQ(std::string(list[0]->c_str()).find("//"), std::string::npos);
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), list, false));
    // Without full paths only bare names come back: "one" and "two" are both 3 long.
    EXPECT_EQ(list[0]->Length(), 3);
    EXPECT_FALSE(KW::ListFiles((dir / "missing").c_str(), list, false));
    // A failed listing leaves the list empty rather than keeping the last result.
    EXPECT_EQ(list.Count(), 0u);
}

TEST(Files, FileData) {
    TempDir dir;
    dir.Write("Model.VOX", "vox-bytes");
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, dir.path.c_str());
    // Freed through Release, not delete. The type comes from the upper-case ".VOX" extension.
    KW::FileData* file = new KW::FileData("Model.VOX", KW::PathID_Resources);
    EXPECT_EQ(file->size, 9u);
    EXPECT_EQ(file->available, 9u);
    EXPECT_STREQ(reinterpret_cast<char*>(file->data), "vox-bytes");
    EXPECT_EQ(file->file_type, KW::FileType_VOX);
    EXPECT_EQ(std::string(file->path.c_str()), dir / "Model.VOX");
    file->Release();
    // A missing file gives null data and size 0, but its type is still taken from the name.
    KW::FileData missing("nothing.png", KW::PathID_Resources);
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.size, 0u);
    EXPECT_EQ(missing.file_type, KW::FileType_PNG);
}

}  // namespace
