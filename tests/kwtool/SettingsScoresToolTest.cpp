// kwtool settings show and kwtool scores show against files the engine wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/TempDir.h"
#include "kwtool/ToolRun.h"

namespace {

TEST(KwtoolSettings, ShowPrintsEverySettingOfTheFileInOrder) {
    TempDir dir;
    dir.Write("settings.dat",
              "<settings><sound value=\"0.5\"/><username value=\"Ann &amp; &quot;Bo&quot;&#9;x&#10;y\\z&#1;\"/>"
              "<modsetting value=\"\"/></settings>");
    ToolRun r = Kwtool({"settings", "show", dir / "settings.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sound\t0.5\nusername\tAnn & \"Bo\"\\tx\\ny\\\\z\\x01\nmodsetting\t\n");
    EXPECT_EQ(r.err, "");
}

TEST(KwtoolSettings, DefaultFileComesFromTheStorageDirectory) {
    TempDir dir;
    dir.Write("settings.dat", "<settings><language value=\"de\"/></settings>");
    setenv("PIPWHIRL_STORAGE_DIR", dir.path.c_str(), 1);
    ToolRun r = Kwtool({"settings", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "language\tde\n");
}

TEST(KwtoolSettings, FailuresExitOneWithOneLine) {
    TempDir dir;
    std::vector<std::vector<std::string>> cases = {
        {"settings"},
        {"settings", "list"},
        {"settings", "show", dir / "missing.dat"},
        {"settings", "show", dir.path},
        {"settings", "show", "a", "b"},
    };
    for (const auto& args : cases) {
        ToolRun r = Kwtool(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
