// SPDX-License-Identifier: GPL-3.0-or-later
// The flight state (Flight.h) as its layout and floating numbers show it:
// the layout variables it writes and reads (score, energy, the tap to
// continue, the achievement reminders, the frame rate) and the numbers that
// float up from pickups.
#include <cstdio>

#include "audio/MusicManager.h"
#include "core/GameManager.h"
#include "foundation/Hash.h"
#include "game/Flight.h"
#include "game/ParallaxBackground.h"
#include "game/PlayerData.h"
#include "layout/Layout.h"
#include "layout/Locale.h"
#include "layout/LocaleManager.h"
#include "online/Leaderboards.h"
#include "render/FloatingTexts.h"

namespace Pipwhirl {

using KW::HashConst;

namespace {

// Layout variables are looked up by the hash of their name, computed at compile time here, so each
// key only reaches a variable whose name hashes to the same value.
constexpr uint32_t kVarScore = HashConst("score");
constexpr uint32_t kVarEnergy = HashConst("energy");
constexpr uint32_t kVarFps = HashConst("fps");
constexpr uint32_t kVarTapInfo = HashConst("tapinfo");
constexpr uint32_t kVarScoreLerp = HashConst("score_lerp");
constexpr uint32_t kVarScoreInt = HashConst("score_int");
constexpr uint32_t kVarEnergyLerp = HashConst("energy_lerp");
constexpr uint32_t kVarAchiY = HashConst("achi_y");

}  // namespace

void Flight::SetVariable(uint32_t hash, const char* text) {
    // The literal setter: a value the game writes is never evaluated.
    if (KW::Layout* main = MainLayout()) main->SetVariableText(hash, text);
}

// The format must take exactly one double; the float is widened before the call, and any text past
// 47 characters is cut off by snprintf.
void Flight::SetVariableFloat(uint32_t hash, const char* format, float value) {
    char text[48];
    snprintf(text, sizeof text, format, double(value));
    SetVariable(hash, text);
}

// Without a main layout there is nothing to read, so the answer is false.
bool Flight::IsVariableTrue(uint32_t hash) {
    KW::Layout* main = MainLayout();
    return main && KW::Layout::IsTrue(main->GetVariable(hash).c_str());
}

// The score goes out as an unsigned decimal and the energy with %f, so an energy of 0.5 shows as
// "0.500000".
void Flight::ShowStatus(const PlayerData& data) {
    char text[32];
    snprintf(text, sizeof text, "%u", data.score);
    SetVariable(kVarScore, text);
    SetVariableFloat(kVarEnergy, "%f", data.energy);
}

void Flight::Waiting(bool waiting) { SetVariable(kVarTapInfo, waiting ? "1" : "0"); }

// Besides setting the displayed variables to their starting values, this resets the backdrop,
// stops the invincibility music if it was playing and drops every floating text left from the last
// game.
void Flight::NewGame(const PlayerData& data) {
    next_game_seed = 0;
    UpdateAchievementReminders();
    SetVariable(kVarTapInfo, "1");
    SetVariable(kVarScore, "0");
    SetVariable(kVarScoreLerp, "0");
    SetVariable(kVarScoreInt, "0");
    SetVariableFloat(kVarEnergy, "%f", data.energy);
    SetVariableFloat(kVarEnergyLerp, "%f", data.energy);
    if (background) background->Reset();
    if (invincible_music && music_manager) music_manager->Stop(music_invincible, false);
    invincible_music = false;
    if (floating_texts) floating_texts->Clear();
}

void Flight::UpdateAchievementReminders() {
    // Up to three achievements not yet reached are gathered, in the order the leaderboards list
    // them.
    KW::Leaderboard_Achievement* open[3];
    unsigned n = 0;
    if (leaderboards)
        for (uint32_t i = 0; i < leaderboards->AchievementCount() && n < 3; ++i) {
            KW::Leaderboard_Achievement* a = leaderboards->AchievementAt(i);
            if (!a->achieved) open[n++] = a;
        }
    char name[24];
    for (unsigned j = 0; j < n; ++j) {
        // The filled slots are the last n, so with n = 2 the texts go to achi_txt_1 and
        // achi_txt_2, and slot 0 keeps whatever it held.
        snprintf(name, sizeof name, "achi_txt_%u", 3 - n + j);
        const char* text = locale ? locale->GetByNameDirect(open[j]->name.c_str()).c_str() : "";
        if (KW::Layout* main = MainLayout()) main->SetVariableText(name, text);
    }
    // Indexed by n, which is 0 to 3, so each count of open achievements gets its own vertical
    // offset.
    static const char* const kReminderY[4] = {"-20", "-11", "-3", "6"};
    SetVariable(kVarAchiY, kReminderY[n]);
    for (unsigned i = 0; i < 3; ++i) {
        snprintf(name, sizeof name, "achi_visible_%u", i);
        // A slot is visible when i + n >= 3, the same slots the loop above filled; with n = 1 only
        // slot 2 shows.
        if (KW::Layout* main = MainLayout()) main->SetVariableText(name, i + n >= 3 ? "1.0" : "0.0");
    }
}

void Flight::ShowFrameRate() {
    if (headless || !rules) return;
    // Triangles are summed over four worlds: terrain, detail, the bird's first wing frame and its
    // second frame, which is drawn on alternate frames.
    unsigned chunk_triangles = 0, dynamic_triangles = 0;
    KW::VoxelWorld* worlds[] = {&rules->GetLandscape().terrain, &rules->GetLandscape().detail, &rules->BirdWorld(),
                                &bird_frame2};
    for (KW::VoxelWorld* world : worlds) {
        chunk_triangles += world->TrianglesDrawn();
        dynamic_triangles += world->DynamicTrianglesDrawn();
    }
    char text[64];
    // Three lines: frames per second with no decimals, then chunk triangles and dynamic triangles.
    snprintf(text, sizeof text, "%.0f\n%u\n%u", double(game_manager->RenderTimer().FramesPerSecond()),
             chunk_triangles, dynamic_triangles);
    SetVariable(kVarFps, text);
}

// ---------------------------------------------------------------------------
// Floating numbers

void Flight::ShowNumber(const FloatingNumber& how, unsigned value, const KW::Vector3D<float>& at) {
    if (!floating_texts) return;
    const char* format = how.format;
    if (how.locale_name && locale) {
        const char* translated = locale->GetByNameDirect(how.locale_name).c_str();
        // An empty translation falls back to the format given in how.
        if (*translated) format = translated;
    }
    // Formats may come from a translator: only the number conversions are
    // filled in, anything else is printed as it stands.
    KW::FormatLocaleText(text_scratch, format, {(long long)value});
    KW::FloatingText* t = floating_texts->Spawn(text_scratch.c_str(), at);
    // The scale multiplies the one the spawned text already has, and the colour overwrites only
    // its first three components.
    t->scale *= how.scale;
    if (how.colour)
        for (int i = 0; i < 3; ++i) t->colour[i] = how.colour[i];
}

void Flight::AgeTexts(float dt) {
    if (floating_texts) floating_texts->Update(dt);
}

void Flight::ScrollTexts(float dx) {
    // Scrolling moves the texts along x only.
    if (floating_texts) floating_texts->Move({dx, 0.0f, 0.0f});
}

}  // namespace Pipwhirl
