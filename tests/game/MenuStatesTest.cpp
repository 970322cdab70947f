// SPDX-License-Identifier: GPL-3.0-or-later
// The menu states on the real game manager, without a window and with an
// empty data directory: every layout loads empty (transitions are over at
// once), so the tests play the buttons by writing the click variables a
// layout would write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/GameManager.h"
#include "core/Settings.h"
#include "data/Paths.h"
#include "data/TempDir.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "game/GameOver.h"
#include "game/LeaderBoardHandler.h"
#include "game/Login.h"
#include "game/Options.h"
#include "game/PlayerData.h"
#include "game/Title.h"
#include "game/TryAgain.h"

using namespace Pipwhirl;

namespace {

// A stand-in for the flight: it owns the dialogs the flight opens.
class FlightStandIn : public KW::GameState {
public:
    explicit FlightStandIn(PlayerData* player) : KW::GameState(State_Flight) {
        sub_states.RegisterState(new Options(true));
        sub_states.RegisterState(new GameOver(player));
        sub_states.RegisterState(new TryAgain(player));
    }
    bool Enter() override {
        SetLayout(KW::StateLayout_Main, new KW::Layout(nullptr, nullptr, nullptr));
        return true;
    }
};

class MenuStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, no_data.path.c_str());
        KW::GameManager::Destroy();
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
        settings = manager->GetSettings();
        player = std::make_unique<PlayerData>();
        title = new Title();
        manager->RegisterState(title);
        flight = new FlightStandIn(player.get());
        manager->RegisterState(flight);
    }
    void TearDown() override { KW::GameManager::Destroy(); }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) manager->Update();
    }
    // The dialog shown over a state, after the frames a switch takes.
    KW::GameState* Dialog(KW::GameState* over) { return over->SubStates().Current(); }
    int DialogID(KW::GameState* over) {
        KW::GameState* dialog = over->CurrentOrPendingSubState();
        return dialog ? dialog->ID() : -1;
    }
    void Click(KW::GameState* state, const char* name, const char* value = "1") {
        state->MainLayout()->SetVariableText(name, value);
    }
    std::string Var(KW::GameState* state, const char* name) { return state->MainLayout()->GetVariable(name).c_str(); }
    // Starts at the title with the welcome dialog closed.
    void AtTitle() {
        Frames(2);
        ASSERT_EQ(DialogID(title), State_Welcome);
        Click(Dialog(title), "back_click");
        Frames(3);
        ASSERT_EQ(DialogID(title), -1);
    }
    void InFlight() {
        manager->ChangeToState(State_Flight);
        Frames(3);
        ASSERT_EQ(manager->ActiveID(), State_Flight);
    }

    TempDir no_data;
    KW::GameManager* manager = nullptr;
    KW::Settings* settings = nullptr;
    std::unique_ptr<PlayerData> player;
    Title* title = nullptr;
    FlightStandIn* flight = nullptr;
};

TEST_F(MenuStatesTest, ClickVariablesFollowTheTruthRule) {
    AtTitle();
    struct Case {
        const char* text;
        bool acts;
    } cases[] = {{"1", true}, {"yes", true}, {"Y1", true}, {"TRUE", true}, {"j", true},
                 {"0", false}, {"", false},   {"no", false}, {"false", false}, {"2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Click(title, "achievements_click", c.text);
        Frames(1);
        EXPECT_EQ(DialogID(title), c.acts ? State_Achievements : -1);
        if (c.acts) {
            EXPECT_EQ(Var(title, "achievements_click"), "0") << "an event acts once";
            Frames(2);
            Click(Dialog(title), "back_click");
            Frames(3);
            ASSERT_EQ(DialogID(title), -1);
        }
    }
}

TEST_F(MenuStatesTest, OfTwoButtonsInOneFrameTheFirstActsAndTheOtherWaits) {
    AtTitle();
    Click(title, "hiscore_click");
    Click(title, "options_click");
    Frames(1);
    EXPECT_EQ(DialogID(title), State_Options);
    EXPECT_EQ(Var(title, "hiscore_click"), "1");
    Frames(5);
    EXPECT_EQ(DialogID(title), State_Options) << "waits while the dialog is shown";

    // Two buttons of the options dialog: back comes first.
    KW::GameState* options = Dialog(title);
    Click(options, "fullscreen_click");
    Click(options, "back_click");
    Frames(1);
    EXPECT_EQ(Var(options, "fullscreen_click"), "1");
    Frames(3);
    EXPECT_EQ(DialogID(title), State_Highscores) << "the waiting click acts once the screen is quiet";
}

TEST_F(MenuStatesTest, WelcomeOpensOnTheFirstTitleVisitOfARunOnly) {
    AtTitle();
    InFlight();
    manager->ChangeToState(State_Title);
    Frames(5);
    ASSERT_EQ(manager->ActiveID(), State_Title);
    EXPECT_EQ(DialogID(title), -1);
    EXPECT_TRUE(title->WelcomeShown());
}

TEST_F(MenuStatesTest, QualitySliderMapsToLevels) {
    struct Case {
        float position;
        int level;
    } cases[] = {{0.85f, 3}, {1.2f, 4}, {-0.5f, 0}, {0.1f, 0}, {0.35f, 1}, {1.1f, 4}};
    AtTitle();
    settings->Set("quality", "4");
    Click(title, "options_click");
    Frames(2);
    KW::GameState* options = Dialog(title);
    ASSERT_NE(options, nullptr);
    EXPECT_FLOAT_EQ(float(atof(Var(options, "quality").c_str())), 1.1f) << "level 4 as a slider position";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Click(options, "quality", std::to_string(c.position).c_str());
        Frames(1);
        EXPECT_EQ(atoi(settings->Get("quality").c_str()), c.level);
    }
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(Options::QualityOfSlider(Options::SliderOfQuality(level)), level);
}

TEST_F(MenuStatesTest, PauseMenuLeavesTheDifficultyAndGameOverUsesTheGamesTable) {
    AtTitle();
    settings->Set("difficulty", "2");
    InFlight();
    flight->SubStates().ChangeToState(State_Options);
    Frames(2);
    KW::GameState* pause = Dialog(flight);
    ASSERT_NE(pause, nullptr);
    Click(pause, "difficulty", "0");
    Click(pause, "music", "0.25");
    Frames(2);
    EXPECT_EQ(settings->Get("difficulty"), "2") << "a game keeps its difficulty";
    EXPECT_FLOAT_EQ(float(atof(settings->Get("music").c_str())), 0.25f);
    Click(pause, "back_click");
    Frames(3);

    // A damaged setting (the old code put this score into table -1).
    settings->Set("difficulty", "-1");
    player->score = 9500;
    flight->SubStates().ChangeToState(State_GameOver);
    Frames(2);
    KW::GameState* over = Dialog(flight);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(Var(over, "score"), "9500");
    KW::Leaderboards& boards = manager->GetLeaderboards();
    EXPECT_EQ(boards.GetTableByID(1)->GetEntryByRank(2, true)->score.value, 9500u);
    EXPECT_EQ(boards.GetTableByID(0)->LocalCount(), 10u);
    EXPECT_EQ(boards.GetTableByID(2)->LocalCount(), 10u);
    EXPECT_EQ(boards.TableCount(), LeaderBoardHandler::kTableCount) << "tables registered once";
}

TEST_F(MenuStatesTest, BlackfadeIsClearedOnlyOverTheGame) {
    AtTitle();
    Click(title, "hiscore_click");
    Frames(2);
    ASSERT_EQ(DialogID(title), State_Highscores);
    EXPECT_EQ(Var(Dialog(title), "blackfade"), "");
    EXPECT_EQ(Var(Dialog(title), "name0"), "1.  Marlow");
    EXPECT_EQ(Var(Dialog(title), "score9"), "1000");
    Click(Dialog(title), "back_click");
    Frames(3);

    InFlight();
    flight->SubStates().ChangeToState(State_GameOver);
    Frames(2);
    KW::GameState* over = Dialog(flight);
    Click(over, "hiscores_click");
    Frames(2);
    ASSERT_EQ(DialogID(over), State_Highscores);
    EXPECT_FLOAT_EQ(float(atof(Var(Dialog(over), "blackfade").c_str())), 0.0f);
    EXPECT_EQ(Var(Dialog(over), "blackfade").empty(), false);
}

TEST_F(MenuStatesTest, GameOverPlayAgainRequestsANewGameBehindTheCurtain) {
    AtTitle();
    InFlight();
    flight->SubStates().ChangeToState(State_GameOver);
    Frames(2);
    Click(Dialog(flight), "play_click");
    Frames(1);
    ASSERT_NE(flight->SubStates().Pending(), nullptr);
    EXPECT_EQ(flight->SubStates().Pending()->ID(), State_TryAgain);
    EXPECT_FALSE(player->new_game_requested);
    Frames(4);
    EXPECT_TRUE(player->new_game_requested);
    EXPECT_EQ(DialogID(flight), -1) << "the curtain dialog leaves by itself";
}

TEST_F(MenuStatesTest, NamesTypedIntoTheLoginSurviveAsWritten) {
    AtTitle();
    settings->RegisterValue("username", nullptr);
    for (const char* name : {"-=Pip=-", "$ally", "+1", "%play"}) {
        SCOPED_TRACE(name);
        settings->Set("username", name);
        Click(title, "options_click");
        Frames(2);
        KW::GameState* options = Dialog(title);
        ASSERT_NE(options, nullptr);
        Click(options, "useonlinescores_state", "1");
        Click(options, "useonlinescores_click");
        Frames(3);
        ASSERT_EQ(DialogID(options), State_Login);
        EXPECT_EQ(Var(Dialog(options), "username"), name);
        Frames(3);
        Click(Dialog(options), "back_click");
        Frames(3);
        EXPECT_EQ(settings->Get("username"), name);
        Click(options, "back_click");
        Frames(3);
        ASSERT_EQ(DialogID(title), -1);
    }
    // And in the file.
    ASSERT_TRUE(settings->Save());
    settings->Set("username", "other");
    ASSERT_TRUE(settings->Load());
    EXPECT_EQ(settings->Get("username"), "%play");
}

TEST_F(MenuStatesTest, TurningOnlineScoresOffForgetsTheAddress) {
    AtTitle();
    settings->Set(KW::kOnlineScoreMail, "pip@example.org");
    Click(title, "options_click");
    Frames(2);
    KW::GameState* options = Dialog(title);
    Click(options, "useonlinescores_state", "0");
    Click(options, "useonlinescores_click");
    Frames(1);
    EXPECT_EQ(settings->Get(KW::kOnlineScoreMail), "");
    EXPECT_EQ(settings->Get("useonlinescores"), "0");
    EXPECT_EQ(DialogID(options), -1);
}

}  // namespace

namespace {

TEST_F(MenuStatesTest, LanguageButtonsKeepThePlayersChoiceOverTheDesktops) {
    no_data.Write("locale_en.xml", "<locale><play value=\"Play\"/><back value=\"Back\"/></locale>");
    no_data.Write("locale_de.xml", "<locale><play value=\"Spielen\"/></locale>");
    KW::LocaleManager& texts = KW::LocaleManager::Access();
    // No choice yet: the desktop's language, asked at every refresh.
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    settings->Set("language", "");
    texts.Refresh();
    EXPECT_EQ(texts.Language(), "de");
    EXPECT_EQ(texts.GetByNameDirect("play"), "Spielen");
    EXPECT_EQ(texts.GetByNameDirect("back"), "Back") << "a text the translation lacks reads in English";
    setenv("LC_ALL", "pt_BR.UTF-8", 1);
    texts.Refresh();
    EXPECT_EQ(texts.Language(), "en") << "a desktop language without texts";

    AtTitle();
    Click(title, "options_click");
    Frames(3);
    KW::GameState* options = Dialog(title);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(Var(options, "language"), "en") << "the options show the language in effect";
    Click(options, "language", "de");
    Frames(2);
    EXPECT_EQ(settings->Get("language"), "de");
    EXPECT_EQ(texts.Language(), "de");
    EXPECT_EQ(texts.GetByNameDirect("play"), "Spielen");
    // The choice holds whatever the desktop says later.
    setenv("LC_ALL", "C", 1);
    texts.Refresh();
    EXPECT_EQ(texts.Language(), "de");
    // A language without texts stays English, and the options say so.
    Click(options, "language", "xx");
    Frames(2);
    EXPECT_EQ(texts.Language(), "en");
    EXPECT_EQ(Var(options, "language"), "en");
    unsetenv("LC_ALL");
}

}  // namespace
