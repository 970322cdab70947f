// SPDX-License-Identifier: GPL-3.0-or-later
// Font text: UTF-8 decoding, glyphs beyond ASCII, measuring, wrapping and
// the glyph quads.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/MathHelpers.h"
#include "render/Font.h"
#include "render/RAL.h"

namespace KW {

// Reads one UTF-8 sequence at p: the lead byte's high bits give the number of continuation bytes,
// and each continuation's low six bits are shifted in after the lead's payload. For C3 A9 the lead
// gives 0x03 and one continuation, so code = (0x03 << 6) | 0x29 = 0xE9. On success p points past
// the sequence. A zero byte inside the sequence leaves p on that terminator and returns false, so
// callers stop there instead of reading past the string.
bool DecodeUTF8(const char*& p, uint32_t& code, unsigned char& last_byte) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    unsigned continuation;
    if ((lead & 0xE0) == 0xC0) {
        continuation = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation = 3;
        code = lead & 0x07;
    } else {
        continuation = 1;
        code = lead & 0x1F;
    }
    // last_byte ends as the final byte consumed (0xA9 in the example). Callers pass it as the
    // list_byte that picks the extra-glyph bucket.
    last_byte = lead;
    const char* q = p + 1;
    for (unsigned i = 0; i < continuation; ++i, ++q) {
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c == 0) {
            p = q;
            return false;
        }
        code = (code << 6) | (c & 0x3F);
        last_byte = c;
    }
    p = q;
    return true;
}

float Font::FaceKerning(uint32_t previous_index, uint32_t next_index) const {
    // Both a missing face and a failed query give zero kerning, so the pair simply sits at its
    // advances.
    if (!face) return 0.0f;
    FT_Vector delta;
    // Scaled to the rendered size (26.6 pixels), so the space between a pair
    // follows the font size like the glyphs do.
    if (FT_Get_Kerning(face, previous_index, next_index, FT_KERNING_UNFITTED, &delta) != 0) return 0.0f;
    // For example, a delta.x of -128 is -2 pixels before display_scale.
    return float(delta.x) / 64.0f * display_scale;
}

// pair packs both ASCII slots as previous * kGlyphCount + next. The value is stored in
// ascii_kerning and the pair's bit is set in ascii_kerning_known, 64 pairs per word, so the face
// is asked about a pair only when this runs.
float Font::AsciiKerning(unsigned pair) const {
    ascii_kerning[pair] = FaceKerning(glyphs[pair / kGlyphCount].glyph_index, glyphs[pair % kGlyphCount].glyph_index);
    ascii_kerning_known[pair / 64] |= uint64_t(1) << (pair % 64);
    return ascii_kerning[pair];
}

// Lookup only, in the bucket chosen by the sequence's last byte. GetTextWidth is const and uses
// this, so a code that Text has not yet created adds nothing to a measured width.
const Glyph_TextGL* Font::FindExtraGlyph(uint32_t code, unsigned char list_byte) const {
    for (const Glyph_TextGL* glyph : extra_glyphs[list_byte])
        if (glyph->code == code) return glyph;
    return nullptr;
}

// Same bucket search, but a miss builds the glyph, so later calls for the code find the stored
// entry.
Glyph_TextGL* Font::ExtraGlyph(uint32_t code, unsigned char list_byte) {
    for (Glyph_TextGL* glyph : extra_glyphs[list_byte])
        if (glyph->code == code) return glyph;
    return CreateExtraGlyph(code, list_byte);
}

// A glyph beyond ASCII gets a texture of its own, just big enough for its
// cell (the bitmap, its shadow and a margin) in powers of two.
Glyph_TextGL* Font::CreateExtraGlyph(uint32_t code, unsigned char list_byte) {
    Glyph_TextGL* glyph = new Glyph_TextGL();
    glyph->code = code;
    // The glyph enters the list before rasterising, so a code whose bitmap or texture fails stays
    // as an empty entry and is not rebuilt on each draw. If the add itself fails, the caller gets
    // null and skips the character.
    if (!extra_glyphs[list_byte].Add(glyph)) {
        delete glyph;
        return nullptr;
    }
    long advance, top, left, rsb_delta;
    const GlyphBitmap* bitmap = GetGlyphBitmap(code, advance, top, left, rsb_delta);
    if (!bitmap) return glyph;

    // Only a visible shadow with a positive offset widens the cell; a negative offset adds
    // nothing.
    const int shadow_dx = shadow.w != 0 && shadow_offset[0] > 0 ? shadow_offset[0] : 0;
    const int shadow_dy = shadow.w != 0 && shadow_offset[1] > 0 ? shadow_offset[1] : 0;
    // The 4 is the margin: a 13-pixel bitmap with a 2-pixel shadow needs 13 + 2 + 4 = 19 before
    // rounding up.
    const int width = int(NextPowerOf2(unsigned(bitmap->width + shadow_dx + 4)));
    const int height = int(NextPowerOf2(unsigned(bitmap->rows + shadow_dy + 4)));
    if (width == 0 || height == 0 || width > kMaxAtlasSize || height > kMaxAtlasSize) return glyph;
    // calloc zero-fills, so the margin and unused area stay fully transparent.
    uint32_t* pixels = static_cast<uint32_t*>(calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
    if (!pixels) return glyph;
    int pen_x = 0, pen_y = 0;
    if (StuffIntoBitmap(pixels, width, height, pen_x, pen_y, *glyph, bitmap, advance, top, left,
                        rsb_delta, display_scale)) {
        RAL::GenTextures(1, &glyph->texture);
        if (glyph->texture != 0) {
            RAL::TexBind2D(glyph->texture);
            UploadPixels(pixels, width, height, true);
        }
    }
    // Without a texture the glyph stays listed but is cleared and given no advance, so it takes no
    // space in measured or drawn text.
    if (glyph->texture == 0) {
        glyph->Clear();
        glyph->advance = 0.0f;
    }
    free(pixels);
    return glyph;
}

float Font::GetTextWidth(const char* text, unsigned max_chars, bool stop_at_space,
                         bool exclude_last_advance) const {
    if (!text) return 0.0f;
    // Zero allows up to 10000 characters, where a multi-byte sequence counts as one.
    unsigned remaining = max_chars != 0 ? max_chars : 10000;
    float width = 0.0f, last_advance = 0.0f;
    const Glyph_TextGL* previous = nullptr;
    const char* p = text;
    for (; remaining > 0; --remaining) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) break;
        const Glyph_TextGL* glyph;
        if (c & 0x80) {
            uint32_t code;
            unsigned char list_byte;
            if (!DecodeUTF8(p, code, list_byte)) break;
            glyph = FindExtraGlyph(code, list_byte);
            if (!glyph) continue;
        } else {
            // stop_at_space lets Text measure just the next word.
            if (c == ' ' && stop_at_space) return width * text_scale;
            if (c == '\t' && tab_start > 0.0f) {
                // Rounds up to the next stop and ends the measure there: with tab_start 32 and
                // width 40, floor(1.25) + 1 = 2 gives 64.
                width = (std::floor(width / tab_start) + 1.0f) * tab_start;
                return width * text_scale;
            }
            // Any other control byte, newline included, ends the measurement.
            if (c < 32) break;
            glyph = &glyphs[c - 32];
            ++p;
        }
        // A fixed width replaces both kerning and each glyph's own advance.
        if (fixed_char_width > 0.0f) {
            width += fixed_char_width;
            last_advance = fixed_char_width;
        } else {
            if (previous) width += Kerning(*previous, *glyph);
            width += glyph->advance;
            last_advance = glyph->advance;
        }
        previous = glyph;
    }
    // Drops the trailing advance, so the result ends at the last glyph rather than where the next
    // would start; kerning already added stays.
    if (exclude_last_advance) width -= last_advance;
    return width * text_scale;
}

// Draws the vertices in the list with the texture they were made for and
// empties the list.
void Font::DrawPending() {
    if (vertex_list.vertex_count == 0) return;
    // With a zero batch_texture, whatever texture is bound stays bound.
    if (batch_texture != 0) RAL::TexBind2D(batch_texture);
    vertex_list.Bind();
    RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
    RAL::DrawArrays(vertex_list.primitive_type, 0, vertex_list.vertex_count);
    vertex_list.Reset();
}

void Font::Flush() { DrawPending(); }

namespace {

// Writes one vertex as four floats (position, then texture coordinates) followed by four colour
// bytes. memcpy avoids any alignment need at the byte offset.
inline void PutVertex(unsigned char* at, float x, float y, float u, float v,
                      const Vector4D<unsigned char>& colour) {
    const float f[4] = {x, y, u, v};
    memcpy(at, f, sizeof(f));
    const unsigned char c[4] = {colour.x, colour.y, colour.z, colour.w};
    memcpy(at + sizeof(f), c, sizeof(c));
}

}  // namespace

float Font::Text(const char* text, float max_width, bool measure_only, float* out_width,
                 float max_height) {
    // Null text or an uncreated font returns 0 and leaves out_width untouched.
    if (!text || !created) return 0.0f;
    if (out_width) *out_width = 0.0f;
    // Without a width limit the words need no measuring ahead.
    const bool wraps = max_width > 0.0f;
    // A non-positive max_height acts as no limit.
    if (max_height <= 0.0f) max_height = 10000000.0f;
    const float line_step = line_height * text_scale;
    const float fixed_step = fixed_char_width * text_scale;
    float x = pen_x, y = pen_y;

    if (!measure_only) {
        // With nothing pending, the first drawn glyph always differs from batch_texture, so its
        // texture is bound and starts a batch.
        if (vertex_list.vertex_count == 0) batch_texture = 0;
        vertex_list.Bind();
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
    }

    const Glyph_TextGL* previous = nullptr;
    bool after_space = false;
    const char* p = text;
    for (;;) {
        // Wrapping is decided only after a space, so the first word of a line never wraps, and a
        // word wider than max_width overflows. The next word is measured from p up to its
        // following space. If it would reach max_width, the pen moves to a new line and kerning
        // restarts.
        if (after_space) {
            after_space = false;
            if (wraps && (x - pen_x) + GetTextWidth(p, 0, true, false) >= max_width) {
                y += line_step;
                // Lines that would start past the height limit are dropped.
                if (y - pen_y >= max_height) break;
                x = pen_x;
                previous = nullptr;
            }
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) break;
        const Glyph_TextGL* glyph;
        if (c & 0x80) {
            uint32_t code;
            unsigned char list_byte;
            if (!DecodeUTF8(p, code, list_byte)) break;
            glyph = ExtraGlyph(code, list_byte);
            if (!glyph) continue;
        } else if (c >= 32) {
            glyph = &glyphs[c - 32];
            ++p;
        } else {
            ++p;
            // Tab stops count from pen_x in scaled units: tab_start 32 at text_scale 0.5 gives
            // stop 16, so x - pen_x = 20 moves to pen_x + 32.
            if (c == '\t') {
                if (tab_start > 0.0f) {
                    const float stop = tab_start * text_scale;
                    x = pen_x + (std::floor((x - pen_x) / stop) + 1.0f) * stop;
                }
            } else if (c == '\n') {
                x = pen_x;
                y += line_step;
                previous = nullptr;
            }
            continue;
        }

        if (previous) x += fixed_char_width > 0.0f ? fixed_step : Kerning(*previous, *glyph) * text_scale;
        // Spaces and zero-size glyphs advance the pen but emit no quad.
        if (!measure_only && c != ' ' && glyph->width > 0.0f && glyph->height > 0.0f) {
            // A glyph on another texture first draws what is pending with the old one, so each
            // draw call uses a single texture.
            if (glyph->texture != batch_texture) {
                DrawPending();
                batch_texture = glyph->texture;
                RAL::TexBind2D(batch_texture);
            }
            // A full list is drawn before it would overflow, whatever the
            // batch depth: batched calls add up past one call's glyphs.
            if (vertex_list.vertex_count + 6 > kBatchVertices) DrawPending();
            const float x0 = x + text_scale * glyph->x_offset;
            float y0 = y + text_scale * glyph->y_offset;
            const float x1 = x0 + text_scale * glyph->width;
            float y1 = y0 + text_scale * glyph->height;
            // Swapping the y edges while keeping the v coordinates flips the glyph vertically.
            if (upside_down) {
                const float swap = y0;
                y0 = y1;
                y1 = swap;
            }
            const float lu = glyph->left_u, tv = glyph->top_v, ru = glyph->right_u, bv = glyph->bottom_v;
            unsigned char* v = vertex_list.data + vertex_list.fill_position;
            const unsigned stride = VertexList_Font::kStride;
            // The six vertices form two triangles, (x0,y0)(x0,y1)(x1,y0) and
            // (x1,y0)(x0,y1)(x1,y1), which together cover the glyph rectangle.
            PutVertex(v, x0, y0, lu, tv, vertex_color);
            PutVertex(v + stride, x0, y1, lu, bv, vertex_color);
            PutVertex(v + 2 * stride, x1, y0, ru, tv, vertex_color);
            PutVertex(v + 3 * stride, x1, y0, ru, tv, vertex_color);
            PutVertex(v + 4 * stride, x0, y1, lu, bv, vertex_color);
            PutVertex(v + 5 * stride, x1, y1, ru, bv, vertex_color);
            vertex_list.vertex_count += 6;
            vertex_list.fill_position += 6 * stride;
        }
        x += (fixed_char_width > 0.0f ? fixed_char_width : glyph->advance) * text_scale;
        // out_width keeps the widest line's extent, because x returns to pen_x on each new line.
        if (out_width && x - pen_x > *out_width) *out_width = x - pen_x;
        previous = glyph;
        if (c == ' ') after_space = true;
    }

    // end_x and end_y keep where the pen stopped.
    end_x = x;
    end_y = y;
    // While batch_depth is above zero, the vertices stay pending until Flush or a later draw sends
    // them.
    if (!measure_only && batch_depth <= 0) DrawPending();
    // Returns the height used: a single line gives line_step, and each line break adds another.
    return (y - pen_y) + line_step;
}

}  // namespace KW
