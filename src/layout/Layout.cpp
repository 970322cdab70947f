#include "layout/Layout.h"

#include "core/Input.h"
#include "foundation/Hash.h"
#include "render/RAL.h"

namespace KW {

Layout::Layout(SoundManager* sound, MusicManager* music, Leaderboards* boards)
    : sound_manager(sound), music_manager(music), leaderboards(boards) {}

Layout::~Layout() { delete callback_handler; }

void Layout::Update(float dt, Input* input) {
    if (paused) return;
    dt *= anim_speed;
    frame_delta = dt;

    // A fresh layout ignores the press that opened it: input reaches it only
    // once every control was released, or after 0.8 s.
    if (!input_released && wait_for_idle_input) {
        if ((input && input->IsIdle()) || time > 0.8f) input_released = true;
        else input = nullptr;
    }
    if (!input_enabled) input = nullptr;
    (void)input;

    if (next_animation) {
        current_animation = next_animation;
        next_animation = nullptr;
        if (time > current_animation->max_start_time) time = current_animation->max_start_time;
    }
    if (!current_animation) return;

    CalcViewRect();
    current_animation->current_time = time;
    time += dt;
}

bool Layout::Render() {
    if (!current_animation) return false;
    // Nothing of an animation is drawable until its items exist.
    return false;
}

void Layout::Reset() {
    time = 0;
    ResetVariables();
    for (Layout_Animation* animation : animations) animation->Reset();
    Compile();
}

void Layout::Compile() {
    if (compiled) return;
    compiled = true;
    assets_loaded = true;
}

void Layout::Purge() {
    if (!assets_loaded) return;
    assets_loaded = false;
}

void Layout::ReloadAssets() {
    if (assets_loaded) return;
    assets_loaded = true;
}

Layout* Layout::Reload() {
    if (file_name.Empty()) return this;
    Layout* fresh = new Layout(sound_manager, music_manager, leaderboards);
    if (!LayoutFromXML::Load(fresh, file_name.c_str(), false)) {
        delete fresh;
        return this;
    }
    fresh->CopyVariablesFrom(this);
    fresh->master_alpha = master_alpha;
    fresh->interpolation_factor = interpolation_factor;
    fresh->input_enabled = input_enabled;
    fresh->frame_delta = frame_delta;
    fresh->callback_name = callback_name;
    fresh->SetCallbackHandler(callback_handler);
    if (current_animation) {
        fresh->SelectAnimation(current_animation->NameHash());
        fresh->Update(0, nullptr);
    }
    for (Layout_Animation* old : animations)
        for (Layout_Animation* animation : fresh->animations)
            if (animation->NameHash() == old->NameHash()) animation->current_time = old->current_time;
    fresh->time = time;
    delete this;
    return fresh;
}

Layout_Animation* Layout::AddAnimation(const char* animationName) {
    Layout_Animation* animation = new Layout_Animation(animationName);
    if (!animations.Add(animation)) {
        delete animation;
        return nullptr;
    }
    return animation;
}

void Layout::SelectAnimation(uint32_t hash) {
    Layout_Animation* chosen = nullptr;
    for (Layout_Animation* animation : animations) {
        if (animation->NameHash() == hash) {
            chosen = animation;
            break;
        }
    }
    if (!chosen && animations.Count() > 0) chosen = animations[0];
    if (!chosen || chosen == current_animation) return;
    chosen->Reset();
    next_animation = chosen;
}

void Layout::SelectAnimation(const char* animationName) {
    SelectAnimation(GenerateHashFromString(animationName ? animationName : ""));
}

void Layout::SetCoords(float left, float top, float right, float bottom) {
    coords[0] = left;
    coords[1] = top;
    coords[2] = right;
    coords[3] = bottom;
    CalcViewRect();
}

// The view rectangle is the design rectangle, widened symmetrically to the
// screen's aspect ratio when overscan is on, so the design always stays
// fully visible.
void Layout::CalcViewRect() {
    for (int i = 0; i < 4; ++i) view_rect[i] = coords[i];
    int w = 0, h = 0;
    GetScreenSize(w, h);
    if (!overscan || w <= 0 || h <= 0) return;
    float c = coords[2] - coords[0];
    float e = coords[3] - coords[1];
    if (c <= 0 || e <= 0) return;
    bool wider = application_design_orientation ? !(float(h) / e < float(w) / c)
                                                : float(h) / e <= float(w) / c;
    if (wider) {
        float widened = float(w) * e / float(h);
        float grow = (widened - c) * 0.5f;
        view_rect[0] -= grow;
        view_rect[2] += grow;
    } else {
        float widened = float(h) * c / float(w);
        float grow = (widened - e) * 0.5f;
        view_rect[1] -= grow;
        view_rect[3] += grow;
    }
}

void Layout::UseCoordsFrom(const Layout* other) {
    if (!other || other == this) return;
    for (int i = 0; i < 4; ++i) {
        coords[i] = other->coords[i];
        view_rect[i] = other->view_rect[i];
    }
    overscan = other->overscan;
}

bool LayoutFromXML::Load(Layout*, const char*, bool) { return false; }
bool LayoutFromXML::LoadFromString(Layout*, TString&, bool) { return false; }

}  // namespace KW
