// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "data/Paths.h"

namespace {

// Copies exactly Length() characters from c_str(), so a comparison sees the whole TString even if
// it holds a zero byte.
std::string Str(const KW::TString& t) { return std::string(t.c_str(), size_t(t.Length())); }

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    // A null value unsets the variable for the test's lifetime, so the code under test sees it as
    // absent rather than empty.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        // getenv's pointer may be overwritten by the setenv below, so the old value is copied into
        // old_ before anything changes.
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Puts back exactly the earlier state: a variable that was absent before the test is unset
    // again rather than left with an empty value.
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the caller's pointer is kept, not a copy, so the name must outlive this object; the
    // string literals used here do.
    const char* name_;
    bool had_;
    std::string old_;
};

// Keeps the permission bits plus setuid, setgid and sticky (mask 07777), and returns 0 when stat
// fails, so a missing path can never match 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resources and Data resolve under PIPWHIRL_DATA_DIR, Storage under PIPWHIRL_STORAGE_DIR, and the
// two-level storage directory is created private on the way.
TEST(Paths, EnvironmentOverridesNameTheDirectories) {
    TempDir dir;
    ScopedEnv data("PIPWHIRL_DATA_DIR", (dir / "data").c_str());
    ScopedEnv storage("PIPWHIRL_STORAGE_DIR", (dir / "store/deep").c_str());
    KW::PathBuilder paths;
    EXPECT_EQ(Str(paths.BuildCPath("res.xml", KW::PathID_Resources)), dir / "data/res.xml");
    // The two-name form joins the names with no separator between them: "a" and "b" give "ab".
    EXPECT_EQ(Str(paths.BuildCPath("a", "b", KW::PathID_Data)), dir / "data/ab");
    EXPECT_EQ(Str(paths.BuildCPath("settings.dat", KW::PathID_Storage)), dir / "store/deep/settings.dat");
    EXPECT_EQ(ModeOf(dir / "store/deep"), 0700u);
    EXPECT_EQ(Str(paths.BuildCPath("/abs/x", KW::PathID_AsIs)), "/abs/x");
    // PathID_AsIs passes a name through untouched, and a null name gives an empty string rather
    // than failing.
    EXPECT_EQ(Str(paths.BuildCPath(nullptr, KW::PathID_AsIs)), "");
}

TEST(Paths, PersistentStorageFollowsXdgAndReplacesSpacesOnlyInTheNames) {
    TempDir dir;
    // With the storage override unset, the prefix comes from XDG_DATA_HOME. The space in "my data"
    // is kept, while spaces in the company and application names become underscores.
    ScopedEnv storage("PIPWHIRL_STORAGE_DIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "my data").c_str());
    // The globals are saved and restored by hand; the EXPECTs in between are non-fatal, so the
    // restore always runs before the fallback half, which expects the default names.
    const char* company = KW::company_name;
    const char* application = KW::application_name;
    KW::company_name = "Big Co";
    KW::application_name = "My Game";
    {
        KW::PathBuilder paths;
        EXPECT_EQ(Str(paths.Prefix(KW::PathID_Persistent)), dir / "my data/Big_Co/My_Game/");
        EXPECT_TRUE(IsDir(dir / "my data/Big_Co/My_Game"));
        EXPECT_EQ(ModeOf(dir / "my data/Big_Co"), 0700u);
    }
    KW::company_name = company;
    KW::application_name = application;

    // A relative XDG_DATA_HOME is not used; the prefix falls back to $HOME/.local/share plus the
    // default company and application names.
    ScopedEnv relative("XDG_DATA_HOME", "relative/dir");
    ScopedEnv home("HOME", (dir / "home").c_str());
    KW::PathBuilder fallback;
    EXPECT_EQ(Str(fallback.Prefix(KW::PathID_Storage)), dir / "home/.local/share/Ombrelle/Pipwhirl/");
}

TEST(Paths, TemporaryDirectoryIsPrivateUniqueAndRemoved) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path.c_str());
    std::string first, second;
    {
        // Each builder gets its own fresh directory under TMPDIR, named with the
        // "Ombrelle-Pipwhirl-" prefix and created with mode 0700.
        KW::PathBuilder a, b;
        first = Str(a.Prefix(KW::PathID_Temporary));
        second = Str(b.Prefix(KW::PathID_Temporary2));
        EXPECT_NE(first, second);
        EXPECT_EQ(first.rfind(dir.path + "/Ombrelle-Pipwhirl-", 0), 0u) << first;
        EXPECT_EQ(ModeOf(first), 0700u);
        // Within one builder, Temporary2 and ProgramTemp resolve to the same directory as
        // Temporary.
        EXPECT_EQ(Str(a.Prefix(KW::PathID_Temporary2)), first);
        EXPECT_EQ(Str(a.Prefix(KW::PathID_ProgramTemp)), first);
        // Leaving a file inside shows that cleanup removes directories that are not empty.
        FILE* f = fopen((first + "scratch").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    EXPECT_FALSE(IsDir(first));
    EXPECT_FALSE(IsDir(second));
}

TEST(Paths, ProgramDirectoryAndDataBesideTheExecutable) {
    ScopedEnv data("PIPWHIRL_DATA_DIR", nullptr);
    std::string exe = Str(KW::GetExeFullName());
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "test_data");
    // The directory part keeps its trailing slash, which matches the form Prefix returns.
    std::string dir = exe.substr(0, exe.rfind('/') + 1);
    KW::PathBuilder paths;
    EXPECT_EQ(Str(paths.Prefix(KW::PathID_Program)), dir);
    EXPECT_EQ(Str(paths.Prefix(KW::PathID_Executable)), dir);
    // The build puts a link to the data directory beside every program.
    if (IsDir(dir + "assets")) {
        EXPECT_EQ(Str(paths.Prefix(KW::PathID_Resources)), dir + "assets/");
    }
}

TEST(Paths, Mkpath) {
    TempDir dir;
    // Doubled and trailing slashes are accepted, and a path that already exists returns 0 again.
    EXPECT_EQ(KW::mkpath((dir / "a//b/c/").c_str(), 0755), 0);
    EXPECT_TRUE(IsDir(dir / "a/b/c"));
    EXPECT_EQ(KW::mkpath((dir / "a/b").c_str(), 0755), 0);
    dir.Write("file", "x");
    // errno is cleared first so that the ENOTDIR check can only come from this call, which hits a
    // regular file in the middle of the path.
    errno = 0;
    EXPECT_EQ(KW::mkpath((dir / "file/sub").c_str(), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(KW::mkpath("", 0755), -1);
}

TEST(Paths, MakePathForFile) {
    TempDir dir;
    // Backslashes count as separators too, so "x\\y/file.txt" creates x/y.
    EXPECT_EQ(KW::MakePathForFile(KW::TString((dir / "x\\y/file.txt").c_str())), 0);
    EXPECT_TRUE(IsDir(dir / "x/y"));
    // A bare file name needs no directory, and none may appear in the
    // working directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Running from the scratch directory means any stray directory would be created where the next
    // check looks for it.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(KW::MakePathForFile(KW::TString("settings.dat")), 0);
    EXPECT_FALSE(IsDir(dir / "settings.dat"));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(Paths, FileNameHelpers) {
    // Only the part after the last '/' or '\\' is returned.
    EXPECT_STREQ(KW::GetFileName(KW::TString("a/b\\c.xml")), "c.xml");
    EXPECT_STREQ(KW::GetFileName(KW::TString("c.xml")), "c.xml");
    struct Case {
        const char* path;
        const char* kept;
    } cases[] = {{"dir/sub/file.png", "dir/sub/"}, {"file.png", ""}, {"a\\b", "a\\"}, {"dir/", "dir/"}};
    for (const Case& c : cases) {
        KW::TString path(c.path);
        EXPECT_EQ(KW::RemoveFileName(path), int(strlen(c.kept)));
        EXPECT_EQ(Str(path), c.kept);
    }
}

// Only the last extension counts, and case is ignored. "jpg" and "jpeg" both give JPEG, "m4v"
// gives MP4, and a partial extension or an empty one after the dot gives Unknown.
TEST(Paths, FileTypeFromFileName) {
    struct Case {
        const char* name;
        int type;
    } cases[] = {
        {"logo.PNG", KW::FileType_PNG}, {"photo.jpeg", KW::FileType_JPEG}, {"p.JPG", KW::FileType_JPEG},
        {"README", KW::FileType_Unknown}, {"music.tar.ogg", KW::FileType_OGG}, {"clip.m4v", KW::FileType_MP4},
        {"fx.pfx", KW::FileType_PFX}, {"bird.vox", KW::FileType_VOX}, {"beep.wav", KW::FileType_WAV},
        {"a.pn", KW::FileType_Unknown}, {"a.dds", KW::FileType_DDS}, {"x.", KW::FileType_Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(KW::FileTypeFromFileName(KW::TString(c.name)), c.type) << c.name;
}

}  // namespace
