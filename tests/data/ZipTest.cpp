// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "ZipFixture.h"
#include "data/Files.h"
#include "data/Zip.h"

namespace {

// Views a string's bytes as the unsigned buffer the Zip functions take.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool Exists(const std::string& path) {
    struct stat st;
    // lstat, so a symbolic link counts as existing even when its target is missing.
    return lstat(path.c_str(), &st) == 0;
}

TEST(Zip, ListsEveryEntry) {
    TempDir dir;
    std::string zip = MakeZip(dir, "a.zip", {{"readme.txt", "hello"}, {"gfx/", ""}, {"gfx/logo.png", "png"}});
    KW::OwnedArray<KW::TString> list;
    // GetZipFileList appends, so with this entry already present the archive names start at index
    // 1 and the count is 1 + 3.
    list.Add(new KW::TString("kept"));
    ASSERT_TRUE(KW::GetZipFileList(Bytes(zip), unsigned(zip.size()), list));
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_STREQ(list[1]->c_str(), "readme.txt");
    EXPECT_STREQ(list[3]->c_str(), "gfx/logo.png");
    // Bytes that are not an archive, or a null buffer, fail.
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
    // The name matches ignoring case; data is a new[] buffer the caller frees.
    ASSERT_TRUE(KW::UnzipSingleFile(data, size, path.c_str(), "data/level.xml"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), content);
    delete[] data;
    // Found nowhere, or only with size 0: no data, so no success either.
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, path.c_str(), "missing"));
    // An entry found with size 0 fails like a missing one and leaves data null.
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, path.c_str(), "empty.txt"));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, (dir / "none.zip").c_str(), "x"));
}

TEST(Zip, UnzipToFolderWritesEntriesBelowTheFolder) {
    TempDir dir;
    std::string zip = MakeZip(dir, "a.zip", {{"a.txt", "A"}, {"sub/deeper/b.txt", "BB"}, {"dir/", ""}});
    std::string out = dir / "out";
    // Missing folders, nested ones included, are created, and directory entries produce no files.
    ASSERT_TRUE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), out.c_str()));
    EXPECT_EQ(dir.Read("out/a.txt"), "A");
    EXPECT_EQ(dir.Read("out/sub/deeper/b.txt"), "BB");
    // The path form accepts an output folder with a trailing slash.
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
        // Nothing is written when any name is refused, not even first.txt, which comes earlier;
        // the nested target lets both out and dir be checked for an escaped file.
        EXPECT_FALSE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), (dir / "out/in").c_str())) << bad;
        EXPECT_FALSE(Exists(dir / "out/in/first.txt")) << bad;
        EXPECT_FALSE(Exists(dir / "out/escape.txt")) << bad;
        EXPECT_FALSE(Exists(dir / "escape.txt")) << bad;
    }
    // Dots inside a component or before other characters are accepted, as is a trailing slash; an
    // empty name is not.
    for (const char* good : {"a..b", "..a/b", "x/y/z.txt", "dir/"}) EXPECT_TRUE(KW::IsSafeZipEntryName(good)) << good;
    EXPECT_FALSE(KW::IsSafeZipEntryName(""));
}

// A symbolic link already inside the target directory, to a directory or a
// file outside it, must not carry an entry out; entries before it still land.
TEST(Zip, PlantedSymbolicLinksDoNotLeadOutOfTheFolder) {
    struct Case {
        const char* link;
        const char* link_target;  // below the outside directory
        const char* entry;
        const char* outside_file;  // must never appear
    };
    const Case cases[] = {
        {"sub", "", "sub/escaped.txt", "escaped.txt"},
        {"sub", "", "sub/./deeper/escaped.txt", "deeper/escaped.txt"},
        {"a/b", "", "a/b/escaped.txt", "escaped.txt"},
        {"note.txt", "note.txt", "note.txt", "note.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TempDir dir;
        std::string outside = dir / "outside";
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        // MakePathForFile creates only the parent folders, so symlink can then place the link
        // itself.
        ASSERT_EQ(KW::MakePathForFile(KW::TString((dir / "out/" + c.link).c_str())), 0);
        ASSERT_EQ(symlink((outside + "/" + c.link_target).c_str(), (dir / "out/" + c.link).c_str()), 0);
        std::string zip = MakeZip(dir, "z.zip", {{"first.txt", "1"}, {c.entry, "evil"}});
        // Unlike a refused name, a link is met only when its entry is written, so first.txt
        // already exists by then.
        EXPECT_FALSE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), (dir / "out").c_str()));
        EXPECT_EQ(dir.Read("out/first.txt"), "1");
        EXPECT_FALSE(Exists(outside + "/" + c.outside_file));
    }
}

TEST(Zip, CorruptedEntryFailsItsCrcCheck) {
    TempDir dir;
    std::string zip = MakeZip(dir, "crc.zip", {{"data.txt", "PAYLOAD-WITH-A-CRC"}}, true);
    // Stored entries keep their bytes as written, so the payload can be found and changed while
    // the recorded CRC stays as it was.
    size_t at = zip.find("PAYLOAD");
    ASSERT_NE(at, std::string::npos);
    zip[at] = 'X';
    dir.Write("crc.zip", zip);
    unsigned char* data = nullptr;
    unsigned size = 0;
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, (dir / "crc.zip").c_str(), "data.txt"));
    EXPECT_EQ(data, nullptr);
    // Folder extraction fails as well and leaves no partial file.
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
    // Offset 24 of a central directory header is the uncompressed size, little-endian, so these
    // bytes claim 0x20000000, 512 MiB, while the data stays four bytes.
    memcpy(&zip[central + 24], claimed, 4);
    dir.Write("big.zip", zip);
    unsigned char* data = nullptr;
    unsigned size = 0;
    // The claimed size alone makes both calls fail.
    EXPECT_FALSE(KW::UnzipSingleFile(data, size, (dir / "big.zip").c_str(), "big.bin"));
    EXPECT_FALSE(KW::UnzipToFolder(Bytes(zip), unsigned(zip.size()), (dir / "out").c_str()));
    EXPECT_FALSE(Exists(dir / "out/big.bin"));
}

}  // namespace
