// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/FloatingTexts.h"

#include <cstring>

#include "foundation/Hash.h"
#include "render/Font.h"
#include "render/RAL.h"
#include "resources/Resources.h"

namespace KW {

// Shared by every text: Update sets it to the last frame's dt.
float FloatingText::anim_factor = 0.0f;

namespace {

// Maps 0..1 to 0..255, truncating (0.5 gives 127.5, so 127); negative values and NaN fail the test
// and give 0, and values at or above 1 give 255.
unsigned char ColourByte(float c) {
    float v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : (unsigned char)v;
}

Vector4D<unsigned char> ColourBytes(const float c[4]) {
    return {ColourByte(c[0]), ColourByte(c[1]), ColourByte(c[2]), ColourByte(c[3])};
}

// A point of the world on the screen (clip coordinates after the divide).
Vector2D<float> OnScreen(const float* modelview, const float* projection, const Vector3D<float>& p) {
    // The matrices are read column-major (element r of column c at 4*c + r), as GL stores them.
    float eye[4], clip[4];
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    for (int r = 0; r < 4; ++r)
        eye[r] = modelview[r] * in[0] + modelview[4 + r] * in[1] + modelview[8 + r] * in[2] + modelview[12 + r] * in[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
    // A w within 1e-6 of zero, of either sign, becomes +1e-6, so a point on the eye plane does not
    // divide by zero but lands far off screen.
    const float w = clip[3] > 1e-6f || clip[3] < -1e-6f ? clip[3] : 1e-6f;
    return {clip[0] / w, clip[1] / w};
}

// The height of a line of the font at scale 1, when there is no font.
constexpr float kLineHeightWithoutFont = 18.0f;
// How far apart texts stay (clip units).
constexpr float kGap = 0.01f;

}  // namespace

// A wanted capacity of 0 means kDefaultCapacity. Without resources or a font name the font stays
// null, so Render draws nothing and Measure never gives a text a width.
FloatingTexts::FloatingTexts(Resources* resources, const char* font_name, unsigned wanted)
    : capacity(wanted ? wanted : kDefaultCapacity) {
    texts = new FloatingText[capacity];
    if (resources && font_name) font = resources->Acquire<Font>(GenerateHashFromString(font_name));
}

FloatingTexts::~FloatingTexts() {
    // Gives back the font acquired in the constructor.
    if (font) font->Release();
    delete[] texts;
}

void FloatingTexts::SetParameters(float fade, float value, const Vector3D<float>& speed, bool flag, float size) {
    fade_speed = fade;
    font_value = value;
    velocity = speed;
    font_flag = flag;
    scale = size;
}

// Shifts the later texts down over the one removed, so the order by age is kept; index must be
// below count.
void FloatingTexts::RemoveAt(unsigned index) {
    memmove(static_cast<void*>(texts + index), texts + index + 1, sizeof(FloatingText) * (count - index - 1));
    count -= 1;
}

// Each new text copies the current colours, velocity, fade speed, life and scale, so a later
// SetParameters changes only texts spawned after it. The text is cut to kMaxLength characters, and
// a null text becomes empty.
FloatingText* FloatingTexts::Spawn(const char* text, const Vector3D<float>& at) {
    // Full: the oldest goes, the others keep their order.
    if (count == capacity) RemoveAt(0);
    FloatingText& t = texts[count++];
    size_t n = text ? strnlen(text, FloatingText::kMaxLength) : 0;
    memcpy(t.text, text ? text : "", n);
    t.text[n] = '\0';
    t.length = unsigned(n);
    memcpy(t.colour, colour, sizeof t.colour);
    memcpy(t.shadow_colour, shadow_colour, sizeof t.shadow_colour);
    t.position = at;
    t.velocity = velocity;
    // A negative width marks the text as not yet measured.
    t.width = -1.0f;
    t.fade_speed = fade_speed;
    t.life = life;
    t.base_alpha = colour[3];
    t.base_shadow_alpha = shadow_colour[3];
    t.scale = scale;
    return &t;
}

// With life 3 and fade speed 1, a text keeps its full alpha for two seconds, then fades linearly
// to 0 and is removed.
void FloatingTexts::Update(float dt) {
    FloatingText::anim_factor = dt;
    for (unsigned i = 0; i < count;) {
        FloatingText& t = texts[i];
        t.life -= t.fade_speed * dt;
        // The alpha may start above 1, so a text stays opaque for a while
        // before its last second fades it out.
        if (t.life < 1.0f) {
            t.colour[3] = t.base_alpha * t.life;
            t.shadow_colour[3] = t.base_shadow_alpha * t.life;
        }
        t.position.x += t.velocity.x * dt;
        t.position.y += t.velocity.y * dt;
        t.position.z += t.velocity.z * dt;
        // Removing at i pulls the next text into slot i, so i only advances when the text stays.
        if (t.life <= 0.0f) RemoveAt(i);
        else ++i;
    }
}

void FloatingTexts::Move(const Vector3D<float>& offset) {
    for (unsigned i = 0; i < count; ++i) {
        texts[i].position.x += offset.x;
        texts[i].position.y += offset.y;
        texts[i].position.z += offset.z;
    }
}

// Measures once per text. The shared font gets this text's scale and the set's options for the
// call and gets its own back afterwards, so other users of the font are unaffected.
void FloatingTexts::Measure(FloatingText& t) {
    if (t.width >= 0.0f || !font) return;
    const float kept_scale = font->text_scale;
    const bool kept_flag = font->upside_down;
    const float kept_value = font->fixed_char_width;
    font->text_scale = t.scale;
    font->upside_down = font_flag;
    font->fixed_char_width = font_value;
    float w = 0.0f;
    font->Text(t.text, 0.0f, true, &w, 0.0f);
    font->text_scale = kept_scale;
    font->upside_down = kept_flag;
    font->fixed_char_width = kept_value;
    t.width = w;
    // Shifts the spawn point left by half the width so the text is centred on it; the width check
    // above keeps this from happening twice.
    t.position.x -= 0.5f * w;
}

// Texts are placed in age order, each kept inside the view and moved off the older ones. Only the
// first kDefaultCapacity boxes are recorded for the overlap test.
void FloatingTexts::Arrange(const float* modelview, const float* projection, float margin, float top) {
    struct Box {
        float left, right, bottom, top;
    };
    const float line = font ? font->line_height : kLineHeightWithoutFont;
    Box placed[kDefaultCapacity];
    unsigned placed_count = 0;
    for (unsigned i = 0; i < count; ++i) {
        FloatingText& t = texts[i];
        Measure(t);
        if (t.width < 0.0f) continue;
        const float h = line * t.scale;
        const Vector3D<float> p = {t.position.x + camera_offset.x, t.position.y + camera_offset.y,
                                   t.position.z + camera_offset.z};
        const Vector2D<float> a = OnScreen(modelview, projection, p);
        const Vector2D<float> right = OnScreen(modelview, projection, {p.x + t.width, p.y, p.z});
        const Vector2D<float> up = OnScreen(modelview, projection, {p.x, p.y + h, p.z});
        // Clip units per world unit at the text's depth.
        const float kx = t.width > 0.0f ? (right.x - a.x) / t.width : 0.0f;
        const float ky = h > 0.0f ? (up.y - a.y) / h : 0.0f;
        // Skips texts with no width or a degenerate projection, such as a scale of 0.
        if (!(kx > 0.0f) || ky == 0.0f) continue;
        // Sorts bottom and top, so a flipped projection still gives bottom below top.
        Box box = {a.x, right.x, a.y < up.y ? a.y : up.y, a.y < up.y ? up.y : a.y};

        // Into the view; a text wider or taller than the view keeps its
        // start and its top visible.
        float dx = 0.0f, dy = 0.0f;
        // With margin 0.05 and box.right at 1.1, dx is 0.95 - 1.1 = -0.15. The left check comes
        // after it and wins, so a text too wide for the view keeps its start visible.
        if (box.right > 1.0f - margin) dx = (1.0f - margin) - box.right;
        if (box.left + dx < -1.0f + margin) dx = (-1.0f + margin) - box.left;
        if (box.bottom < -1.0f + margin) dy = (-1.0f + margin) - box.bottom;
        if (box.top + dy > top) dy = top - box.top;
        box.left += dx;
        box.right += dx;
        box.bottom += dy;
        box.top += dy;

        // Up past every older text it covers (each move may bring it onto
        // another, so look again until it is clear); where that would take
        // it past the top, down below them instead.
        const Box inside = box;
        const float dy_inside = dy;
        // The first pass lifts the text (direction 1). If that ends above top, the second pass
        // pushes it down instead. A result still above top after the second pass is kept.
        for (int direction = 1; direction >= -1; direction -= 2) {
            box = inside;
            dy = dy_inside;
            for (bool moved = true; moved;) {
                moved = false;
                for (unsigned j = 0; j < placed_count; ++j) {
                    const Box& o = placed[j];
                    if (box.left >= o.right || box.right <= o.left) continue;
                    if (box.bottom >= o.top || box.top <= o.bottom) continue;
                    // Lifting a box with bottom 0.2 over one whose top is 0.3 gives lift 0.3 +
                    // 0.01 - 0.2 = 0.11.
                    const float lift = direction > 0 ? o.top + kGap - box.bottom : o.bottom - kGap - box.top;
                    box.bottom += lift;
                    box.top += lift;
                    dy += lift;
                    moved = true;
                }
            }
            if (box.top <= top) break;
        }
        // Converts the clip-space shift back to world units with the per-text scale found above.
        t.position.x += dx / kx;
        t.position.y += dy / ky;
        if (placed_count < kDefaultCapacity) placed[placed_count++] = box;
    }
}

// Draws the texts offset by camera_offset. batch_depth is raised around the loop, with a single
// Flush after it.
void FloatingTexts::Render() {
    if (count == 0 || !font) return;
    RAL::PushMatrix();
    RAL::Translate3f(camera_offset.x, camera_offset.y, camera_offset.z);
    const bool kept_flag = font->upside_down;
    const float kept_value = font->fixed_char_width;
    const float kept_scale = font->text_scale;
    font->upside_down = font_flag;
    font->fixed_char_width = font_value;
    font->batch_depth += 1;
    for (unsigned i = 0; i < count; ++i) {
        FloatingText& t = texts[i];
        font->text_scale = t.scale;
        // Centred on the spawn point, once it is known how wide it is.
        Measure(t);
        // The shadow goes first so the text is drawn over it, and it is skipped once its alpha has
        // faded to 0.
        if (t.shadow_colour[3] > 0.0f) {
            font->vertex_color = ColourBytes(t.shadow_colour);
            font->pen_x = t.position.x + shadow_offset.x;
            font->pen_y = t.position.y + shadow_offset.y;
            font->pen_z = t.position.z + shadow_offset.z;
            font->Text(t.text, 0.0f, false, nullptr, 0.0f);
        }
        font->vertex_color = ColourBytes(t.colour);
        font->pen_x = t.position.x;
        font->pen_y = t.position.y;
        font->pen_z = t.position.z;
        font->Text(t.text, 0.0f, false, nullptr, 0.0f);
    }
    font->batch_depth -= 1;
    font->Flush();
    // Gives the font back the options it had and resets the colour to opaque white.
    font->upside_down = kept_flag;
    font->fixed_char_width = kept_value;
    font->text_scale = kept_scale;
    font->vertex_color = {255, 255, 255, 255};
    RAL::PopMatrix();
}

}  // namespace KW
