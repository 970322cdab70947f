// SPDX-License-Identifier: GPL-3.0-or-later
// The update check without a network: day numbers, the once-a-day rule,
// version.xml, and starting the updater.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "../data/TempDir.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TextCrypt.h"
#include "online/UpdaterInterface.h"
#include "platform/System.h"

using namespace KW;

namespace {

// Resource and executable paths both point at a fresh temporary directory, so version.xml and the
// updater are looked up there.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        PathBuilder::Access().SetPrefix(PathID_Resources, dir.path.c_str());
        PathBuilder::Access().SetPrefix(PathID_Executable, dir.path.c_str());
        unsetenv("PIPWHIRL_UPDATE_URL");
        // The stored last-check day is reset to 0 before and after each test, so no test sees
        // another's date.
        Settings::Access().Set("lastupdatecheck", "0");
    }
    void TearDown() override {
        // Clearing the alert answer keeps later tests from getting an automatic reply.
        unsetenv("PIPWHIRL_ALERT_ANSWER");
        Settings::Access().Set("lastupdatecheck", "0");
    }

    // Writes a script under the updater's file name and marks it executable (0755) so that it can
    // be started.
    void WriteUpdater(const std::string& script) {
        dir.Write("autoup.exe", script);
        chmod((dir / "autoup.exe").c_str(), 0755);
    }

    TempDir dir;
};

TEST_F(UpdaterTest, DayNumberIsTheDescribedFormula) {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // Day of year plus 365 times the years since 1900, less 693500. For current years this is
    // negative as an int32.
    int32_t expected = local.tm_yday + 365 * local.tm_year - 693500;
    EXPECT_EQ(int32_t(UpdaterInterface::GetDateAsUInt()), expected);
    // As a uint32 the same bits are a large number, so "0" must compare below today.
    EXPECT_LT(expected, 0);  // why the comparison must be unsigned
}

TEST_F(UpdaterTest, OncePerDayComparedUnsigned) {
    uint32_t today = UpdaterInterface::GetDateAsUInt();
    struct Case {
        std::string stored;
        bool allowed;
    } cases[] = {
        {"0", true},  // never checked; a signed comparison would never allow it
        {std::to_string(today - 1), true},
        {std::to_string(today), false},
        {std::to_string(int32_t(today)), false},  // written as a negative number
        {std::to_string(today + 1), false},
        {"", true},
    };
    UpdaterInterface updater;
    for (const Case& c : cases) {
        Settings::Access().Set("lastupdatecheck", c.stored.c_str());
        EXPECT_EQ(updater.AllowUpdateCheck(), c.allowed) << c.stored;
    }
}

TEST_F(UpdaterTest, VersionFileForms) {
    UpdaterInterface updater;
    // Without version.xml, reading fails.
    EXPECT_FALSE(updater.ReadVersionInfo());  // no file
    // Tag and attribute names are matched without regard to case, the first ver wins (42, not 5),
    // and unknown tags are ignored.
    dir.Write("version.xml", "<version><name value=\"Pipwhirl\"/><ver VALUE=\"42\"/><VER value=\"5\"/><other value=\"x\"/></version>");
    ASSERT_TRUE(updater.ReadVersionInfo());
    EXPECT_STREQ(updater.Name().c_str(), "Pipwhirl");
    EXPECT_EQ(updater.Version(), 42u);

    TString protectedText = "<version><name value=\"P w\"/><ver value=\"4294967295\"/></version>";
    // A file protected with TextCrypt is read as well. Its version is the largest 32-bit value, so
    // versions are unsigned 32-bit.
    ASSERT_TRUE(TextCrypt::EnCrypt(protectedText, false));
    dir.Write("version.xml", std::string(protectedText.c_str(), size_t(protectedText.Length())));
    ASSERT_TRUE(updater.ReadVersionInfo());
    EXPECT_STREQ(updater.Name().c_str(), "P w");
    EXPECT_EQ(updater.Version(), 4294967295u);

    // Zero, values beyond 32 bits, a sign, an empty name and trailing characters each make the
    // file unreadable.
    for (const char* bad : {"<version><name value=\"P\"/><ver value=\"0\"/></version>",
                            "<version><name value=\"P\"/><ver value=\"4294967296\"/></version>",
                            "<version><name value=\"P\"/><ver value=\"-1\"/></version>",
                            "<version><name value=\"\"/><ver value=\"3\"/></version>",
                            "<version><name value=\"P\"/><ver value=\"3x\"/></version>"}) {
        dir.Write("version.xml", bad);
        EXPECT_FALSE(updater.ReadVersionInfo()) << bad;
    }
    // A protected file whose checksum does not match counts as unreadable.
    std::string damaged(protectedText.c_str(), size_t(protectedText.Length()));
    // Flipping one bit of the protected text breaks its checksum.
    damaged[2] ^= 1;
    dir.Write("version.xml", damaged);
    EXPECT_FALSE(updater.ReadVersionInfo());
}

TEST_F(UpdaterTest, QueryURLEncodesTheName) {
    // XML entities in the value are decoded before the name is percent-encoded into the query.
    dir.Write("version.xml", "<v><name value=\"Pip &amp; Whirl=1\"/><ver value=\"7\"/></v>");
    UpdaterInterface updater;
    ASSERT_TRUE(updater.ReadVersionInfo());
    TString url;
    ASSERT_TRUE(updater.BuildQueryURL("http://u/isuptodate.php", url));
    // The query carries name, ver and sys in that order.
    EXPECT_STREQ(url.c_str(), "http://u/isuptodate.php?name=Pip%20%26%20Whirl%3D1&ver=7&sys=Linux");
    EXPECT_FALSE(updater.BuildQueryURL("", url));
}

TEST_F(UpdaterTest, WithoutUpdaterNoCheckButTheDayIsRecorded) {
    dir.Write("version.xml", "<v><name value=\"P\"/><ver value=\"1\"/></v>");
    UpdaterInterface updater;
    // With no autoup.exe in the directory, the quick check reports up to date and still records
    // today. AllowUpdateCheck then refuses for the rest of the day, and nothing can be triggered.
    EXPECT_FALSE(updater.ExistsUpdater());
    EXPECT_TRUE(updater.IsUpToDateQuick());
    EXPECT_EQ(Settings::Access().Get("lastupdatecheck"), TString(std::to_string(UpdaterInterface::GetDateAsUInt()).c_str()));
    EXPECT_FALSE(updater.AllowUpdateCheck());
    EXPECT_FALSE(updater.TriggerUpdate());
}

TEST_F(UpdaterTest, UpdaterGetsItsArgumentsWithoutAShell) {
    // The name holds quotes and $(...) that a shell would act on. The script writes its argv one
    // item per line to a temporary file and then renames it, so the test never reads half a file.
    dir.Write("version.xml", "<v><name value=\"Pip &quot;whirl&quot; $(touch x)\"/><ver value=\"9\"/></v>");
    std::string out = dir / "args.txt";
    WriteUpdater("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'\nmv '" + out +
                 ".tmp' '" + out + "'\n");
    UpdaterInterface updater;
    ASSERT_TRUE(updater.ExistsUpdater());

    // PIPWHIRL_ALERT_ANSWER answers the confirmation. With "no", TriggerUpdate returns false.
    setenv("PIPWHIRL_ALERT_ANSWER", "no", 1);
    EXPECT_FALSE(updater.TriggerUpdate());

    setenv("PIPWHIRL_ALERT_ANSWER", "yes", 1);
    ASSERT_TRUE(updater.TriggerUpdate());
    std::string args;
    // Waits up to about 5 s (500 polls of 10 ms) for the renamed file.
    for (int i = 0; i < 500 && (args = dir.Read("args.txt")).empty(); ++i) SleepMiliSec(10);
    std::string updaterPath = dir / "autoup.exe";
    // The expected argv is the updater path as $0, the name verbatim, version 9, the game's full
    // executable path, the updater path again, and 1.
    std::string expected = updaterPath + "\nPip \"whirl\" $(touch x)\n9\n" + GetExeFullName().c_str() + "\n" +
                           updaterPath + "\n1\n";
    EXPECT_EQ(args, expected);
}

}  // namespace
