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
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TempDir.h"
#include "foundation/Hash.h"
#include "game/GameOver.h"
#include "game/LeaderBoardHandler.h"
#include "game/Login.h"
#include "game/Options.h"
#include "game/PlayerData.h"
#include "game/Title.h"
#include "game/TryAgain.h"
#include "game/Welcome.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"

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
        // Every test starts as a first start (the welcome greets).
        settings->Defaults();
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
    // A finished game of the score on the difficulty of the setting: the
    // game over dialog, open.
    KW::GameState* GameEnds(uint32_t score) {
        player->score = score;
        flight->SubStates().ChangeToState(State_GameOver);
        Frames(2);
        return Dialog(flight);
    }
    void Leave(KW::GameState* over) {
        Click(over, "back_click");
        Frames(3);
        InFlight();
    }
    void Text(const char* name, const char* text) {
        KW::LocaleManager::Access().Add(KW::GenerateHashFromString(name), KW::TString(text));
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
    EXPECT_FLOAT_EQ(float(atof(Var(options, "quality").c_str())), 1.0f) << "level 4 at the slider's end";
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

// Play again, or Return in the name field of a game that made the table
// (one press: the name typed is kept), starts the next game.
TEST_F(MenuStatesTest, GameOverPlayAgainRequestsANewGameBehindTheCurtain) {
    AtTitle();
    InFlight();
    KW::Leaderboard_Table* normal = manager->GetLeaderboards().GetTableByID(1);
    uint32_t score = 9500;
    for (const char* event : {"play_click", "field_return"}) {
        SCOPED_TRACE(event);
        player->new_game_requested = false;
        KW::GameState* over = GameEnds(score += 100);  // second in the table
        ASSERT_NE(over, nullptr);
        Click(over, "entry_name", event);
        Click(over, event);
        Frames(1);
        ASSERT_NE(flight->SubStates().Pending(), nullptr);
        EXPECT_EQ(flight->SubStates().Pending()->ID(), State_TryAgain);
        EXPECT_STREQ(normal->GetEntryByRank(2, true)->name.c_str(), event) << "the name typed is kept";
        EXPECT_FALSE(player->new_game_requested);
        Frames(4);
        EXPECT_TRUE(player->new_game_requested);
        EXPECT_EQ(DialogID(flight), -1) << "the curtain dialog leaves by itself";
    }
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
    // And in the file, as the exit saves it.
    manager->Exit(false);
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

// The best on the difficulty beside the score, "New best!" when beaten
// (the ten default entries are nobody's best), and the name asked for only
// when the game made the ten rows of the table.
TEST_F(MenuStatesTest, GameOverComparesWithTheBestAndAsksANameForTheTable) {
    AtTitle();
    Text("best_score", "Best: %u");
    InFlight();
    struct Case {
        uint32_t score;
        bool new_best;
        const char* best;
        uint32_t rank;  // of the entry made (0 none); a name is asked for the ten rows shown
    } cases[] = {
        {0, false, "Best: 0", 0},  // no point, no entry
        {500, true, "Best: 500", 11},  {400, false, "Best: 500", 12}, {1200, true, "Best: 1200", 10},
        {9500, true, "Best: 9500", 2}, {1200, false, "Best: 9500", 0},  // the same entry twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        KW::GameState* over = GameEnds(c.score);
        ASSERT_NE(over, nullptr);
        auto* dialog = static_cast<GameOver*>(over);
        EXPECT_EQ(Var(over, "new_best"), c.new_best ? "1" : "0");
        EXPECT_EQ(Var(over, "best"), c.best);
        EXPECT_EQ(dialog->EntryRank(), c.rank);
        EXPECT_EQ(Var(over, "name_prompt"), c.rank >= 1 && c.rank <= 10 ? "1" : "");
        Leave(over);
    }
}

// The name typed at game over renames the entry and is the next game's
// name; blanks alone keep the name, and a name is cut to what a row shows.
TEST_F(MenuStatesTest, TheNameTypedAtGameOverNamesTheEntryAndTheNextGames) {
    AtTitle();
    InFlight();
    KW::Leaderboard_Table* normal = manager->GetLeaderboards().GetTableByID(1);
    KW::GameState* over = GameEnds(9500);
    EXPECT_EQ(Var(over, "entry_name"), "") << "no name yet: the field starts empty";
    EXPECT_EQ(normal->GetEntryByRank(2, true)->name, "You") << "in the table from the start";
    Click(over, "entry_name", "  Zo\xC3\xAB ");
    Frames(1);
    EXPECT_EQ(normal->GetEntryByRank(2, true)->name, "Zo\xC3\xAB");
    EXPECT_EQ(settings->Get("username"), "Zo\xC3\xAB");
    Leave(over);

    over = GameEnds(9600);
    EXPECT_EQ(Var(over, "entry_name"), "Zo\xC3\xAB") << "prefilled with the last name";
    EXPECT_EQ(normal->GetEntryByRank(2, true)->name, "Zo\xC3\xAB");
    Click(over, "entry_name", "   ");
    Frames(1);
    EXPECT_EQ(normal->GetEntryByRank(2, true)->name, "Zo\xC3\xAB") << "blanks keep the name";
    Click(over, "entry_name", "Bartholomew the Third of Kestrel");
    Leave(over);  // leaving keeps what was typed
    EXPECT_EQ(normal->GetEntryByRank(2, true)->name, "Bartholomew the");
    EXPECT_EQ(normal->GetEntryByRank(3, true)->name, "Zo\xC3\xAB");
}

// Opened from game over, the high scores mark the row of the game's entry
// while its table is shown; from the title nothing is marked.
TEST_F(MenuStatesTest, HighScoresMarkTheEntryJustMade) {
    AtTitle();
    InFlight();
    KW::GameState* over = GameEnds(4500);
    Click(over, "hiscores_click");
    Frames(2);
    KW::GameState* table = Dialog(over);
    ASSERT_EQ(DialogID(over), State_Highscores);
    EXPECT_EQ(Var(table, "marked_row"), "6");
    EXPECT_EQ(Var(table, "rank6"), "7.");
    EXPECT_EQ(Var(table, "player6"), "You");
    EXPECT_EQ(Var(table, "rank9"), "10.");
    Click(table, "dif_state", "0");
    Frames(1);
    EXPECT_EQ(Var(table, "marked_row"), "-1") << "another table";
    Click(table, "back_click");
    Frames(3);
    Leave(over);
    manager->ChangeToState(State_Title);
    Frames(3);
    Click(title, "hiscore_click");
    Frames(2);
    EXPECT_EQ(Var(Dialog(title), "marked_row"), "-1");
}

// The welcome greets at the first start and, with "Don't show again" left
// on, never at the next; turned off, it greets again; the options show it
// on request.
TEST_F(MenuStatesTest, WelcomeGreetsOnceUnlessAskedToGreetAgain) {
    AtTitle();
    EXPECT_EQ(settings->Get("show_welcome"), "0");
    EXPECT_FALSE(Welcome::ShowsAtStart(*settings));

    // A new start of the program on the same settings: the exit saves them
    // (after whatever the saver still had queued), the start reads them.
    auto restart = [this] {
        manager->Exit(false);
        KW::GameManager::Destroy();
        manager = &KW::GameManager::Access();
        manager->SetFixedFrameTime(1.0 / 60.0);
        settings = manager->GetSettings();
        title = new Title();
        manager->RegisterState(title);
        flight = new FlightStandIn(player.get());
        manager->RegisterState(flight);
    };
    restart();
    ASSERT_TRUE(settings->Load());
    Frames(4);
    EXPECT_EQ(DialogID(title), -1) << "no greeting at the second start";

    Click(title, "options_click");
    Frames(2);
    KW::GameState* options = Dialog(title);
    Click(options, "welcome_click");
    Frames(2);
    ASSERT_EQ(DialogID(options), State_Welcome);
    KW::GameState* welcome = Dialog(options);
    EXPECT_EQ(Var(welcome, "dont_show_state"), "1");
    Click(welcome, "dont_show_state", "0");
    Click(welcome, "dont_show_click");
    Click(welcome, "back_click");
    Frames(3);
    EXPECT_EQ(settings->Get("show_welcome"), "1");

    restart();
    ASSERT_TRUE(settings->Load());
    Frames(2);
    EXPECT_EQ(DialogID(title), State_Welcome) << "asked to greet again";
    EXPECT_EQ(Var(Dialog(title), "dont_show_state"), "0");
}

// OK in the login dialog says on screen why the login failed and keeps the
// dialog open (the switch stays off); Cancel puts the settings back.
TEST_F(MenuStatesTest, LoginSaysWhatWentWrong) {
    AtTitle();
    for (const char* name : {"login_no_name", "login_bad_mail", "login_no_server", "login_no_answer"}) Text(name, name);
    Click(title, "options_click");
    Frames(2);
    KW::GameState* options = Dialog(title);
    Click(options, "useonlinescores_state", "1");
    Click(options, "useonlinescores_click");
    Frames(3);
    ASSERT_EQ(DialogID(options), State_Login);
    KW::GameState* login = Dialog(options);
    struct Case {
        const char* name;
        const char* mail;
        const char* server;
        const char* error;
    } cases[] = {
        {"", "pip@example.org", "", "login_no_name"},
        {"Pip", "pip at example", "", "login_bad_mail"},
        {"Pip", "pip@example.org", "", "login_no_server"},
        {"Pip", "pip@example.org", "http://127.0.0.1:1/tallyhall.php", "login_no_answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        setenv("PIPWHIRL_SCORE_URL", c.server, 1);
        Click(login, "username", c.name);
        Click(login, "email", c.mail);
        Click(login, "back_click");
        Frames(2);
        EXPECT_EQ(Var(login, "login_error"), c.error);
        EXPECT_EQ(DialogID(options), State_Login) << "still open";
        EXPECT_EQ(Var(options, "useonlinescores_state"), "0");
    }
    unsetenv("PIPWHIRL_SCORE_URL");
    Click(login, "cancel_click");
    Frames(3);
    EXPECT_EQ(DialogID(options), -1);
    EXPECT_EQ(settings->Get("username"), "");
    EXPECT_EQ(settings->Get(KW::kOnlineScoreMail), "");
}

// The ghost switch of the options and the pause menu is the setting "ghost",
// on unless turned off.
TEST_F(MenuStatesTest, GhostSwitchIsTheGhostSetting) {
    AtTitle();
    EXPECT_TRUE(settings->GetBool("ghost"));
    Click(title, "options_click");
    Frames(2);
    KW::GameState* options = Dialog(title);
    EXPECT_EQ(Var(options, "ghost_state"), "1");
    Click(options, "ghost_state", "0");
    Click(options, "ghost_click");
    Frames(1);
    EXPECT_FALSE(settings->GetBool("ghost"));
    Click(options, "back_click");
    Frames(3);
    InFlight();
    flight->SubStates().ChangeToState(State_Options);
    Frames(2);
    EXPECT_EQ(Var(Dialog(flight), "ghost_state"), "0");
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
