// SPDX-License-Identifier: GPL-3.0-or-later
// KW::GameManager: the top of the engine.
//
// The single game manager owns or reaches every engine service (states,
// settings, resources, locale, score tables, tutorials, input, sound and
// music), runs one frame of logic and one frame of drawing when the frame
// loop asks, puts everything to sleep when the GL context goes away and
// wakes it over the following frames. It is the top-level state registry
// itself.
//
// What the player earns is saved as it happens, never on the frame: a
// changed setting or a finished game goes to the save writer's thread within
// a quarter of a second, so a crash, a kill or a lost display costs at most
// the game in progress. Exit writes everything once more and waits for it.
#pragma once

#include <cstdint>

#include "core/AnimationTimer.h"
#include "core/GameState.h"
#include "core/SaveWriter.h"
#include "data/Settings.h"
#include "foundation/Vector.h"
#include "input/Input.h"
#include "online/Leaderboards.h"

namespace KW {

class SocialHook;
class Layout;
class LocaleManager;
class MusicManager;
class Resource;
class Resources;
class SoundManager;
class Tutorials;

// Names of the five window-geometry settings, in this order.
extern const char* const kWindowPosSettings[5];

// The shortest time between two writes of one file while playing (seconds):
// a slider dragged through many values is written a few times a second.
constexpr float kSaveInterval = 0.25f;
// How long a notice stays on screen, the last second fading (seconds).
constexpr float kNoticeSeconds = 6.0f;

class GameManager : public StateStack, private SettingsListener {
public:
    // The single instance, created on the first call.
    static GameManager& Access();
    // Deletes the instance (the program does so before it returns, while the
    // other singletons still live; tests do so between cases).
    static void Destroy();
    static bool Exists();

    // --- Frame
    void Update();
    void Render();

    // --- States
    bool RegisterState(GameState* state) override;
    GameState* ChangeToState(int id) { return StateStack::ChangeToState(id); }
    void UpdateDisplayForState();
    void OnFullscreenChange(bool fullscreen) { StateStack::OnFullscreenChange(fullscreen); }
    void SetSpecialCommand(SpecialCommand command);

    // --- Display
    void SetDisplay(int w, int h, float aspect, float value, float pixelAdjust);
    void NeedsClearHint(unsigned flags);

    // --- Lifecycle
    void Sleep();
    void WakeUp();
    void Exit(bool keepRunning);
    void HandleAutoUpdate();
    // The window lost the input focus or was minimised: the current state
    // decides (a flight pauses, menus stay as they are).
    void FocusLost();
    bool IsRunning() const { return running; }

    // --- Saving as you go
    // Hands what changed to the save writer: the settings a change ago, the
    // score tables once a game or an achievement changed them, each file at
    // most once per kSaveInterval. Called at the end of every update.
    void SaveChanges();
    // Every file the manager keeps, handed to the writer and waited for.
    void SaveEverything();
    // Says once per run, on stderr and on screen, that saving fails; the
    // game goes on.
    void ReportSaveFailure(const char* reason);
    // Says on stderr and on screen that a screenshot was not written.
    void ReportScreenshotFailure(const char* reason);
    // Shows the localised text of that name over every screen for
    // kNoticeSeconds.
    void ShowNotice(const char* textName);
    // The name of the text on screen now, empty when there is none.
    const TString& NoticeShown() const { return notice_name; }
    SaveWriter& Writer() { return writer; }
    int SleepPhase() const { return sleep_phase; }

    // --- Window geometry in the settings
    void StoreWindowSize(const Vector4D<int>& rect, bool maximized);
    bool RestoreWindowSize(Vector4D<int>& rect, bool& maximized);

    // --- Services
    // Activates the named sound effects (null-terminated list). Returns a
    // new[] array of sound ids, or null when any of them cannot be loaded.
    unsigned* LoadSoundFX(const char* name, ...);
    void ReloadAssets();
    void ReloadLayouts();
    void OnResourceProgress(Resource* resource);
    void MemoryWarning();
    // Ends a long operation: the next frames start from a clean time step.
    void SlowFrame();
    void SetLayoutsNeedReload() { layouts_need_reload = true; }

    Input& GetInput() { return input; }
    Leaderboards& GetLeaderboards() { return leaderboards; }
    SoundManager* GetSoundManager() const { return sound_manager; }
    MusicManager* GetMusicManager() const { return music_manager; }
    Settings* GetSettings() const { return settings; }
    LocaleManager* GetLocale() const { return locale; }
    Tutorials* GetTutorials() const { return tutorials; }
    SocialHook* GetSocialHook() const { return social_hook; }
    const InternalAnimationTimer& FrameTimer() const { return frame_timer; }
    const InternalAnimationTimer& RenderTimer() const { return render_timer; }
    float TotalTime() const { return total_time; }
    unsigned RenderedFrames() const { return rendered_frames; }
    int SmoothFrames() const { return smooth_frames; }
    unsigned ClearFlags() const { return clear_flags; }
    int ClearFrames() const { return clear_frames; }
    float MaxFrameTime() const { return max_frame_time; }
    float DisplayValue() const { return display_value; }
    int DisplayWidth() const { return display_width; }
    int DisplayHeight() const { return display_height; }
    Layout* WakeUpLayout() const { return wake_up_layout; }

    // Tools and tests that drive frames with their own clock hand the time
    // step here instead of measuring it (0 or below: measure).
    void SetFixedFrameTime(double seconds) { fixed_frame_time = seconds; }

private:
    GameManager();
    ~GameManager() override;

    // The settings' effects the manager carries out (full screen, volumes,
    // mute), and the note that something is to be saved.
    void ApplySetting(const Settings_Value& value) override;
    void SettingChanged(const Settings_Value& value) override;
    void SubmitSettings();
    void SubmitLeaderboards();
    void CollectSaveOutcomes();
    void RenderNotice();

    void PrepareFirstUpdate();
    // The online layer reads one localised text, the style of the score
    // tables' web page; it is handed over whenever the language is loaded.
    void ApplyLocaleToOnline();
    void UpdateTimers();
    void ReloadEveryLayout();
    void ShowWakeUpLayout();

    InternalAnimationTimer frame_timer;
    InternalAnimationTimer render_timer;
    Resources* resources_registry;
    Settings* settings;
    LocaleManager* locale;
    Leaderboards leaderboards;
    Tutorials* tutorials;
    SocialHook* social_hook;
    SoundManager* sound_manager = nullptr;
    MusicManager* music_manager = nullptr;
    bool running = true;
    Input input;
    float max_frame_time = 0.05f;
    float display_value = 7.0f;
    float aspect = -1.0f;
    int display_width = 0;
    int display_height = 0;
    float total_time = 0;
    int sleep_phase = 0;
    Layout* wake_up_layout = nullptr;
    unsigned rendered_frames = 0;
    int smooth_frames = 3;
    unsigned clear_flags = ~0u;
    int clear_frames = 3;
    bool layouts_need_reload = false;
    // The preparation of the first update runs once, also when frames are
    // updated before anything was rendered.
    bool prepared = false;
    // What Exit may write back: only data that was loaded.
    bool leaderboards_loaded = false;
    bool tutorials_loaded = false;
    bool triggers_loaded = false;
    double fixed_frame_time = 0;

    SaveWriter writer;
    bool settings_changed = false;
    // Total time of the last hand-over of each file.
    float settings_saved_at = -1e9f;
    float scores_saved_at = -1e9f;
    bool save_failure_said = false;
    Layout* notice_layout = nullptr;
    TString notice_name;
    float notice_age = 0;
    bool notice_text_set = false;
    bool notice_layout_missing = false;
};

}  // namespace KW
