// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Font: text drawn with TrueType fonts through FreeType.
//
// On creation the 96 printable ASCII characters are rendered once into one
// atlas texture, optionally coloured with a vertical two- or three-colour
// gradient and a baked drop shadow. Characters beyond ASCII (UTF-8 text) are
// rendered on first use into small textures of their own. Glyphs are
// rendered at 1.5 times the nominal size and shown at 2/3 scale, which keeps
// them smooth when layouts draw them scaled.
//
// Text is drawn as two triangles a glyph through one vertex list, with
// kerning, fixed-width mode, tab stops, line feeds and word wrapping. One
// atlas means ordinary text costs one bind and one draw call; layouts batch
// several Text calls into one draw by raising batch_depth and calling Flush.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/Array.h"
#include "foundation/Vector.h"
#include "render/GLObject.h"
#include "render/VertexList.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace KW {

class FileData;
struct ResourceParameter;

// One glyph: where it sits in its texture and how it moves the pen. Sizes
// and offsets are in display units (rendered pixels × display scale).
struct Glyph_TextGL {
    uint32_t texture = 0;  // the atlas for ASCII
    float left_u = 0.0f, top_v = 0.0f, right_u = 0.0f, bottom_v = 0.0f;
    float width = 0.0f, height = 0.0f;
    float x_offset = 0.0f, y_offset = 0.0f;
    float advance = 0.0f;
    int left = 0;       // bitmap left bearing, rendered pixels
    int rsb_delta = 0;  // right-side hinting delta
    uint32_t code = 0;
    uint32_t glyph_index = 0;  // for kerning

    // Zeroes the texture coordinates, sizes and offsets.
    void Clear();
};

// An 8-bit coverage bitmap, one byte a pixel, rows `pitch` bytes apart.
struct GlyphBitmap {
    int width = 0;
    int rows = 0;
    int pitch = 0;
    const unsigned char* buffer = nullptr;
};

// Decodes the UTF-8 sequence whose lead byte (top bit set) p points at and
// moves p past it. 110xxxxx, 1110xxxx and 11110xxx take one, two and three
// continuation bytes; any other byte with the top bit set is read as a
// two-byte lead. A NUL where a continuation byte belongs ends the text: p is
// left on the NUL and false comes back. last_byte receives the sequence's
// final byte (extra glyphs are filed by it).
bool DecodeUTF8(const char*& p, uint32_t& code, unsigned char& last_byte);

class Font : public GLObject {
public:
    static constexpr unsigned kGlyphCount = 96;  // codes 32..127
    static constexpr unsigned kBatchVertices = 6144;  // 1024 glyphs
    static constexpr int kMaxAtlasSize = 2048;
    static constexpr int kMaxSize = 204;  // size × 10 must stay within the atlas limit

    explicit Font(unsigned id);
    ~Font() override;

    // The res.xml parameters: size, bold, color, mid_color, end_color,
    // shadow, shadow_offset, char_width, tab, tab_start, premultiply.
    // Unknown names and empty slots are ignored.
    void ApplyParameters(const ResourceParameter* params, unsigned count) override;
    // One parameter by its name hash.
    void ApplyParameter(uint32_t name_hash, const char* value);

    // Opens the face from the file's bytes (kept while the face is open) and
    // builds the ASCII atlas. False when the face does not open, the size is
    // below 1, the atlas would exceed 2048 pixels either way, or no texture
    // can be had.
    bool CreateFromData(const FileData& file);
    // The same from bytes in memory (copied).
    bool CreateFromMemory(const unsigned char* data, uint32_t size);
    // Fonts are made from their file only; the atlas is bound by Text.
    bool Create() override { return false; }
    void Bind() override {}
    bool IsCreated() const override { return created; }
    void Delete() override;

    // Renders code into an 8-bit bitmap (valid until the next call) and
    // reports the advance (26.6 fixed point), the bitmap top, its left
    // bearing and the right-side delta. Null, with all outputs 0, for a code
    // the face cannot render.
    const GlyphBitmap* GetGlyphBitmap(unsigned long code, long& advance, long& top, long& left,
                                      long& rsb_delta);
    // Fills the glyph record and draws the bitmap into an atlas of
    // width × height pixels at the pen (shelf packing). False when the atlas
    // is full. Every write is clipped to the atlas.
    bool StuffIntoBitmap(uint32_t* pixels, int width, int height, int& pen_x, int& pen_y,
                         Glyph_TextGL& glyph, const GlyphBitmap* bitmap, long advance, long top,
                         long left, long rsb_delta, float scale);
    void SetupTexParams(bool mipmaps);

    // Width of text up to max_chars characters (0: no limit), stopping at a
    // control character, at a tab (after moving to its stop) and, with
    // stop_at_space, at a space. Characters beyond ASCII count only once
    // their glyph exists.
    float GetTextWidth(const char* text, unsigned max_chars, bool stop_at_space,
                       bool exclude_last_advance) const;
    // Draws (or measures) text from the pen position, wrapping at max_width
    // and stopping wrapped lines at max_height (both: ≤ 0 means no limit).
    // Returns the height used; out_width receives the widest line.
    float Text(const char* text, float max_width, bool measure_only, float* out_width,
               float max_height);
    // Draws what batched Text calls left in the vertex list and empties it.
    void Flush();

    // The extra glyph of a code beyond ASCII, or null while it was never
    // drawn. list_byte is the last byte of the code's UTF-8 sequence.
    const Glyph_TextGL* FindExtraGlyph(uint32_t code, unsigned char list_byte) const;
    unsigned ExtraGlyphCount(unsigned char list_byte) const { return extra_glyphs[list_byte].Count(); }
    const Glyph_TextGL& GetGlyph(unsigned char c) const { return glyphs[(c < 32 || c > 127 ? 32 : c) - 32]; }
    unsigned AtlasTexture() const { return atlas_texture; }
    int AtlasWidth() const { return atlas_width; }
    int AtlasHeight() const { return atlas_height; }
    unsigned VertexCount() const { return vertex_list.vertex_count; }
    // The quads waiting to be drawn (while batch_depth holds them back).
    const VertexList_Font& PendingVertices() const { return vertex_list; }
    // Kerning between two glyphs in display units (text scale 1). Pairs of
    // ASCII glyphs are asked of the face once and kept in a table.
    float Kerning(const Glyph_TextGL& previous, const Glyph_TextGL& next) const {
        if (!has_kerning) return 0.0f;
        if (!IsAsciiGlyph(previous) || !IsAsciiGlyph(next))
            return FaceKerning(previous.glyph_index, next.glyph_index);
        const unsigned pair = (previous.code - 32) * kGlyphCount + (next.code - 32);
        if (ascii_kerning_known[pair / 64] & (uint64_t(1) << (pair % 64))) return ascii_kerning[pair];
        return AsciiKerning(pair);
    }

    static FT_LibraryRec_* library;
    static int library_reference_count;

    // Drawing state, set by the layouts that draw with the font.
    float pen_x = 0.0f, pen_y = 0.0f, pen_z = 0.0f;
    // Where the last Text call left the pen: after its last glyph, on the
    // top of its last row (an editing caret goes there).
    float end_x = 0.0f, end_y = 0.0f;
    Vector4D<unsigned char> vertex_color{255, 255, 255, 255};
    float text_scale = 1.0f;
    float fixed_char_width = -1.0f;
    bool upside_down = false;
    int batch_depth = 0;

    // Creation parameters.
    int size = 18;
    float line_height = 18.0f;
    bool bold = false;
    bool premultiply = false;
    float tab = 0.0f;
    float tab_start = 0.0f;
    // Colours: red, green, blue, alpha bytes.
    Vector4D<unsigned char> color{0, 0, 0, 0};  // alpha 0: an alpha-only font
    Vector4D<unsigned char> mid_color{0, 0, 0, 0};
    Vector4D<unsigned char> end_color{0, 0, 0, 0};
    Vector4D<unsigned char> shadow{0, 0, 0, 0};  // alpha 0: no shadow
    int shadow_offset[2] = {2, 2};
    float display_scale = 0.6666667f;

private:
    Glyph_TextGL* ExtraGlyph(uint32_t code, unsigned char list_byte);
    Glyph_TextGL* CreateExtraGlyph(uint32_t code, unsigned char list_byte);
    bool Build(const unsigned char* data, uint32_t size);
    bool BuildAtlas();
    bool UploadPixels(uint32_t* pixels, int width, int height, bool mipmaps);
    bool IsAlphaOnly() const { return color.w == 0 && !premultiply; }
    void DrawPending();
    float FaceKerning(uint32_t previous_index, uint32_t next_index) const;
    // Looks the pair up in the face and keeps it.
    float AsciiKerning(unsigned pair) const;
    bool IsAsciiGlyph(const Glyph_TextGL& glyph) const {
        return glyph.code >= 32 && glyph.code < 32 + kGlyphCount && &glyph == &glyphs[glyph.code - 32];
    }
    void ForgetKerning() { memset(ascii_kerning_known, 0, sizeof(ascii_kerning_known)); }

    Glyph_TextGL glyphs[kGlyphCount];
    uint32_t atlas_texture = 0;
    int atlas_width = 0;
    int atlas_height = 0;
    FT_FaceRec_* face = nullptr;
    bool created = false;
    bool has_kerning = false;
    // Kerning of ASCII pairs by (previous - 32) * kGlyphCount + next - 32,
    // valid where its bit in ascii_kerning_known is set.
    mutable float ascii_kerning[kGlyphCount * kGlyphCount];
    mutable uint64_t ascii_kerning_known[kGlyphCount * kGlyphCount / 64] = {};
    OwnedArray<Glyph_TextGL> extra_glyphs[256];
    VertexList_Font vertex_list;
    unsigned char* font_data = nullptr;
    uint32_t font_data_size = 0;
    // Height of the atlas shelf being filled.
    int shelf_height = 0;
    // The texture the vertices in the list belong to (0: none yet).
    uint32_t batch_texture = 0;
    // The last rendered bitmap, converted to 8 bits where needed.
    GlyphBitmap glyph_bitmap;
    unsigned char* converted = nullptr;
    uint32_t converted_size = 0;
};

}  // namespace KW
