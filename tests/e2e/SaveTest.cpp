// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing a player earned is lost: the real game, played through with real
// X input, is killed, loses its display, meets a second copy of itself or
// the player's attention, and what it saved is read with kwtool.
#include "GameTest.h"

#include <algorithm>

// Last: Xlib's macros (None, Status, ...) must not reach other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The panel that says the flight waits for a tap (the menus' cream, low in
// the middle), its edges clear of the text in it.
bool TapPanel(const Shot& s) { return Cream(s, 250, 545) && Cream(s, 774, 545); }

class SaveTest : public GameTest {
protected:
    void SetUp() override { Launch(); }
    // Plays one game on the default difficulty: one flap starts the flight,
    // then the bird ploughs along the ground, whose landscape is the same
    // every game, picks up points there and bursts when its energy is gone
    // (a few flaps more can carry it over everything worth a point). The
    // flight is left alone until its score is in leaderboards.dat: a
    // screenshot every moment would slow it to a crawl on a busy machine.
    void PlayAGame() {
        Key("Return");
        StartFlying();
        ASSERT_TRUE(Eventually([this] { return OwnEntries(ScoresNow()) == 1; }, 4 * kScreenTimeout)) << ScoresNow();
        WaitFor("game over", GameOver, kFlightTimeout);
    }
    // From a flight that waits for a tap (a new one, or one that was
    // paused) to a flight under way: a tap lost while the flight fades in
    // is given again; the panel goes the moment a tap starts the flight.
    void StartFlying() {
        WaitFor("the flight waiting for a tap", [](const Shot& s) { return Flight(s) && TapPanel(s); });
        Until("the flight under way", [this] { Key("space"); }, [](const Shot& s) { return Flight(s) && !TapPanel(s); });
    }
    // The entries of the player's own in a kwtool score listing ("You" is
    // the name of a score entered without a name).
    static int OwnEntries(const std::string& scores) {
        int n = 0;
        for (size_t at = scores.find("\tYou\n"); at != std::string::npos; at = scores.find("\tYou\n", at + 1)) ++n;
        return n;
    }
    // Takes the input focus away from every window, as a click into
    // another program does.
    static void FocusElsewhere() {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }
    // A top-level window on the screen, other than except, whose name (as
    // UTF-8, which xdotool does not search) is name; "" when there is none.
    static std::string OtherWindowNamed(const char* name, const std::string& except) {
        std::string found;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return found;
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found.empty(); ++i) {
                XWindowAttributes attributes;
                if (std::to_string(children[i]) == except || !XGetWindowAttributes(display, children[i], &attributes) ||
                    attributes.map_state != IsViewable)
                    continue;
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* value = nullptr;
                if (XGetWindowProperty(display, children[i], netName, 0, 256, False, utf8, &type, &format, &items,
                                       &after, &value) == Success &&
                    value) {
                    if (std::string(reinterpret_cast<char*>(value), items) == name) found = std::to_string(children[i]);
                    XFree(value);
                }
            }
            if (children) XFree(children);
        }
        XCloseDisplay(display);
        return found;
    }
    // What the game's window shows, read from the X server: unlike F12 it
    // needs no keyboard focus.
    Shot GrabWindow() {
        Shot shot;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return shot;
        ::Window id = ::Window(strtoul(window.c_str(), nullptr, 10));
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, id, &attributes) && attributes.map_state == IsViewable) {
            XImage* image = XGetImage(display, id, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                      AllPlanes, ZPixmap);
            if (image) {
                shot.width = attributes.width;
                shot.height = attributes.height;
                shot.rgb.resize(size_t(shot.width) * size_t(shot.height) * 3);
                for (int y = 0; y < shot.height; ++y)
                    for (int x = 0; x < shot.width; ++x) {
                        unsigned long pixel = XGetPixel(image, x, y);
                        unsigned char* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                        p[0] = (pixel & image->red_mask) >> 16;
                        p[1] = (pixel & image->green_mask) >> 8;
                        p[2] = pixel & image->blue_mask;
                    }
                XDestroyImage(image);
            }
        }
        XCloseDisplay(display);
        return shot;
    }
};

// The pause menu over the flight: a cream panel (seen beside its rows of
// settings), with the flight's sky at the edges.
bool PauseMenu(const Shot& s) {
    return Cream(s, 150, 410) && Cream(s, 900, 410) && !Cream(s, 60, 384) && !TitleMenu(s);
}

// A finished game is saved as it ends, a setting as it changes: a kill a
// moment later takes nothing of them.
TEST_F(SaveTest, AGameEndedThenKilledKeepsItsScoreCountersAndSettings) {
    ToTitle();
    // A setting changed: M mutes, and settings.dat says so before anything
    // else happens.
    Key("m");
    ASSERT_TRUE(Eventually([this] { return Setting(SettingsNow(), "mute") == "1"; })) << SettingsNow();
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    game = -1;
    EXPECT_EQ(Setting(SettingsNow(), "mute"), "1");

    Launch();
    ToTitle();
    PlayAGame();
    // The games played are counted in the settings, written within a moment.
    ASSERT_TRUE(Eventually([this] { return Setting(SettingsNow(), "played_counter") == "1"; })) << SettingsNow();
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    game = -1;

    const std::string scores = ScoresNow();
    EXPECT_EQ(OwnEntries(scores), 1) << scores;
    // On the default difficulty: in the Normal table, below the ten others.
    const size_t normal = scores.find("table\t1\n"), hard = scores.find("table\t2\n");
    const size_t own = scores.find("\tYou\n");
    EXPECT_TRUE(normal < own && own < hard) << scores;
    const std::string settings = SettingsNow();
    EXPECT_EQ(Setting(settings, "played_counter"), "1") << settings;
    EXPECT_EQ(Setting(settings, "mute"), "1");
    EXPECT_EQ(Setting(settings, "difficulty"), "1");
}

// A player who turns to another window, or whose window leaves the screen,
// comes back to the pause menu and resumes when they want. M mutes there as
// anywhere.
TEST_F(SaveTest, LosingTheFocusPausesTheFlightUntilThePlayerResumes) {
    ToTitle();
    Key("Return");
    StartFlying();

    // Still out of focus, the game shows its pause menu; given the focus
    // back it stays paused: the player resumes.
    FocusElsewhere();
    EXPECT_TRUE(Eventually([this] { return PauseMenu(GrabWindow()); }));
    Xdo({"windowfocus", "--sync", window});
    for (int look = 0; look < 5; ++look) EXPECT_TRUE(PauseMenu(TakeShot()));

    Key("m");
    EXPECT_TRUE(Eventually([this] { return Setting(SettingsNow(), "mute") == "1"; }));
    Until("the flight again", [this] { Key("Escape"); }, Flight);
    StartFlying();

    // Off the screen (minimised) and back.
    Xdo({"windowunmap", "--sync", window});
    Xdo({"windowmap", "--sync", window});
    Xdo({"windowfocus", "--sync", window});
    WaitFor("the pause menu after minimising", PauseMenu);
    Key("m");
    EXPECT_TRUE(Eventually([this] { return Setting(SettingsNow(), "mute") == "0"; }));
}

// The X server closes the game's connection (a killed desktop session, a
// crashed server): the game saves on its way out and ends with status 0.
TEST_F(SaveTest, LostDisplaySavesAndExitsCleanly) {
    ToTitle();
    Key("m");
    TakeShot();
    Xdo({"windowkill", window});
    EXPECT_EQ(WaitForExit(game), 0) << GameLog();
    const std::string log = GameLog();
    EXPECT_NE(log.find("lost the connection to the display"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(Setting(SettingsNow(), "mute"), "1");
    EXPECT_NE(ScoresNow().find("table\t2\n"), std::string::npos) << "the tables were written at the exit";
}

// A second copy on the same storage says so in one line and a dialog and
// quits without writing anything; the first plays on and keeps its own.
TEST_F(SaveTest, SecondCopyOnTheSameStorageSaysSoAndQuits) {
    ToTitle();
    const std::string first = window;
    std::string log = dir.path + "/second.log";
    unsetenv("PIPWHIRL_ALERT_ANSWER");
    pid_t second = Spawn(log);
    ASSERT_GT(second, 0);
    // Its dialog is the one window on the screen named Pipwhirl that is not
    // the game's.
    std::string dialog;
    ASSERT_TRUE(Eventually([&] {
        dialog = OtherWindowNamed("Pipwhirl", first);
        return !dialog.empty();
    }));
    Xdo({"windowfocus", "--sync", dialog});
    Xdo({"key", "Return"});
    EXPECT_EQ(WaitForExit(second), 1);
    std::string said = dir.Read("second.log");
    EXPECT_NE(said.find("another copy of the game is running with the storage directory"), std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    // The first copy goes on: a setting it changes now is kept.
    Xdo({"windowfocus", "--sync", first});
    Key("m");
    EXPECT_TRUE(Eventually([this] { return Setting(SettingsNow(), "mute") == "1"; }));
    kill(game, SIGTERM);
    EXPECT_EQ(WaitForExit(game), 0) << GameLog();
    EXPECT_EQ(Setting(SettingsNow(), "mute"), "1");
}

}  // namespace
