// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store and settings.dat, in a scratch storage directory.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>

#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"

namespace {

// The hook is installed in SetUp; each Settings built in these tests is expected to carry these
// registrations, with fullscreen at "0" and username empty.
void GameDefaults(KW::Settings& settings) {
    settings.RegisterValue("fullscreen", "0");
    settings.RegisterValue("username", "");
}

// Aims the storage prefix at a scratch directory, so settings.dat is read and written there.
// TearDown clears the defaults hook so that tests run later do not inherit it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KW::Settings::SetGameDefaults(&GameDefaults);
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Storage, dir.path.c_str());
    }
    void TearDown() override { KW::Settings::SetGameDefaults(nullptr); }

    std::string File() const { return dir.Read("settings.dat"); }
    void WriteFile(const std::string& text) const { dir.Write("settings.dat", text); }

    TempDir dir;
};

// An unregistered name reads as empty, and Set on it returns false without creating an entry.
TEST_F(SettingsTest, GameDefaultsWinAndUnknownNamesAreHarmless) {
    KW::Settings settings;
    EXPECT_EQ(settings.Get("fullscreen"), "0");
    EXPECT_EQ(settings.Get("language"), "") << "no choice: the desktop's language";
    EXPECT_EQ(settings.Get("score_service_url"), "");
    EXPECT_EQ(settings.Get("update_service_url"), "");
    EXPECT_EQ(settings.Get("no_such_setting"), "");
    EXPECT_FALSE(settings.Set("no_such_setting", "1"));
    EXPECT_EQ(settings.Get("no_such_setting"), "");
}

// Set returns true only when the stored text actually changes, so repeating "0.5" returns false.
TEST_F(SettingsTest, SoundVolumeTakesEffectOnceAndTypedSettersFormat) {
    KW::Settings settings;
    EXPECT_FLOAT_EQ(settings.SoundVolume(), 1.0f);
    EXPECT_TRUE(settings.Set("sound", "0.5"));
    EXPECT_FLOAT_EQ(settings.SoundVolume(), 0.5f);
    EXPECT_FALSE(settings.Set("sound", "0.5"));
    // The typed setters format their values: a float with six decimals, a bool as "1", signed ints
    // with a sign, and the largest unsigned value printed in full without wrapping.
    EXPECT_TRUE(settings.Set("music", 0.25f));
    EXPECT_EQ(settings.Get("music"), "0.250000");
    EXPECT_FLOAT_EQ(settings.MusicVolume(), 0.25f);
    EXPECT_TRUE(settings.Set("show_fps", true));
    EXPECT_EQ(settings.Get("show_fps"), "1");
    EXPECT_TRUE(settings.Set("display_mode_id", -3));
    EXPECT_EQ(settings.Get("display_mode_id"), "-3");
    EXPECT_TRUE(settings.Set("lastupdatecheck", 4294967295u));
    EXPECT_EQ(settings.Get("lastupdatecheck"), "4294967295");
    // Setting an already-empty value to null counts as no change.
    EXPECT_FALSE(settings.Set("username", nullptr));  // empty already
}

// An empty value attribute, or none at all, restores the registered default; names nobody
// registered are kept with their text.
TEST_F(SettingsTest, LoadRestoresDefaultsForEmptyValuesAndKeepsUnknownSettings) {
    WriteFile("<?xml version=\"1.0\"?><settings><sound value=\"0.3\"/><music value=\"\"/>"
              "<fullscreen/><modsetting value=\"blue\"/></settings>");
    KW::Settings settings;
    settings.Set("music", "0.7");
    ASSERT_TRUE(settings.Load());
    EXPECT_FALSE(settings.NoFileRead());
    EXPECT_EQ(settings.Get("sound"), "0.3");
    EXPECT_FLOAT_EQ(settings.SoundVolume(), 0.3f);
    // music was 0.7 before the load, but the file's empty value resets it to the default "1", not
    // to the earlier value.
    EXPECT_EQ(settings.Get("music"), "1");
    EXPECT_EQ(settings.Get("fullscreen"), "0");
    EXPECT_EQ(settings.Get("modsetting"), "blue");

    // Registered after the load, the setting keeps the loaded value.
    KW::Settings_Value* late = settings.RegisterValue("modsetting", "red");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->value, "blue");

    // A saved file starts with the version 2 header and ends exactly at "</settings>", with
    // nothing after it.
    ASSERT_TRUE(settings.Save());
    EXPECT_NE(File().find("<modsetting value=\"blue\"/>"), std::string::npos) << File();
    EXPECT_EQ(File().rfind("<settings version=\"2\">", 0), 0u);
    EXPECT_EQ(File().substr(File().size() - 11), "</settings>");
}

// Thousands of settings nobody registered (a mod's, a later version's) load
// and save in file order; a name given twice keeps its last value and its
// first place, and registering one afterwards finds the loaded value.
TEST_F(SettingsTest, ManyUnknownSettingsKeepTheirOrderAndLastValue) {
    const int count = 5000;
    std::string file = "<settings>";
    for (int i = 0; i < count; ++i) file += "<mod_" + std::to_string(i) + " value=\"" + std::to_string(i) + "\"/>";
    file += "<mod_17 value=\"again\"/><sound value=\"0.5\"/></settings>";
    WriteFile(file);
    KW::Settings settings;
    // Count is measured before the load so that the check below proves exactly one entry per
    // distinct unknown name. The second mod_17 and the already-registered sound add no entries.
    const uint32_t registered = settings.Count();
    ASSERT_TRUE(settings.Load());
    ASSERT_EQ(settings.Count(), registered + count);
    EXPECT_EQ(settings.Get("mod_17"), "again");
    EXPECT_EQ(settings.Get("mod_4999"), "4999");
    EXPECT_EQ(settings.Get("sound"), "0.5");
    // Unknown settings are appended after the registered ones in file order; index registered+17
    // is still mod_17 even though that name appears again near the end.
    for (int i : {0, 17, 2500, count - 1}) EXPECT_STREQ(settings.ValueAt(registered + uint32_t(i))->name.c_str(),
                                                          ("mod_" + std::to_string(i)).c_str());
    // Registering a name that was loaded returns the existing entry with its loaded value and adds
    // no entry, so the default "default" is ignored.
    EXPECT_EQ(settings.RegisterValue("mod_42", "default")->value, "42");
    EXPECT_EQ(settings.Count(), registered + count);
}

// The file breaks off inside the music value; sound, which comes before the break, is applied, and
// music keeps its default "1".
TEST_F(SettingsTest, MalformedFileIsReadAsFarAsItGoes) {
    WriteFile("<settings><sound value=\"0.2\"/><music value=\"0.4");
    KW::Settings settings;
    settings.Load();
    EXPECT_EQ(settings.Get("sound"), "0.2");
    EXPECT_EQ(settings.Get("music"), "1");
}

TEST_F(SettingsTest, ValuesWithMarkupRoundTripAndCannotInjectSettings) {
    // Contains a quote that closes the attribute, a complete fake element, an ampersand, angle
    // brackets, a tab, a newline and a control byte.
    const char* hostile = "x\"/><fullscreen value=\"1\"/><y a='b' & c<d>\te\nf\x01";
    {
        KW::Settings settings;
        settings.Load();
        ASSERT_TRUE(settings.Set("username", hostile));
        ASSERT_TRUE(settings.Save());
    }
    std::string file = File();
    // Escaping on save means the fake element never appears as markup, and the newline is encoded,
    // so the file stays on one line.
    EXPECT_EQ(file.find("<fullscreen value=\"1\""), std::string::npos) << file;
    EXPECT_EQ(file.find('\n'), std::string::npos) << "one line";
    KW::Settings settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.Get("username"), hostile);
    EXPECT_EQ(settings.Get("fullscreen"), "0");
}

TEST_F(SettingsTest, OldUnescapedFilesStillRead) {
    // Entities such as &amp; are decoded on load.
    WriteFile("<settings><username value=\"Ann &amp; Bo\"/><language value=\"en\"/></settings>");
    KW::Settings settings;
    settings.Load();
    EXPECT_EQ(settings.Get("username"), "Ann & Bo");
}

TEST_F(SettingsTest, SavedFileIsPrivateEvenWhenTheOldOneWasNot) {
    WriteFile("<settings/>");
    // The old file is made readable by others first, to show that Save sets mode 0600 regardless
    // of the old file's mode.
    chmod((dir / "settings.dat").c_str(), 0644);
    KW::Settings settings;
    settings.Load();
    settings.Set("username", "Ann");
    ASSERT_TRUE(settings.Save());
    struct stat st;
    ASSERT_EQ(stat((dir / "settings.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Both a missing file and an empty one make Load return false and set NoFileRead without blocking
// saves; Save then writes a file with the defaults, such as sound "1".
TEST_F(SettingsTest, MissingOrEmptyFileKeepsDefaultsAndIsCreatedOnSave) {
    for (bool empty : {false, true}) {
        if (empty) WriteFile("");
        else ::remove((dir / "settings.dat").c_str());
        KW::Settings settings;
        EXPECT_FALSE(settings.Load());
        EXPECT_TRUE(settings.NoFileRead());
        EXPECT_FALSE(settings.SaveBlocked());
        EXPECT_TRUE(settings.Save());
        EXPECT_NE(File().find("<sound value=\"1\"/>"), std::string::npos);
    }
}

// A settings.dat that exists but cannot be read makes Load set SaveBlocked, and Save then refuses,
// so the directory's contents survive.
TEST_F(SettingsTest, ExistingFileThatCannotBeReadIsNeverOverwritten) {
    // A directory in its place cannot be read by anyone, root included.
    ASSERT_EQ(mkdir((dir / "settings.dat").c_str(), 0700), 0);
    dir.Write("settings.dat/keep", "x");
    KW::Settings settings;
    EXPECT_FALSE(settings.Load());
    EXPECT_TRUE(settings.SaveBlocked());
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(dir.Read("settings.dat/keep"), "x");

    // Once the file can be read again, saving works again.
    ::remove((dir / "settings.dat/keep").c_str());
    ::rmdir((dir / "settings.dat").c_str());
    WriteFile("<settings><sound value=\"0.1\"/></settings>");
    // A later successful Load clears the block.
    EXPECT_TRUE(settings.Load());
    EXPECT_FALSE(settings.SaveBlocked());
    EXPECT_TRUE(settings.Save());
}

// One to fifteen characters are accepted: sixteen is rejected, as are empty text, null,
// separators, dots, spaces and non-ASCII bytes. Letters joined by '-' or '_' pass.
TEST(LanguageCode, OnlyShortPlainCodesAreAccepted) {
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"en", true},           {"pt-BR", true},        {"de_AT", true},        {"abcdefghijklmno", true},
        {"abcdefghijklmnop", false}, {"", false},        {nullptr, false},       {"../x", false},
        {"de/../../x", false},  {"e n", false},         {"fr.xml", false},      {"d\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KW::IsLanguageCode(c.text), c.ok) << (c.text ? c.text : "(null)");
}

// A group of two values kept inside one setting.
class Highlights : public KW::AdditionalSettingsInfo {
public:
    // The group registers its own two values and is stored in the owner under the single name
    // "highlights".
    explicit Highlights(KW::Settings& owner) : AdditionalSettingsInfo(owner, "highlights") {
        RegisterValue("colour", "");
        RegisterValue("count", "0");
    }
    std::string colour;
    int count = 0;

protected:
    // true copies the fields into the group's values; false reads them back. atoi turns a
    // non-numeric count into 0.
    void StoreSettings(bool toSettings) override {
        if (toSettings) {
            Set("colour", colour.c_str());
            Set("count", count);
        } else {
            colour = Get("colour").c_str();
            count = atoi(Get("count").c_str());
        }
    }
};

// ToSettings encodes the whole group into one owner setting, where the field names are not
// readable. FromSettings restores even '&' and quotes, and a damaged or empty string is rejected
// by SetFromString.
TEST_F(SettingsTest, SettingsGroupTravelsAsOneProtectedSetting) {
    KW::Settings owner;
    {
        Highlights group(owner);
        group.colour = "red & \"blue\"";
        group.count = 7;
        group.ToSettings();
    }
    const KW::TString& stored = owner.Get("highlights");
    ASSERT_FALSE(stored.Empty());
    EXPECT_EQ(std::string(stored.c_str()).find("colour"), std::string::npos) << "not in clear";
    EXPECT_EQ(owner.Get("sound"), "1") << "the owner keeps its own settings";

    Highlights again(owner);
    again.FromSettings();
    EXPECT_EQ(again.colour, "red & \"blue\"");
    EXPECT_EQ(again.count, 7);
    // The group holds only its own settings.
    EXPECT_EQ(again.Get("sound"), "");

    Highlights damaged(owner);
    KW::TString broken(stored);
    // The middle character is swapped to 'A', or to 'B' if it already was 'A', so the text is
    // always changed.
    broken[broken.Length() / 2] = broken[broken.Length() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(damaged.SetFromString(broken));
    EXPECT_FALSE(damaged.SetFromString(KW::TString()));
}

// The language setting holds the player's choice only (empty: the texts
// follow the desktop). Files from before the choice existed hold a language
// the game wrote by itself at its first start, which is forgotten.
TEST_F(SettingsTest, LanguageKeepsOnlyAChoice) {
    // A language is kept only from files with version="2"; files with no version or version 1 lose
    // it, and an empty value stays empty.
    struct Case {
        const char* file;  // null: no settings.dat
        const char* stored;
    } cases[] = {
        {nullptr, ""},
        {"<settings><language value=\"de\"/></settings>", ""},
        {"<settings version=\"1\"><language value=\"de\"/></settings>", ""},
        {"<settings version=\"2\"><language value=\"de\"/></settings>", "de"},
        {"<settings version=\"2\"><language value=\"\"/></settings>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // The old file is removed before each case so that the no-file case really starts without
        // one.
        unlink((dir / "settings.dat").c_str());
        if (c.file) WriteFile(c.file);
        KW::Settings settings;
        settings.Load();
        EXPECT_EQ(settings.Get("language"), c.stored);
    }

    // A choice is saved as one: it survives the next load.
    {
        KW::Settings settings;
        settings.Load();
        settings.Set("language", "de");
        ASSERT_TRUE(settings.Save());
    }
    KW::Settings settings;
    settings.Load();
    EXPECT_EQ(settings.Get("language"), "de") << File();
}

// Muting makes both volumes read 0 while sound keeps "0.5". The mute flag is saved, and unmuting
// after a reload brings back 0.5 and music's default of 1.
TEST_F(SettingsTest, MuteSilencesBothVolumesAndKeepsThem) {
    {
        KW::Settings settings;
        settings.Set("sound", "0.5");
        settings.ToggleMute();
        EXPECT_TRUE(settings.IsMuted());
        EXPECT_EQ(settings.Get("mute"), "1");
        EXPECT_FLOAT_EQ(settings.SoundVolume(), 0.0f);
        EXPECT_FLOAT_EQ(settings.MusicVolume(), 0.0f);
        EXPECT_EQ(settings.Get("sound"), "0.5") << "the volume itself is kept";
        ASSERT_TRUE(settings.Save());
    }
    KW::Settings settings;
    settings.Load();
    EXPECT_TRUE(settings.IsMuted()) << File();
    EXPECT_FLOAT_EQ(settings.SoundVolume(), 0.0f);
    settings.ToggleMute();
    EXPECT_FLOAT_EQ(settings.SoundVolume(), 0.5f);
    EXPECT_FLOAT_EQ(settings.MusicVolume(), 1.0f);
}

// What reacts to a setting listens: every value is applied after a load,
// a change is applied and then reported as a change, an unchanged value is
// neither.
TEST_F(SettingsTest, ListenersHearLoadsAndRealChangesOnly) {
    struct Journal : KW::SettingsListener {
        void ApplySetting(const KW::Settings_Value& v) override { lines.push_back("apply " + std::string(v.name.c_str())); }
        void SettingChanged(const KW::Settings_Value& v) override { lines.push_back("changed " + std::string(v.name.c_str())); }
        std::vector<std::string> lines;
    } journal;
    WriteFile("<settings version=\"2\"><sound value=\"0.25\"/></settings>");
    KW::Settings settings;
    settings.AddListener(&journal);
    // Adding the same listener twice has no effect: the load produces exactly one apply line per
    // setting, Count() in all.
    settings.AddListener(&journal);  // once is enough
    settings.Load();
    EXPECT_EQ(journal.lines.size(), settings.Count());
    journal.lines.clear();
    // An unchanged value and an unknown name notify nobody.
    settings.Set("sound", "0.25");
    settings.Set("no_such_setting", "1");
    EXPECT_TRUE(journal.lines.empty());
    settings.Set("music", "0.5");
    // A real change is applied first and then reported as changed.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"apply music", "changed music"}));
    settings.RemoveListener(&journal);
    // After RemoveListener, changes add nothing to the journal.
    settings.Set("music", "0.75");
    EXPECT_EQ(journal.lines.size(), 2u);
}

}  // namespace

namespace {

// Uses the shared Access() instance; the reader's condition "show_fps" is expected to be true with
// the value "yes" and false with "0".
TEST(SettingsConditions, ShowFpsSectionFollowsTheSetting) {
    KW::Settings& settings = KW::Settings::Access();
    KW::SimpleXML reader;
    settings.Set("show_fps", "yes");
    EXPECT_TRUE(reader.EvaluateCondition(KW::TString("show_fps")));
    settings.Set("show_fps", "0");
    EXPECT_FALSE(reader.EvaluateCondition(KW::TString("show_fps")));
}

}  // namespace
