#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "TempDir.h"
#include "ZipFixture.h"
#include "data/Files.h"
#include "data/Zip.h"

namespace {

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(Zip, ListsEveryEntry) {
    TempDir dir;
    std::string zip = MakeZip(dir, "a.zip", {{"readme.txt", "hello"}, {"gfx/", ""}, {"gfx/logo.png", "png"}});
    KW::OwnedArray<KW::TString> list;
    list.Add(new KW::TString("kept"));
    ASSERT_TRUE(KW::GetZipFileList(Bytes(zip), unsigned(zip.size()), list));
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_STREQ(list[1]->c_str(), "readme.txt");
    EXPECT_STREQ(list[3]->c_str(), "gfx/logo.png");
    EXPECT_FALSE(KW::GetZipFileList(Bytes("not a zip"), 9, list));
    EXPECT_FALSE(KW::GetZipFileList(nullptr, 0, list));
}

TEST(Zip, UnzipSingleFileFindsEntriesIgnoringCase) {
    TempDir dir;
    std::string content(5000, 'z');
    MakeZip(dir, "a.zip", {{"empty.txt", ""}, {"Data/Level.XML", content}});
    std::string path = dir / "a.zip";
    unsigned char* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(KW::UnzipSingleFile(data, size, path.c_str(), "data/level.xml"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), content);
    delete[] data;
    // Found nowhere, or only with size 0: no data, so no success either.
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, path.c_str(), "missing"));
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, path.c_str(), "empty.txt"));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, (dir / "none.zip").c_str(), "x"));
}

TEST(Zip, UnzipToFolderWritesEntriesBelowTheFolder) {
    TempDir dir;
    std::string zip = MakeZip(dir, "a.zip", {{"a.txt", "A"}, {"sub/deeper/b.txt", "BB"}, {"dir/", ""}});
    std::string out = dir / "out";
    ASSERT_TRUE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), out.c_str()));
    EXPECT_EQ(dir.Read("out/a.txt"), "A");
    EXPECT_EQ(dir.Read("out/sub/deeper/b.txt"), "BB");
    ASSERT_TRUE(KW::UnzipToFolder(KW::TString((dir / "a.zip").c_str()), KW::TString((dir / "out2/").c_str())));
    EXPECT_EQ(dir.Read("out2/sub/deeper/b.txt"), "BB");
    EXPECT_FALSE(KW::UnzipToFolder(KW::TString((dir / "none.zip").c_str()), KW::TString(out.c_str())));
}

TEST(Zip, UnsafeEntryNamesAreRefusedAndNothingIsWritten) {
    for (const char* bad : {"../escape.txt", "sub/../../escape.txt", "/tmp/escape.txt", "sub\\..\\escape.txt",
                            "C:escape.txt", ".."}) {
        TempDir dir;
        std::string zip = MakeZip(dir, "bad.zip", {{"first.txt", "1"}, {bad, "evil"}});
        KW::OwnedArray<KW::TString> names;
        ASSERT_TRUE(KW::GetZipFileList(Bytes(zip), unsigned(zip.size()), names));
        ASSERT_EQ(names.Count(), 2u);
        EXPECT_STREQ(names[1]->c_str(), bad);
        EXPECT_FALSE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), (dir / "out/in").c_str())) << bad;
        EXPECT_FALSE(Exists(dir / "out/in/first.txt")) << bad;
        EXPECT_FALSE(Exists(dir / "out/escape.txt")) << bad;
        EXPECT_FALSE(Exists(dir / "escape.txt")) << bad;
    }
    for (const char* good : {"a..b", "..a/b", "x/y/z.txt", "dir/"}) EXPECT_TRUE(KW::IsSafeZipEntryName(good)) << good;
    EXPECT_FALSE(KW::IsSafeZipEntryName(""));
}

TEST(Zip, CorruptedEntryFailsItsCrcCheck) {
    TempDir dir;
    std::string zip = MakeZip(dir, "crc.zip", {{"data.txt", "PAYLOAD-WITH-A-CRC"}}, true);
    size_t at = zip.find("PAYLOAD");
    ASSERT_NE(at, std::string::npos);
    zip[at] = 'X';
    dir.Write("crc.zip", zip);
    unsigned char* data = nullptr;
    unsigned size = 0;
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, (dir / "crc.zip").c_str(), "data.txt"));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), (dir / "out").c_str()));
    EXPECT_FALSE(Exists(dir / "out/data.txt"));
}

TEST(Zip, OversizedEntriesAreRefusedBeforeAllocation) {
    TempDir dir;
    std::string zip = MakeZip(dir, "big.zip", {{"big.bin", "tiny"}}, true);
    // Claim 512 MiB in the central directory.
    size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const char claimed[4] = {0, 0, 0, 0x20};
    memcpy(&zip[central + 24], claimed, 4);
    dir.Write("big.zip", zip);
    unsigned char* data = nullptr;
    unsigned size = 0;
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, (dir / "big.zip").c_str(), "big.bin"));
    EXPECT_FALSE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), (dir / "out").c_str()));
    EXPECT_FALSE(Exists(dir / "out/big.bin"));
}

}  // namespace
