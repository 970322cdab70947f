// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/FloatingTexts.h"

#include <cstring>

#include "foundation/Hash.h"
#include "render/Font.h"
#include "render/RAL.h"
#include "resources/Resources.h"

namespace KW {

float FloatingText::anim_factor = 0.0f;

namespace {

unsigned char ColourByte(float c) {
    float v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : (unsigned char)v;
}

Vector4D<unsigned char> ColourBytes(const float c[4]) {
    return {ColourByte(c[0]), ColourByte(c[1]), ColourByte(c[2]), ColourByte(c[3])};
}

}  // namespace

FloatingTexts::FloatingTexts(Resources* resources, const char* font_name, unsigned wanted)
    : capacity(wanted ? wanted : kDefaultCapacity) {
    texts = new FloatingText[capacity];
    if (resources && font_name) font = resources->Acquire<Font>(GenerateHashFromString(font_name));
}

FloatingTexts::~FloatingTexts() {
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

void FloatingTexts::RemoveAt(unsigned index) {
    memmove(static_cast<void*>(texts + index), texts + index + 1, sizeof(FloatingText) * (count - index - 1));
    count -= 1;
}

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
    t.width = -1.0f;
    t.fade_speed = fade_speed;
    t.life = life;
    t.base_alpha = colour[3];
    t.base_shadow_alpha = shadow_colour[3];
    t.scale = scale;
    return &t;
}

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
        if (t.width < 0.0f) {
            // Centred on the spawn point, once it is known how wide it is.
            float w = 0.0f;
            font->Text(t.text, 0.0f, true, &w, 0.0f);
            t.width = w;
            t.position.x -= 0.5f * w;
        }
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
    font->upside_down = kept_flag;
    font->fixed_char_width = kept_value;
    font->text_scale = kept_scale;
    font->vertex_color = {255, 255, 255, 255};
    RAL::PopMatrix();
}

}  // namespace KW
