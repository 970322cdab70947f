// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Options.h"

#include <cmath>
#include <cstdlib>

#include "audio/MusicManager.h"
#include "core/GameManager.h"
#include "data/Settings.h"
#include "game/LeaderBoardHandler.h"
#include "game/Login.h"
#include "game/Welcome.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "online/SocialHook.h"

namespace Pipwhirl {

namespace {
constexpr int kMaxQuality = 4;
// The flight draws the best run of the difficulty beside the bird while
// this is on.
const char* const kGhost = "ghost";
// A slider runs over 0 .. 1 in quarters, one per level, and the arrow keys
// step it from quarter to quarter. A level is shown on its quarter; reading
// a position back adds a tenth, so a knob dragged to just below a quarter
// still counts as that level.
constexpr float kQualityStep = 0.25f;
constexpr float kQualityOffset = 0.1f;
}  // namespace

Options::Options(bool inGame) : MenuState(State_Options, true), in_game(inGame) {
    settings->RegisterValue("difficulty", "1");
    settings->RegisterValue("quality", "4");
    settings->RegisterValue(kGhost, "1");
    sub_states.RegisterState(new Login());
    // The title's options show the welcome again on request.
    if (!in_game) sub_states.RegisterState(new Welcome());
}

int Options::QualityOfSlider(float position) {
    int level = int(std::trunc((position + kQualityOffset) * 4.0f));
    return level < 0 ? 0 : level > kMaxQuality ? kMaxQuality : level;
}

float Options::SliderOfQuality(int quality) { return kQualityStep * float(quality); }

bool Options::Enter() {
    LoadDialogLayouts(in_game ? "layout_options_ingame.xml" : "layout_options.xml");
    SettingsToLayout();
    // The music pauses with the game and plays on where it stopped.
    if (in_game && music_manager) music_manager->Pause();
    return true;
}

void Options::ShowVolumes() {
    shown_muted = settings->IsMuted();
    SetFloat("music", settings->MusicVolume());
    SetFloat("sound", settings->SoundVolume());
}

void Options::Exit() {
    // Back to the flight, not on the way to the title (whose music replaces
    // the flight's).
    if (in_game && music_manager && !game_manager->IsChangePending()) music_manager->Resume();
    MenuState::Exit();
}

void Options::SettingsToLayout() {
    ShowVolumes();
    SetInt("difficulty", atoi(settings->Get("difficulty").c_str()));
    SetFloat("quality", SliderOfQuality(atoi(settings->Get("quality").c_str())));
    SetText("fullscreen_state", settings->Get("fullscreen").c_str());
    SetText("language", KW::LocaleManager::Access().Language().c_str());
    SetInt("ghost_state", settings->GetBool(kGhost) ? 1 : 0);
}

void Options::LayoutToSettings() {
    const float music = float(atof(GetText("music")));
    const float sound = float(atof(GetText("sound")));
    if (settings->IsMuted() != shown_muted) {
        // Muted or unmuted meanwhile (the M key): the sliders follow.
        ShowVolumes();
    } else if (shown_muted) {
        // Muted sliders stand at 0; moving one turns the sound back on at
        // that volume, and the other slider shows its own volume again.
        if (music > 0.0f || sound > 0.0f) {
            settings->Set("mute", false);
            if (music > 0.0f) settings->Set("music", music);
            if (sound > 0.0f) settings->Set("sound", sound);
            ShowVolumes();
        }
    } else {
        settings->Set("music", music);
        settings->Set("sound", sound);
    }
    if (!in_game) settings->Set("difficulty", atoi(GetText("difficulty")));
    settings->Set("quality", QualityOfSlider(float(atof(GetText("quality")))));
    // A language button sets "language" to its code; stored, it becomes the
    // player's choice over the desktop's language (changing it reloads the
    // texts and every layout). The layout then shows the language in effect,
    // which stays English when the chosen one has no texts.
    const KW::TString& shown = KW::LocaleManager::Access().Language();
    const char* picked = GetText("language");
    if (*picked && !(shown == picked) && KW::IsLanguageCode(picked)) settings->Set("language", picked);
    SetText("language", KW::LocaleManager::Access().Language().c_str());
}

void Options::Update() {
    KW::GameState::Update();
    if (!MainLayout()) return;
    SetInt("facebook_state", social_hook && social_hook->IsLoggedIn() ? 1 : 0);
    bool online_wanted = IsEventTrue(GetText("useonlinescores_state"));

    bool acted = false;
    if (EventsAllowed()) {
        acted = true;
        if (TakeEvent("back_click")) {
            Close();
        } else if (TakeEvent("menu_click")) {
            game_manager->ChangeToState(State_Title);
        } else if (TakeEvent("facebook_click")) {
            if (social_hook) social_hook->ToggleLogin();
        } else if (TakeEvent("fullscreen_click")) {
            settings->Set("fullscreen", GetText("fullscreen_state"));
        } else if (TakeEvent("useonlinescores_click")) {
            settings->Set("useonlinescores", online_wanted ? 1 : 0);
            if (online_wanted) {
                sub_states.ChangeToState(State_Login);
            } else {
                settings->Set(KW::kOnlineScoreMail, "");
                LeaderBoardHandler::Access().UpdateLoginStatusBySettings(*settings);
            }
        } else if (TakeEvent("ghost_click")) {
            settings->Set(kGhost, IsEventTrue(GetText("ghost_state")) ? 1 : 0);
        } else if (!in_game && TakeEvent("welcome_click")) {
            sub_states.ChangeToState(State_Welcome);
        } else {
            acted = false;
        }
    }
    if (!acted) LayoutToSettings();

    SetInt("useonlinescores_state", leaderboards && leaderboards->IsConnectedToOnlineService() ? 1 : 0);
    SetText("fullscreen_state", settings->Get("fullscreen").c_str());
    SetInt("ghost_state", settings->GetBool(kGhost) ? 1 : 0);
}

}  // namespace Pipwhirl
