// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/GameManager.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "core/EngineResources.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/SimpleXML.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"
#include "foundation/RandomMT.h"
#include "foundation/TextTruth.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "layout/Tutorials.h"
#include "online/Internet.h"
#include "online/SocialHook.h"
#include "online/UpdaterInterface.h"
#include "platform/System.h"
#include "render/RAL.h"
#include "resources/Resources.h"

namespace KW {

const char* const kWindowPosSettings[5] = {"window_left", "window_top", "window_right", "window_bottom",
                                              "window_maximized"};

namespace {
GameManager* the_manager = nullptr;
constexpr float kSmoothStep = 1.0f / 120.0f;

// The conditional sections of layout files ask about the screen's shape and
// the score service; the XML reader sits below both, so the manager answers.
// A change of shape reloads every layout (SetDisplay), which re-reads them.
int ConditionAspect() { return int(DetermineBestMatchingAspectRatio()); }
int ConditionScreenSize() { return DetermineCommonScreenSize(); }
int ConditionLargestSize() { return screen_largest_size; }
bool ConditionInternet() { return IsInternetAvailable(nullptr); }
bool ConditionOnlineScores() {
    return the_manager && the_manager->GetLeaderboards().IsConnectedToOnlineService();
}

void AnswerLayoutConditions(bool answer) {
    SimpleXML_ConditionHooks hooks = SimpleXML::ConditionHooks();
    hooks.best_aspect_ratio = answer ? &ConditionAspect : nullptr;
    hooks.common_screen_size = answer ? &ConditionScreenSize : nullptr;
    hooks.screen_largest_size = answer ? &ConditionLargestSize : nullptr;
    hooks.internet_available = answer ? &ConditionInternet : nullptr;
    hooks.online_scores = answer ? &ConditionOnlineScores : nullptr;
    SimpleXML::SetConditionHooks(hooks);
}
// What the hints need to know of the running states (the layout folder
// sits below the states and cannot ask them).
TutorialStateView TutorialView(GameState* state) {
    TutorialStateView view;
    if (!state) return view;
    GameState* sub = state->CurrentOrPendingSubState();
    view.exists = true;
    view.state_id = state->ID();
    view.sub_state_id = sub ? sub->ID() : -1;
    view.busy = sub != nullptr;
    view.main_layout = state->MainLayout();
    view.sub_main_layout = sub ? sub->MainLayout() : nullptr;
    return view;
}

}  // namespace

GameManager& GameManager::Access() {
    if (!the_manager) the_manager = new GameManager();
    return *the_manager;
}

void GameManager::Destroy() {
    delete the_manager;
    the_manager = nullptr;
}

bool GameManager::Exists() { return the_manager != nullptr; }

GameManager::GameManager()
    : StateStack(nullptr),
      resources_registry(&Resources::Access()),
      settings(&Settings::Access()),
      locale(&LocaleManager::Access()),
      leaderboards(settings),
      tutorials(&Tutorials::Access()),
      social_hook(&SocialHook::Access()),
      input(settings) {
    input.SetViewport(viewport);
    // Reached before the constructor finishes by states built inside it.
    the_manager = this;
    RegisterEngineResourceTypes(*resources_registry);
    locale->SetOnLoaded([this] { SetLayoutsNeedReload(); });
    AnswerLayoutConditions(true);
    BuiltInRandomGenerator.Randomize();

    sound_manager = new SoundManager();
    sound_manager->Init();
    music_manager = new MusicManager();
    music_manager->Init();
    sound_manager->SetMasterVolume(1.0f);
    music_manager->SetMasterVolume(1.0f);

    frame_timer.Reset();
    render_timer.Reset();
    render_timer.Update();
    smooth_frames = 3;

    for (const char* name : kWindowPosSettings) settings->RegisterValue(name, nullptr);
    settings->AddListener(this);

    ClosureDispMethod_1<GameManager, Resource*> progress(this, &GameManager::OnResourceProgress);
    resources_registry->SetProgressCallback(&progress);
}

GameManager::~GameManager() {
    resources_registry->ClearProgressCallback();
    settings->RemoveListener(this);
    AnswerLayoutConditions(false);
    locale->SetOnLoaded(nullptr);
    EnableScreenSaver(true);
    Clear();
    delete wake_up_layout;
    wake_up_layout = nullptr;
    delete notice_layout;
    notice_layout = nullptr;
    delete music_manager;
    music_manager = nullptr;
    delete sound_manager;
    sound_manager = nullptr;
}

// ---------------------------------------------------------------------------
// States

bool GameManager::RegisterState(GameState* state) {
    if (!StateStack::RegisterState(state)) return false;
    // The first registered state is entered on the first update.
    if (!current && !pending) {
        pending = state;
        change_pending = true;
    }
    return true;
}

void GameManager::UpdateDisplayForState() {
    if (!current) return;
    BeginFrame(aspect, current->GetFill());
    current->SetDisplay(display_width, display_height, aspect, display_value);
}

void GameManager::SetSpecialCommand(SpecialCommand command) {
    if (command != SpecialCommand_None && current) {
        // Offered from the deepest dialog outwards; the first state that
        // consumes it ends the question. Filters may change the command.
        GameState* state = GetAbsoluteCurrentGameState();
        while (state && !state->FilterSpecialCommand(command)) state = state->Parent();
    }
    input.SetSpecialCommand(command);
}

// ---------------------------------------------------------------------------
// Frame

void GameManager::ApplyLocaleToOnline() {
    leaderboards.SetShowPageStyle(locale->GetByNameDirect("tallyhall_css"));
    leaderboards.SetShowPageLanguage(locale->Language());
}

void GameManager::PrepareFirstUpdate() {
    prepared = true;
    settings->ApplyStandardSettings(nullptr);
    for (GameState* state : states) state->OnSettingsLoaded();
    locale->Refresh();
    ApplyLocaleToOnline();
    tutorials->Load();
    tutorials_loaded = true;
    input.LoadInputTriggersFromSettings();
    triggers_loaded = true;
    LeaderboardsXML scores(leaderboards);
    scores.Load();
    // A file that could not be decoded is kept aside now, before the first
    // save replaces it.
    if (!scores.KeepDamagedFile()) {
        TString reason;
        reason.Printf("cannot keep the damaged score file aside (%s)", LastFileError());
        ReportSaveFailure(reason.c_str());
    }
    leaderboards_loaded = true;

    static bool first_in_process = true;
    if (first_in_process) {
        first_in_process = false;
        HandleAutoUpdate();
    }
}

void GameManager::Update() {
    if (sleep_phase != 0) return;
    if (!prepared) PrepareFirstUpdate();

    if (fixed_frame_time > 0) frame_timer.Advance(fixed_frame_time);
    else frame_timer.Update();
    float dt = float(frame_timer.DeltaSeconds());

    input.Update(dt);
    music_manager->Update();
    sound_manager->Update();

    if (layouts_need_reload) {
        layouts_need_reload = false;
        ApplyLocaleToOnline();
        ReloadEveryLayout();
    }

    total_time += dt;
    if (smooth_frames > 0) {
        smooth_frames -= 1;
        dt = kSmoothStep;
    }
    tutorials->Update(dt, &input, nullptr, TutorialView(current));
    if (dt > max_frame_time) dt = max_frame_time;

    UpdateCurrent(dt);
    // A state entered here was already updated once inside the switch.
    if (HandleStateChange(dt, resources, sound_manager, music_manager)) SlowFrame();

    input.EndFrame();
    if (!notice_name.Empty()) {
        notice_age += float(frame_timer.DeltaSeconds());
        if (notice_age >= kNoticeSeconds) notice_name.Clear();
    }
    SaveChanges();
}

void GameManager::Render() {
    clear_flags |= RAL::ClearBit_Depth;
    RAL::Clear(clear_flags);
    // Every screen paints its whole background, so after the first frames
    // of a change only the depth buffer needs clearing.
    if (clear_frames > 0) clear_frames -= 1;
    else clear_flags = 0;

    if (sleep_phase != 0) {
        WakeUp();
    } else if (current) {
        current->Render();
        rendered_frames += 1;
        RenderNotice();
    }

    // The window shows the frame (SwapRenderBuffers): one swap per frame.
    // Swapping here as well would put the stale back buffer on screen every
    // other frame.
    render_timer.Update();
}

void GameManager::SlowFrame() {
    frame_timer.Reset();
    render_timer.Reset();
    render_timer.Update();
    smooth_frames = 3;
}

// ---------------------------------------------------------------------------
// Display

void GameManager::SetDisplay(int w, int h, float, float value, float pixelAdjust) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (!(pixelAdjust > 0)) pixelAdjust = 1.0f;

    CommonAspectRatio oldRatio = DetermineBestMatchingAspectRatio();
    int oldSize = DetermineCommonScreenSize();
    float keptAspect = application_aspect_ratio;

    float k = 1.0f / pixelAdjust;
    square_pixel_adjust = pixelAdjust;
    window_width = w;
    window_height = h;
    application_width = float(w);
    application_height = float(h);
    aspect_determine_width = k * float(w);
    aspect_determine_height = float(h);

    // The largest area of the best matching common ratio that fits; a
    // landscape window wider than the widest of them (16:9), as 21:9 is filled
    // whole: the scenes reach its edges and the menus widen around their
    // centred design, instead of black bars at the sides.
    float r = GetAspectRatioAsFloat(DetermineBestMatchingAspectRatio());
    const float widest = GetAspectRatioAsFloat(Aspect_16_9);
    if (application_design_orientation != 0 && aspect_determine_width > widest * aspect_determine_height)
        r = aspect_determine_width / aspect_determine_height;
    if (float(h) * r < float(w)) application_width = float(h) * r;
    else application_height = float(w) / r;

    if (application_design_orientation == 0 && k * application_height > float(h)) {
        float s = (float(h) / application_height) * pixelAdjust;
        application_width *= s;
        application_height *= s;
    }
    application_width *= k;
    application_height *= k;

    application_aspect_ratio = keptAspect;
    screen_largest_size = w > h ? w : h;

    display_value = value;
    aspect = application_aspect_ratio;
    display_width = w;
    display_height = h;

    if (oldRatio != DetermineBestMatchingAspectRatio() || oldSize != DetermineCommonScreenSize())
        ReloadEveryLayout();

    RAL::ClearColor4f(0, 0, 0, 0);
    BeginFrame(aspect, false);
    resources_registry->SetDisplaySize(viewport[2], viewport[3]);
    resources_registry->Initialize();
    UpdateDisplayForState();

    clear_flags = ~0u;
    clear_frames = 4;
}

void GameManager::NeedsClearHint(unsigned flags) {
    if (flags == 0) flags = RAL::ClearBit_Color;
    clear_flags |= flags;
    clear_frames = 4;
}

// ---------------------------------------------------------------------------
// Sleep, wake-up and exit

void GameManager::Sleep() {
    if (sleep_phase == 0) {
        sleep_phase = 4;
        if (current) current->Sleep();
        // Before a settings file was ever read, saving would replace it with
        // defaults; the exit path saves instead.
        if (!settings->NoFileRead()) {
            for (GameState* state : states) state->OnSettingsSave();
            SubmitSettings();
        }
        // Its font and pictures sleep; the next notice loads it again.
        delete notice_layout;
        notice_layout = nullptr;
    } else if (sleep_phase == 1) {
        sleep_phase = 2;
    } else {
        // The services are still asleep, but payloads loaded since (the
        // wake-up screen's) hold objects of the context that is about to go.
        resources_registry->Sleep();
        return;
    }
    music_manager->Sleep();
    sound_manager->Sleep();
    resources_registry->Sleep();
}

void GameManager::ShowWakeUpLayout() {
    if (!wake_up_layout) return;
    wake_up_layout->Update(1.0f / 60.0f, nullptr);
    wake_up_layout->Render();
}

void GameManager::WakeUp() {
    switch (sleep_phase) {
        case 4:
            ResetInternetAvailableStatus();
            if (!wake_up_layout && rendered_frames > 4) {
                wake_up_layout = new Layout(nullptr, nullptr, nullptr);
                const TString& path = PathBuilder::Access().BuildCPath("layout_wakeup.xml", PathID_Resources);
                if (!LayoutFromXML::Load(wake_up_layout, path.c_str(), true)) {
                    delete wake_up_layout;
                    wake_up_layout = nullptr;
                } else {
                    RAL::WakeUpRAL();
                }
            }
            ShowWakeUpLayout();
            sleep_phase = 3;
            break;
        case 3:
            ResetInternetAvailableStatus();
            ShowWakeUpLayout();
            sleep_phase = 2;
            break;
        case 2:
            RAL::WakeUpRAL();
            sound_manager->WakeUp();
            music_manager->WakeUp();
            resources_registry->WakeUp();
            if (current) current->WakeUp();
            UpdateDisplayForState();
            SlowFrame();
            sleep_phase = 1;
            break;
        case 1:
            delete wake_up_layout;
            wake_up_layout = nullptr;
            sleep_phase = 0;
            break;
        default:
            break;
    }
}

void GameManager::Exit(bool keepRunning) {
    if (!running) return;
    if (!keepRunning) running = false;

    // Only what was loaded is written back: a start that never reached the
    // first update (no window) must not replace the player's files.
    if (triggers_loaded) input.SaveInputTriggersToSettings();
    if (tutorials_loaded) tutorials->Save();
    for (GameState* state : states) state->OnSettingsSave();
    SaveEverything();

    if (!keepRunning) {
        LeaveAll();
        EnableScreenSaver(true);
    }
}

void GameManager::FocusLost() {
    if (current) current->OnFocusLost();
}

void GameManager::HandleAutoUpdate() {
    UpdaterInterface updater;
    if (updater.AllowUpdateCheck() && !updater.IsUpToDateQuick() && updater.TriggerUpdate()) Exit(false);
}

// ---------------------------------------------------------------------------
// Window geometry

void GameManager::StoreWindowSize(const Vector4D<int>& rect, bool maximized) {
    settings->Set(kWindowPosSettings[0], rect.x);
    settings->Set(kWindowPosSettings[1], rect.y);
    settings->Set(kWindowPosSettings[2], rect.z);
    settings->Set(kWindowPosSettings[3], rect.w);
    settings->Set(kWindowPosSettings[4], maximized);
}

bool GameManager::RestoreWindowSize(Vector4D<int>& rect, bool& maximized) {
    int values[4];
    for (int i = 0; i < 4; ++i) {
        const TString& text = settings->Get(kWindowPosSettings[i]);
        if (text.Empty()) return false;
        values[i] = atoi(text.c_str());
    }
    rect = {values[0], values[1], values[2], values[3]};
    maximized = TextIsTrue(settings->Get(kWindowPosSettings[4]).c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Services

unsigned* GameManager::LoadSoundFX(const char* name, ...) {
    unsigned count = 0;
    va_list args;
    va_start(args, name);
    for (const char* each = name; each; each = va_arg(args, const char*)) ++count;
    va_end(args);

    unsigned* ids = new unsigned[count ? count : 1];
    va_start(args, name);
    unsigned i = 0;
    for (const char* each = name; each; each = va_arg(args, const char*)) {
        ids[i] = sound_manager->ActivateSoundResource(each);
        if (ids[i++] == 0) {
            va_end(args);
            delete[] ids;
            return nullptr;
        }
    }
    va_end(args);
    return ids;
}

void GameManager::ReloadAssets() {
    resources_registry->Sleep();
    resources_registry->WakeUp();
}

void GameManager::ReloadLayouts() {
    if (current) ReloadEveryLayout();
}

// Layouts are read for one language and one screen shape: the current
// state's and the tutorials' load again together.
void GameManager::ReloadEveryLayout() {
    // The notice is loaded again, in the new language, when next drawn.
    delete notice_layout;
    notice_layout = nullptr;
    notice_layout_missing = false;
    if (current) current->ReloadLayouts();
    tutorials->ReloadLayouts();
}

void GameManager::OnResourceProgress(Resource*) { music_manager->Update(); }

void GameManager::MemoryWarning() { resources_registry->PurgeUnused(); }

// ---------------------------------------------------------------------------
// Settings' effects

void GameManager::ApplySetting(const Settings_Value& value) {
    switch (value.hash) {
        case HashConst("music"):
            music_manager->UpdateVolume();
            break;
        case HashConst("sound"):
            sound_manager->UpdateVolume();
            break;
        case HashConst("mute"):
            music_manager->UpdateVolume();
            sound_manager->UpdateVolume();
            break;
        default:
            break;
    }
}

void GameManager::SettingChanged(const Settings_Value&) { settings_changed = true; }

// ---------------------------------------------------------------------------
// Saving as you go

void GameManager::SaveChanges() {
    CollectSaveOutcomes();
    if (settings_changed && total_time - settings_saved_at >= kSaveInterval) SubmitSettings();
    if (leaderboards_loaded && leaderboards.IsModified() && total_time - scores_saved_at >= kSaveInterval)
        SubmitLeaderboards();
}

void GameManager::SaveEverything() {
    SubmitSettings();
    if (leaderboards_loaded) SubmitLeaderboards();
    writer.Flush();
    CollectSaveOutcomes();
}

// What a file is to hold is taken here, on the game thread, from the live
// data; the writer gets a copy and the resolved path, nothing it could share.
void GameManager::SubmitSettings() {
    settings_changed = false;
    settings_saved_at = total_time;
    if (settings->SaveBlocked()) {
        ReportSaveFailure("settings.dat exists but cannot be read, so it is left as it is");
        return;
    }
    TString text;
    settings->ToXML(text);
    TString path(PathBuilder::Access().BuildCPath(settings_file_name, PathID_Storage));
    writer.Submit(settings_file_name, [path, text](TString& error) {
        if (SaveFile(path.c_str(), reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.Length()),
                     PathID_AsIs, SaveFile_Private))
            return true;
        error = LastFileError();
        return false;
    });
}

void GameManager::SubmitLeaderboards() {
    scores_saved_at = total_time;
    // Only a copy of the entries is made here; their text is formatted on
    // the writer thread (a millisecond and more with full tables).
    auto snapshot = std::make_shared<LeaderboardsSnapshot>();
    if (!LeaderboardsXML(leaderboards).TakeSnapshot(*snapshot)) {
        ReportSaveFailure("leaderboards.dat exists but cannot be read, so it is left as it is");
        return;
    }
    TString path(PathBuilder::Access().BuildCPath(LeaderboardsXML::file_name, PathID_Storage));
    TString key(TextCrypt::CurrentKey());
    writer.Submit(LeaderboardsXML::file_name, [path, snapshot, key](TString& error) {
        return LeaderboardsXML::WriteProtected(path.c_str(), *snapshot, key.c_str(), error);
    });
}

void GameManager::CollectSaveOutcomes() {
    SaveWriter::Outcome outcome;
    while (writer.TakeOutcome(outcome))
        if (!outcome.ok) ReportSaveFailure(outcome.error.Empty() ? outcome.name.c_str() : outcome.error.c_str());
}

void GameManager::ReportSaveFailure(const char* reason) {
    if (save_failure_said) return;
    save_failure_said = true;
    LogError("%s; the game goes on, but scores and settings it cannot save are lost when it ends", reason);
    ShowNotice("notice_save_failed");
}

void GameManager::ReportScreenshotFailure(const char* reason) {
    LogError("%s", reason);
    ShowNotice("notice_screenshot_failed");
}

// ---------------------------------------------------------------------------
// Notices

void GameManager::ShowNotice(const char* textName) {
    notice_name = textName;
    notice_age = 0;
    notice_text_set = false;
}

void GameManager::RenderNotice() {
    if (notice_name.Empty()) return;
    if (!notice_layout && !notice_layout_missing) {
        notice_layout = new Layout(nullptr, nullptr, nullptr);
        const TString& path = PathBuilder::Access().BuildCPath("layout_notice.xml", PathID_Resources);
        if (!LayoutFromXML::Load(notice_layout, path.c_str(), true)) {
            // The loader told the log why; the file is not asked for again
            // every frame.
            delete notice_layout;
            notice_layout = nullptr;
            notice_layout_missing = true;
        }
        notice_text_set = false;
    }
    if (!notice_layout) return;
    if (!notice_text_set) {
        notice_layout->SetVariableText("notice_text", locale->GetByNameDirect(notice_name.c_str()).c_str());
        notice_text_set = true;
    }
    // Fully there, then gone over the last second.
    float alpha = kNoticeSeconds - notice_age;
    char text[16];
    snprintf(text, sizeof text, "%.3f", double(alpha < 1.0f ? alpha : 1.0f));
    notice_layout->SetVariableText("notice_alpha", text);
    notice_layout->Update(0.0f, nullptr);
    notice_layout->Render();
}

}  // namespace KW
