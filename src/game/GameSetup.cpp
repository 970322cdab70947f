// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/GameSetup.h"

#include <cstdlib>

#include "core/GameHooks.h"
#include "core/GameManager.h"
#include "data/Settings.h"
#include "data/TextCrypt.h"
#include "game/Flight.h"
#include "game/Intro.h"
#include "game/LeaderBoardHandler.h"
#include "game/Replay.h"
#include "game/Title.h"

namespace Pipwhirl {

void RegisterStates(KW::GameManager& manager) {
    // The game's protected files (data shipped protected, the score tables)
    // use the game's key.
    KW::TextCrypt::key = KW::ProtectedTextKey();
    // Online, every game the player finishes goes to the score server as
    // its replay, and only the score the server reaches by playing it again
    // counts; no plain scores are sent.
    KW::Leaderboards& boards = manager.GetLeaderboards();
    boards.SetScoresGoWithReplays(true);
    GameReplaySession().finished_game = [&boards](const ReplayGame& game) {
        LeaderBoardHandler::Access().SubmitFinishedGame(boards, game);
    };
    // The first state registered is the one the game starts with; a replay
    // starts in the flight.
    if (GameReplaySession().replaying) manager.RegisterState(new Flight());
    if (!TimedToTitle()) manager.RegisterState(new Intro());
    manager.RegisterState(new Title());
    if (!GameReplaySession().replaying) manager.RegisterState(new Flight());
}

bool TimedToTitle() {
    const char* timed = getenv("PIPWHIRL_TIME_TO_TITLE");
    return timed && timed[0] && !GameReplaySession().replaying;
}

bool ShowsTitle(const KW::GameManager& manager) { return manager.ActiveID() == State_Title; }

void DefaultSettings(KW::Settings& settings) {
    // Windowed by default; the engine's own default would be full screen.
    settings.RegisterValue("fullscreen", "0");
}

void InstallGameHooks() {
    KW::GameHooks hooks;
    hooks.register_states = &RegisterStates;
    KW::InstallGameHooks(hooks);
    KW::Settings::SetGameDefaults(&DefaultSettings);
}

}  // namespace Pipwhirl
