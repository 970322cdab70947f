// SPDX-License-Identifier: GPL-3.0-or-later
// The game as `cmake --install` lays it out: installed into a scratch prefix,
// the tree moved somewhere else, and the installed programs started from an
// unrelated directory. They must find their data through their own place
// alone, and the installed data must hold every file the game names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"
#include "platform/PngRead.h"

namespace fs = std::filesystem;

namespace {

// Installs this build tree under dir/prefix; the path of the prefix, or ""
// after a failure that the test has been told of.
std::string Install(const TempDir& dir) {
    std::string prefix = dir / "prefix";
    ToolRun r = RunProgram({CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.status == 0 ? prefix : "";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of "KEY=" in a desktop entry ("" when absent).
std::string DesktopValue(const std::string& entry, const std::string& key) {
    size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return entry.substr(at, entry.find('\n', at) - at);
}

// The files (not directories) below root, as paths relative to it; hidden
// ones are the repository's and not installed.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            files.insert(fs::relative(e.path(), root).string());
    return files;
}

// The file names of the res.xml items that are in effect on this system,
// from the installed kwtool's reading of the installed res.xml.
std::vector<std::string> ResourceFiles(const std::string& kwtool, const std::string& res_xml) {
    ToolRun r = RunProgram({kwtool, "xml", res_xml});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    size_t line_start = 0;
    for (size_t end; (end = r.out.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
        std::string line = r.out.substr(line_start, end - line_start);
        if (line.find(": start item ") == std::string::npos || line.find(" (off)") != std::string::npos) continue;
        size_t value = line.find(" value=\"");
        if (value == std::string::npos) continue;
        value += 8;
        files.push_back(line.substr(value, line.find('"', value) - value));
    }
    return files;
}

TEST(Install, MovedTreeRunsFromAnywhereWithItsOwnData) {
    TempDir dir;
    std::string installed = Install(dir);
    ASSERT_FALSE(installed.empty());
    // Nothing may point at the directory it was installed to.
    std::string prefix = dir / "moved";
    fs::rename(installed, prefix);
    fs::create_directory(dir / "elsewhere");
    unsetenv("PIPWHIRL_DATA_DIR");
    std::string bin = prefix + "/" INSTALL_BINDIR "/";

    ToolRun paths = RunProgram({bin + "kwtool", "paths"}, dir / "elsewhere");
    EXPECT_EQ(paths.status, 0) << paths.err;
    std::string data = fs::canonical(prefix + "/" INSTALL_DATADIR "/pipwhirl").string() + "/";
    EXPECT_NE(paths.out.find("data\t" + data + "\n"), std::string::npos) << paths.out;

    ToolRun game = RunProgram({prefix + "/" INSTALL_GAMEDIR "/pipwhirl", "--windowed", "--frames", "30", "--screenshot", dir / "shot.png",
                               "--storage", dir / "storage"},
                              dir / "elsewhere");
    EXPECT_EQ(game.status, 0) << game.err;
    EXPECT_EQ(game.err, "");
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(test::ReadPNG(dir / "shot.png", width, height, rgb));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // Without its data the game draws nothing but a black frame.
    size_t lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
    EXPECT_GT(lit, size_t(width) * size_t(height) / 100) << "the installed game showed nothing";

    ToolRun server = RunProgram({prefix + "/" INSTALL_SERVERDIR "/pipwhirl-scoreserver", "--version"}, dir / "elsewhere");
    EXPECT_EQ(server.status, 0) << server.err;
}

TEST(Install, DataDirectoryHoldsEveryFileTheGameNames) {
    TempDir dir;
    std::string prefix = Install(dir);
    ASSERT_FALSE(prefix.empty());
    fs::path data = prefix + "/" INSTALL_DATADIR "/pipwhirl";

    // The whole data directory of the source tree, file for file.
    fs::path source = fs::path(getenv("PIPWHIRL_SOURCE_DIR")) / "assets";
    std::set<std::string> installed = FilesBelow(data);
    for (const std::string& file : FilesBelow(source)) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(installed.count(file)) << "not installed";
        EXPECT_EQ(fs::file_size(data / file), fs::file_size(source / file));
    }

    // Every asset res.xml lists is there (a missing one is silently left out
    // by the game, so nothing else would notice).
    std::vector<std::string> named = ResourceFiles(prefix + "/" INSTALL_BINDIR "/kwtool", data / "res.xml");
    EXPECT_FALSE(named.empty());
    for (const std::string& file : named) EXPECT_TRUE(fs::is_regular_file(data / file)) << file << " is missing";

    // Fonts are redistributed under their licence, which travels with them.
    bool fonts = false, licence = false;
    for (const std::string& file : installed) {
        fonts |= file.rfind("fonts/", 0) == 0 && file.size() > 4 && file.compare(file.size() - 4, 4, ".ttf") == 0;
        licence |= file.rfind("fonts/LICENSE", 0) == 0;
    }
    EXPECT_EQ(fonts, licence) << "fonts without their licence";
}

TEST(Install, DesktopAndManFindTheEntryIconsMetadataAndPages) {
    TempDir dir;
    std::string prefix = Install(dir);
    ASSERT_FALSE(prefix.empty());
    fs::path share = prefix + "/" INSTALL_DATADIR;

    std::string entry = ReadFile(share / "applications" / APP_ID ".desktop");
    ASSERT_FALSE(entry.empty()) << "no desktop entry";
    // The program, given the link the entry handles (pipwhirl://...).
    const std::string exec = DesktopValue(entry, "Exec");
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" INSTALL_GAMEDIR "/" + exec.substr(0, exec.find(' ')))) << "Exec=" << exec;
    EXPECT_EQ(exec.substr(exec.find(' ') + 1), "%u") << "Exec=" << exec;
    EXPECT_EQ(DesktopValue(entry, "MimeType"), "x-scheme-handler/pipwhirl;");
    std::string icon = DesktopValue(entry, "Icon");
    ASSERT_FALSE(icon.empty());
    for (int size : {48, 128, 256}) {
        std::string dir_name = std::to_string(size) + "x" + std::to_string(size);
        fs::path png = share / "icons/hicolor" / dir_name / "apps" / (icon + ".png");
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
        EXPECT_TRUE(test::ReadPNG(png, width, height, rgb)) << png;
        EXPECT_EQ(width, size) << png;
        EXPECT_EQ(height, size) << png;
    }
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps" / (icon + ".svg")));

    for (const char* page : {"man6/pipwhirl.6.gz", "man1/kwtool.1.gz", "man8/pipwhirl-scoreserver.8.gz"})
        EXPECT_TRUE(fs::is_regular_file(share / "man" / page)) << page;
    for (const char* doc : {"copyright", "changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(share / "doc/pipwhirl" / doc)) << doc;

    // The software centre finds the entry through the metadata, and shows
    // this version as the newest release.
    std::string metainfo = ReadFile(share / "metainfo" / APP_ID ".metainfo.xml");
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" APP_ID ".desktop</launchable>"), std::string::npos);
    size_t release = metainfo.find("<release version=\"");
    ASSERT_NE(release, std::string::npos);
    release += 18;
    EXPECT_EQ(metainfo.substr(release, metainfo.find('"', release) - release), PIPWHIRL_VERSION)
        << "add a <release> for this version to the metainfo, newest first";
}

}  // namespace
