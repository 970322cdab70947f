#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "data/Files.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(Files, LoadFileReadsWholeFilesWithTwoZeroBytesBehind) {
    TempDir dir;
    dir.Write("a.txt", std::string("ab\0c", 4));
    for (bool useNew : {false, true}) {
        unsigned char* data = nullptr;
        unsigned size = 0;
        ASSERT_TRUE(KW::LoadFile((dir / "a.txt").c_str(), data, size, KW::PathID_AsIs, useNew));
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 6), std::string("ab\0c\0\0", 6));
        if (useNew) delete[] data;
        else free(data);
    }
    KW::TString text;
    ASSERT_TRUE(KW::LoadFile((dir / "a.txt").c_str(), text, KW::PathID_AsIs));
    EXPECT_EQ(text.Length(), 4);
}

TEST(Files, ReadWholeFileAcceptsEmptyFilesButNoDirectories) {
    TempDir dir;
    dir.Write("empty", "");
    dir.Write("full", std::string("x\0y", 3));
    KW::TString bytes("stale");
    EXPECT_TRUE(KW::ReadWholeFile((dir / "empty").c_str(), bytes));
    EXPECT_EQ(bytes.Length(), 0);
    EXPECT_TRUE(KW::ReadWholeFile((dir / "full").c_str(), bytes));
    EXPECT_EQ(bytes.Length(), 3);
    EXPECT_FALSE(KW::ReadWholeFile(dir.path.c_str(), bytes));
    EXPECT_FALSE(KW::ReadWholeFile(nullptr, bytes));
}

TEST(Files, LoadFileRefusesEmptyMissingAndNonRegularFiles) {
    TempDir dir;
    dir.Write("empty", "");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"empty", "missing", "fifo", ""}) {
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
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), files, false));
    EXPECT_EQ(files.Count(), 1u);
    EXPECT_TRUE(KW::SaveFile(path.c_str(), nullptr, 0, KW::PathID_AsIs));
    EXPECT_EQ(dir.Read("out.bin"), "");
    EXPECT_FALSE(KW::SaveFile((dir / "no/such/dir/f").c_str(), Bytes("x"), 1, KW::PathID_AsIs));
    EXPECT_FALSE(KW::SaveFile(nullptr, Bytes("x"), 1, KW::PathID_AsIs));
}

// A write that fails half way (here: the file size limit) must leave the old
// file as it was and report the failure.
TEST(Files, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir / "scores.dat";
    ASSERT_TRUE(KW::SaveFile(path.c_str(), Bytes("old scores"), 10, KW::PathID_AsIs));
    std::string big(64 * 1024, 'n');
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = KW::SaveFile(path.c_str(), Bytes(big), unsigned(big.size()), KW::PathID_AsIs);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dir.Read("scores.dat"), "old scores");
    KW::OwnedArray<KW::TString> files;
    KW::ListFiles(dir.path.c_str(), files, false);
    EXPECT_EQ(files.Count(), 1u);
}

TEST(Files, PermissionsOnlyChangeOnRequest) {
    TempDir dir;
    std::string elf("\x7F" "ELF\x02\x01\x01", 7);
    ASSERT_TRUE(KW::SaveFile((dir / "looks_like_a_program").c_str(), Bytes(elf), 7, KW::PathID_AsIs));
    EXPECT_EQ(ModeOf(dir / "looks_like_a_program") & 0111, 0u);
    ASSERT_TRUE(KW::SaveFile((dir / "tool").c_str(), Bytes("#!"), 2, KW::PathID_AsIs, KW::SaveFile_Executable));
    EXPECT_NE(ModeOf(dir / "tool") & 0100, 0u);
    ASSERT_TRUE(KW::SaveFile((dir / "mail").c_str(), Bytes("a@b"), 3, KW::PathID_AsIs, KW::SaveFile_Private));
    EXPECT_EQ(ModeOf(dir / "mail"), 0600u);

    dir.Write("shared", "x");
    chmod((dir / "shared").c_str(), 0640);
    ASSERT_TRUE(KW::SaveFile((dir / "shared").c_str(), Bytes("y"), 1, KW::PathID_AsIs));
    EXPECT_EQ(ModeOf(dir / "shared"), 0640u);
}

TEST(Files, PlayerStorageFilesArePrivate) {
    TempDir dir;
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.path.c_str());
    ASSERT_TRUE(KW::SaveFile("settings.dat", Bytes("<settings/>"), 11, KW::PathID_Storage));
    EXPECT_EQ(dir.Read("settings.dat"), "<settings/>");
    EXPECT_EQ(ModeOf(dir / "settings.dat"), 0600u);
    unsigned char* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(KW::LoadFile("settings.dat", data, size, KW::PathID_Storage, false));
    free(data);
}

TEST(Files, CopyFileKeepsBytesAndPermissionBits) {
    TempDir dir;
    dir.Write("from", std::string("\0\xFF\x01", 3));
    chmod((dir / "from").c_str(), 0750);
    ASSERT_TRUE(KW::CopyFile((dir / "to").c_str(), (dir / "from").c_str()));
    EXPECT_EQ(dir.Read("to"), std::string("\0\xFF\x01", 3));
    EXPECT_EQ(ModeOf(dir / "to"), 0750u);
    EXPECT_FALSE(KW::CopyFile((dir / "to2").c_str(), (dir / "missing").c_str()));
}

TEST(Files, FileInformation) {
    TempDir dir;
    dir.Write("f", "12345");
    EXPECT_TRUE(KW::ExistsFile((dir / "f").c_str()));
    EXPECT_FALSE(KW::ExistsFile((dir / "g").c_str()));
    EXPECT_EQ(KW::GetFileSize((dir / "f").c_str()), 5u);
    EXPECT_EQ(KW::GetFileSize((dir / "g").c_str()), 0u);
    EXPECT_GT(KW::GetFileTime((dir / "f").c_str()), 0);
    FILE* f = fopen((dir / "f").c_str(), "rb");
    EXPECT_EQ(KW::GetFileSize(f), 5u);
    fclose(f);
}

TEST(Files, ListFiles) {
    TempDir dir;
    dir.Write("one", "1");
    dir.Write("two", "2");
    KW::OwnedArray<KW::TString> list;
    list.Add(new KW::TString("stale"));
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), list, true));
    ASSERT_EQ(list.Count(), 2u);
    std::string a = list[0]->c_str(), b = list[1]->c_str();
    if (a > b) std::swap(a, b);
    EXPECT_EQ(a, dir / "one");
    EXPECT_EQ(b, dir / "two");
    ASSERT_TRUE(KW::ListFiles((dir.path + "/").c_str(), list, true));
    EXPECT_EQ(std::string(list[0]->c_str()).find("//"), std::string::npos);
    ASSERT_TRUE(KW::ListFiles(dir.path.c_str(), list, false));
    EXPECT_EQ(list[0]->Length(), 3);
    EXPECT_FALSE(KW::ListFiles((dir / "missing").c_str(), list, false));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(Files, FileData) {
    TempDir dir;
    dir.Write("Model.VOX", "vox-bytes");
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, dir.path.c_str());
    KW::FileData* file = new KW::FileData("Model.VOX", KW::PathID_Resources);
    EXPECT_EQ(file->size, 9u);
    EXPECT_EQ(file->available, 9u);
    EXPECT_STREQ(reinterpret_cast<char*>(file->data), "vox-bytes");
    EXPECT_EQ(file->file_type, KW::FileType_VOX);
    EXPECT_EQ(std::string(file->path.c_str()), dir / "Model.VOX");
    file->Release();
    KW::FileData missing("nothing.png", KW::PathID_Resources);
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.size, 0u);
    EXPECT_EQ(missing.file_type, KW::FileType_PNG);
}

}  // namespace
