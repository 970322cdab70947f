// SPDX-License-Identifier: GPL-3.0-or-later
// A player's way through the game with a keyboard and a mouse: the real
// program on the test's own X server, driven with real X input events
// (xdotool). What is on screen is read from the game's own screenshots (F12),
// so every step waits for the screen it needs instead of for a time.
#include "GameTest.h"

namespace {

class PlayTest : public GameTest {
protected:
    void SetUp() override { Launch(); }
};

TEST_F(PlayTest, FromTheIntroThroughAGameToTheHighScoresAndOut) {
    // The intro gives way to a key; the title greets once.
    WaitFor("the intro", [](const Shot& s) { return s.Near(20, 20, 79, 179, 255, 60); });
    Key("Return");
    WaitFor("the welcome dialog", Welcome);
    Until("the title menu", [this] { Key("Escape"); }, TitleMenu);

    // Play has the focus: a game flown to its end.
    FlyToGameOver();

    // To the high scores and back, then Esc to the title. "High scores" is
    // clicked: a key may be lost while the dialog fades in, and a second
    // click lands on the table's rows, which take none.
    Until("the high scores", [this] { Click(512, 572); }, Highscores);
    Until("game over again", [this] { Key("Escape"); }, [](const Shot& s) { return GameOver(s) && !Highscores(s); });
    Until("the title menu after the game", [this] { Key("Escape"); }, TitleMenu);

    // Options: the music slider has the focus, Left turns it down a step at
    // a time (a key that arrives while the dialog is still fading in is
    // lost, so there are more than needed: the slider stops at its end).
    // Then the keys alone pick Hard: Down to the sound slider, Down to the
    // difficulty below it, Right twice (the row ends at Hard), Return. The
    // mouse drags the sound slider; Back.
    Until("the options", [this] { Click(137, 656); }, Options);
    for (int step = 0; step < 4; ++step) {
        Key("Left");
        TakeShot();
    }
    for (const char* key : {"Down", "Down", "Right", "Right", "Return"}) {
        Key(key);
        TakeShot();
    }
    // The sound slider dragged with the mouse from its right end to beyond
    // its left end, which turns the sounds off however often it is done; a
    // busy machine may lose a drag, so it is dragged until the knob shows
    // at the left end.
    bool knob_left = false;
    for (int drag = 0; drag < 6 && !knob_left; ++drag) {
        Xdo({"mousemove", "--window", window, "888", "208"});
        Xdo({"mousedown", "1"});
        TakeShot();
        for (const char* x : {"700", "520", "470"}) {
            Xdo({"mousemove", "--window", window, x, "208"});
            TakeShot();
        }
        Xdo({"mouseup", "1"});
        knob_left = Gold(TakeShot(), 516, 212);
    }
    EXPECT_TRUE(knob_left) << "the sound slider's knob never reached its left end";
    Until("the title menu after the options", [this] { Click(686, 640); }, TitleMenu);

    // Quit, and the game ends by itself.
    Click(887, 656);
    int status = -1;
    for (double start = Now(); Now() - start < kScreenTimeout; Pause(0.05))
        if (waitpid(game, &status, WNOHANG) == game) {
            game = -1;
            break;
        }
    ASSERT_EQ(game, -1) << "the game did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Every screen recognised on the way (intro, welcome, title, flight, game
    // over, high scores, options) is a full picture, not a fill.
    EXPECT_GE(screens.size(), 9u);
    for (const Shot& shot : screens) EXPECT_GT(shot.Colours(), 40u) << shot.path << " looks blank";

    ToolRun settings = Kwtool({"settings", "show", storage + "/settings.dat"});
    ASSERT_EQ(settings.status, 0) << settings.err;
    std::string text = "\n" + settings.out;
    EXPECT_EQ(Setting(text, "difficulty"), "2");
    // Turned down from full volume by a step or more (keys lost to the fade
    // are steps not taken), and kept.
    const double music = atof(Setting(text, "music").c_str());
    EXPECT_LT(music, 0.96);
    EXPECT_GE(music, 0.0);
    EXPECT_EQ(atof(Setting(text, "sound").c_str()), 0.0) << Setting(text, "sound");
    EXPECT_GE(atoi(Setting(text, "played_counter").c_str()), 1);

    // The three tables were saved with their ten best; a game that beat the
    // last of them (played on the default difficulty) is in the Normal one.
    ToolRun scores = Kwtool({"scores", "show", storage + "/leaderboards.dat"});
    ASSERT_EQ(scores.status, 0) << scores.err;
    for (const char* table : {"table\t0\n", "table\t1\n", "table\t2\n"})
        EXPECT_NE(scores.out.find(table), std::string::npos) << table;
    EXPECT_NE(scores.out.find("\n10\t"), std::string::npos) << scores.out;
}

}  // namespace
