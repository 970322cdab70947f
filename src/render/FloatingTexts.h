// SPDX-License-Identifier: GPL-3.0-or-later
// KW::FloatingTexts: short texts that rise from a point in the world and
// fade out ("+ 3" over a coin, a checkpoint's number).
//
// A fixed set of slots drawn with one font: spawning into a full set drops
// the oldest text, so a burst of pickups never allocates. Positions are in
// the owner's world units; the owner hands the camera offset before drawing.
// Without a font (headless, or the font failed to load) texts still move and
// expire, and nothing is drawn.
#pragma once

#include <cstdint>

#include "foundation/Vector.h"

namespace KW {

class Font;
class Resources;

struct FloatingText {
    static constexpr unsigned kMaxLength = 32;

    char text[kMaxLength + 1] = {};
    unsigned length = 0;
    float colour[4] = {1, 1, 1, 1};
    float shadow_colour[4] = {0, 0, 0, 0};
    Vector3D<float> position{0, 0, 0};
    Vector3D<float> velocity{0, 0, 0};
    float width = -1.0f;  // measured at the first draw
    float fade_speed = 0.0f;
    float life = 0.0f;
    float base_alpha = 1.0f;
    float base_shadow_alpha = 0.0f;
    float scale = 1.0f;

    // The frame time of the running FloatingTexts::Update.
    static float anim_factor;
};

class FloatingTexts {
public:
    static constexpr unsigned kDefaultCapacity = 32;

    // Looks the font up by name in `resources` (null: no font). A capacity of
    // 0 takes the default.
    FloatingTexts(Resources* resources, const char* font_name, unsigned capacity);
    ~FloatingTexts();
    FloatingTexts(const FloatingTexts&) = delete;
    FloatingTexts& operator=(const FloatingTexts&) = delete;

    // Sets the template for new texts: fade speed, font value, velocity,
    // font flag and scale.
    void SetParameters(float fade_speed, float font_value, const Vector3D<float>& velocity, bool font_flag,
                       float scale);

    // A new text at `position` (cut to kMaxLength bytes; null gives ""),
    // returned so that the caller can adjust it.
    FloatingText* Spawn(const char* text, const Vector3D<float>& position);
    void Update(float dt);
    void Move(const Vector3D<float>& offset);
    void Clear() { count = 0; }
    // Keeps the texts inside the view and apart, as seen through these
    // matrices (column-major, the ones Render will draw with, before the
    // camera offset): a text reaching past the left or right edge moves
    // sideways until it is `margin` (clip units) inside, and one reaching
    // above `top` (clip y) or below the bottom margin moves back; a text
    // covering an older one moves up until it clears it. The moves stay, so texts that
    // rise together stay apart. Texts are measured with the font; without
    // one, a text must have its width set to take part.
    void Arrange(const float* modelview, const float* projection, float margin, float top);
    void Render();

    unsigned Count() const { return count; }
    unsigned Capacity() const { return capacity; }
    const FloatingText& At(unsigned index) const { return texts[index]; }
    bool HasFont() const { return font != nullptr; }

    // Template of new texts.
    float scale = 1.0f;
    Vector3D<float> velocity{0.0f, -300.0f, 0.0f};
    float fade_speed = 2.0f;
    float life = 1.5f;
    float colour[4] = {1.0f, 1.0f, 0.2f, 2.0f};
    float shadow_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector3D<float> shadow_offset{2.0f, 2.0f, 0.0f};
    // Set by the owner before Render.
    Vector3D<float> camera_offset{0.0f, 0.0f, 0.0f};
    // Handed to the font while drawing: the flag turns the glyphs upright
    // for a world whose y axis points up; the value is the fixed character
    // width (negative: proportional).
    bool font_flag = false;
    float font_value = -1.0f;

private:
    void RemoveAt(unsigned index);
    // Measures a text once and centres it on its spawn point.
    void Measure(FloatingText& t);

    FloatingText* texts;
    unsigned count = 0;
    unsigned capacity;
    Font* font = nullptr;
};

}  // namespace KW
