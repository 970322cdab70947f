// SPDX-License-Identifier: GPL-3.0-or-later
// The achievement and score-table handlers against the real score tables,
// player data and game manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/GameManager.h"
#include "core/GameState.h"
#include "data/Settings.h"
#include "foundation/Hash.h"
#include "game/AchievementHandler.h"
#include "game/GameRecords.h"
#include "game/LeaderBoardHandler.h"
#include "game/PlayerData.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "online/SocialHook.h"

using Pipwhirl::AchievementHandler;
using Pipwhirl::LeaderBoardHandler;
using Pipwhirl::PlayerData;

namespace {

// A state with an empty main layout, as every menu state has one.
class LayoutState : public KW::GameState {
public:
    explicit LayoutState(int id) : KW::GameState(id) {}
    bool Enter() override {
        SetLayout(KW::StateLayout_Main, new KW::Layout(nullptr, nullptr, nullptr));
        return true;
    }
};

// Each test rebuilds the whole chain in SetUp, and the order matters. The records take the
// fixture's settings and the manager's leaderboards. The player data takes the records, and the
// achievement handler takes the player. Both handlers register into the manager only after all of
// these exist.
class HandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Destroying the manager before Access keeps states, achievements and tables registered by
        // an earlier test out of this one.
        KW::GameManager::Destroy();
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
        boards = &manager->GetLeaderboards();
        // The records read the fixture's own settings member, so a test can seed values with
        // settings.Set. For example, played_counter 4 followed by two NewGame calls gives
        // games_played 6.
        records = std::make_unique<Pipwhirl::GameRecords>(&settings, boards);
        player = std::make_unique<PlayerData>(records.get());
        achievements = std::make_unique<AchievementHandler>(player.get());
        achievements->RegisterAchievements(*manager);
        scores.RegisterLeaderboards(*manager);
        // Locale text added through Text is cleared here and again in TearDown, so one test's
        // strings never reach the next.
        KW::LocaleManager::Access().Clear();
    }
    void TearDown() override {
        KW::LocaleManager::Access().Clear();
        KW::GameManager::Destroy();
    }

    // The id must already be registered, because the returned achievement is dereferenced without
    // a check.
    bool Achieved(uint32_t id) { return boards->GetAchievementByID(id)->achieved; }
    // Strings are keyed by the hash of their name, the same key the handlers look up. This lets a
    // test choose the exact text an achievement or a hiscore message shows.
    void Text(const char* name, const char* text) {
        KW::LocaleManager::Access().Add(KW::GenerateHashFromString(name), KW::TString(text));
    }

    std::unique_ptr<Pipwhirl::GameRecords> records;
    KW::GameManager* manager = nullptr;
    KW::Leaderboards* boards = nullptr;
    KW::Settings settings;
    std::unique_ptr<PlayerData> player;
    std::unique_ptr<AchievementHandler> achievements;
    LeaderBoardHandler scores;
};

// Id 19 is the last registered achievement. Its name, description key and online id come from the
// same key. Asking Name for kCount, one past the end, yields null.
TEST_F(HandlersTest, AchievementsAreRegisteredWithTheirKeys) {
    ASSERT_EQ(boards->AchievementCount(), AchievementHandler::kCount);
    KW::Leaderboard_Achievement* last = boards->GetAchievementByID(19);
    EXPECT_STREQ(last->name.c_str(), "aid_Get199999999Points");
    EXPECT_STREQ(last->description.c_str(), "aid_desc_Get199999999Points");
    EXPECT_STREQ(last->online_id.c_str(), "aid_Get199999999Points");
    EXPECT_EQ(AchievementHandler::Name(AchievementHandler::kCount), nullptr);
}

TEST_F(HandlersTest, AchievementsAreReachedAboveTheirThresholds) {
    // Played five times before: the sixth game reaches Play5Times.
    settings.Set("played_counter", 4u);
    player->NewGame();
    EXPECT_FALSE(Achieved(0));
    player->NewGame();
    EXPECT_EQ(player->games_played, 6u);
    EXPECT_TRUE(Achieved(0));
    EXPECT_FALSE(Achieved(1));

    // A pointer to a member lets one loop set each counter to one below its threshold and then to
    // the threshold. After each change only that achievement's id is rechecked. For example,
    // coin_chain 49 leaves id 5 unreached and 50 reaches it.
    struct Case {
        const char* what;
        uint32_t PlayerData::*counter;
        uint32_t below, reached, id;
    } cases[] = {
        {"chain 49 / 50", &PlayerData::coin_chain, 49, 50, 5},
        {"coins 99 / 100", &PlayerData::coins, 99, 100, 2},
        {"flowers without a flower 24 / 25", &PlayerData::checkpoints_since_flower, 24, 25, 12},
        {"mushrooms 49 / 50", &PlayerData::mushrooms, 49, 50, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player.get()->*c.counter = c.below;
        boards->CheckAchievementConditions(c.id);
        EXPECT_FALSE(Achieved(c.id));
        player.get()->*c.counter = c.reached;
        boards->CheckAchievementConditions(c.id);
        EXPECT_TRUE(Achieved(c.id));
    }

    // The score cap itself still counts for the last score achievement.
    player->score = PlayerData::kMaxScore - 5;
    player->AddScore(1000, false);
    player->CheckAchievementsPerFrame();
    EXPECT_EQ(player->score, PlayerData::kMaxScore);
    for (uint32_t id = 14; id <= 19; ++id) EXPECT_TRUE(Achieved(id)) << id;
}

// A state switch is requested but not yet run. The message triggered now stays pending, and
// nothing is waiting to be posted. After Update makes state 7 active, the next trigger writes the
// texts into that state's main layout. It also sets showunlock to 0 and leaves the achievement
// waiting for a post.
TEST_F(HandlersTest, UnlockMessageWaitsOutAStateSwitch) {
    manager->RegisterState(new LayoutState(1));
    manager->RegisterState(new LayoutState(7));
    manager->Update();
    Text("aid_Play5Times", "Regular %s");
    Text("aid_desc_Play5Times", "-=Pip=- played six games");
    manager->ChangeToState(7);

    boards->ManuallyTriggerAchievement(0);
    boards->TriggerAchievementMessages();
    EXPECT_EQ(boards->PendingMessageCount(), 1u) << "shown while the title was being left";
    EXPECT_EQ(achievements->WaitingForPost(), nullptr);

    manager->Update();
    ASSERT_EQ(manager->ActiveID(), 7);
    boards->TriggerAchievementMessages();
    EXPECT_EQ(boards->PendingMessageCount(), 0u);
    KW::Layout* layout = manager->Current()->MainLayout();
    // The achievement name is copied as it stands, so "%s" in it is not expanded.
    EXPECT_STREQ(layout->GetVariable("unlockname").c_str(), "Regular %s");
    EXPECT_STREQ(layout->GetVariable("unlockdesc").c_str(), "-=Pip=- played six games");
    EXPECT_FLOAT_EQ(float(atof(layout->GetVariable("showunlock").c_str())), 0.0f);
    EXPECT_EQ(achievements->WaitingForPost(), boards->GetAchievementByID(0));

    KW::SocialHook social_hook;
    // Posting hands the waiting achievement to the social hook and clears it.
    achievements->Post(social_hook);
    EXPECT_EQ(achievements->WaitingForPost(), nullptr);
}

// Two handlers register the same tables and the count stays kTableCount, so registration adds no
// duplicates. Each table starts with ten default entries, with Marlow at rank 1 and 1000 points at
// rank 10.
TEST_F(HandlersTest, TablesAreRegisteredOnceWithTheirDefaults) {
    LeaderBoardHandler second;
    second.RegisterLeaderboards(*manager);  // a second high-score dialog
    scores.RegisterLeaderboards(*manager);
    ASSERT_EQ(boards->TableCount(), LeaderBoardHandler::kTableCount);
    const char* names[] = {"Easy", "Normal", "Hard"};
    const char* online[] = {"PipwhirlEasy", "PipwhirlNormal", "PipwhirlHard"};
    for (uint32_t id = 0; id < LeaderBoardHandler::kTableCount; ++id) {
        SCOPED_TRACE(names[id]);
        KW::Leaderboard_Table* table = boards->GetTableByID(id);
        EXPECT_STREQ(table->name.c_str(), names[id]);
        EXPECT_STREQ(table->online_id.c_str(), online[id]);
        EXPECT_EQ(table->format, KW::Leaderboard_ScoreFormat_Int64);
        EXPECT_EQ(table->name_length_limit, 64u);
        ASSERT_EQ(table->LocalCount(), 10u);
        EXPECT_STREQ(table->GetEntryByRank(1, true)->name.c_str(), "Marlow");
        EXPECT_EQ(table->GetEntryByRank(10, true)->score.value, 1000u);
    }
}

TEST_F(HandlersTest, NewHiscoreGoesIntoTheDifficultysTableAndWaitsForPosting) {
    boards->SetPlayerName("Ada");
    // 8500 ranks third on Hard. Normal keeps its ten defaults untouched.
    scores.CheckAndAddNewHiscore(Pipwhirl::Difficulty_Hard, 8500);
    KW::Leaderboard_Table* hard = boards->GetTableByID(2);
    EXPECT_EQ(scores.WaitingTable(), hard);
    EXPECT_STREQ(hard->GetEntryByRank(3, true)->name.c_str(), "Ada");
    EXPECT_EQ(boards->GetTableByID(1)->LocalCount(), 10u);

    // A difficulty with no table enters nothing and leaves Hard as the waiting table.
    scores.CheckAndAddNewHiscore(static_cast<Pipwhirl::DifficultyLevel>(-1), 99999);
    EXPECT_EQ(scores.WaitingTable(), hard) << "no table -1: nothing entered";

    // The translator's text is a format for the score only.
    Text("fb_hiscore_text", "%s made %u points %n %x");
    KW::TString text;
    LeaderBoardHandler::BuildHiscoreText(text, scores.WaitingScore());
    EXPECT_STREQ(text.c_str(), "%s made 8500 points %n %x");
    KW::SocialHook social_hook;
    scores.Post(social_hook);
    EXPECT_EQ(scores.WaitingTable(), nullptr);
}

// The game over dialog learns the rank of the entry a game made, compares
// with the best the players made (the defaults are nobody's), and renames
// the entry when a name is typed.
TEST_F(HandlersTest, NewEntriesHaveARankABestAndANewName) {
    boards->SetPlayerName("Ada");
    EXPECT_EQ(scores.BestOwnScore(Pipwhirl::Difficulty_Hard), 0u);
    // The return value is the rank of the new entry, and 0 means the same name and score is
    // already there. Score 3 falls below the ten defaults and Ada's entry, eleven entries in all,
    // so it ranks 12. BestOwnScore ignores the defaults and starts at 0.
    EXPECT_EQ(scores.CheckAndAddNewHiscore(Pipwhirl::Difficulty_Hard, 8500), 3u);
    EXPECT_EQ(scores.BestOwnScore(Pipwhirl::Difficulty_Hard), 8500u);
    EXPECT_EQ(scores.CheckAndAddNewHiscore(Pipwhirl::Difficulty_Hard, 8500), 0u) << "the same entry again";
    EXPECT_EQ(scores.CheckAndAddNewHiscore(Pipwhirl::Difficulty_Hard, 3), 12u) << "below the ten shown";
    EXPECT_EQ(scores.BestOwnScore(Pipwhirl::Difficulty_Hard), 8500u);
    EXPECT_EQ(scores.BestOwnScore(Pipwhirl::Difficulty_Normal), 0u);

    // The hash follows the new name, so the file keeps the entry.
    KW::Leaderboard_Table* hard = boards->GetTableByID(2);
    // Clearing the flag first shows that the rename itself marks the tables as modified.
    boards->SetModified(false);
    // The new name is cut to sixteen characters, with ë counting as one character though it is two
    // bytes. The hash is recomputed from the cut name and 8500. A rank with no entry, such as 40,
    // fails.
    ASSERT_TRUE(scores.RenameEntry(Pipwhirl::Difficulty_Hard, 3, "Zo\xC3\xAB the very long-winded flyer"));
    const KW::Leaderboard_TableEntry* renamed = hard->GetEntryByRank(3, true);
    EXPECT_STREQ(renamed->name.c_str(), "Zo\xC3\xAB the very lon") << "cut to the characters a row shows";
    EXPECT_EQ(renamed->hash, KW::Leaderboard_TableEntry::ComputeHash(renamed->name.c_str(), 8500));
    EXPECT_TRUE(boards->IsModified());
    EXPECT_FALSE(scores.RenameEntry(Pipwhirl::Difficulty_Hard, 40, "Nobody"));
}

TEST_F(HandlersTest, NameWithoutMailLogsOut) {
    // Loading an online id and a player name leaves the boards logged in.
    KW::LeaderboardsXML(*boards).LoadFromString(
        KW::TString("<leaderboard><online_id value=\"pip@example.org\"/><player value=\"Pip\"/></leaderboard>"));
    ASSERT_TRUE(scores.IsLoggedIn());
    settings.Set("username", "Pip");
    settings.Set(KW::kOnlineScoreMail, "");
    // With a username but an empty mail setting, the update logs out and clears the online mail.
    // The player name stays Pip.
    scores.UpdateLoginStatusBySettings(settings);
    EXPECT_FALSE(scores.IsLoggedIn());
    EXPECT_TRUE(boards->GetOnlineMail().Empty());
    EXPECT_STREQ(boards->GetPlayerName().c_str(), "Pip");
}

}  // namespace
