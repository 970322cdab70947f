// SPDX-License-Identifier: GPL-3.0-or-later
// Font creation: the FreeType face, glyph rendering and the ASCII atlas.
#include "render/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/Files.h"
#include "foundation/Hash.h"
#include "foundation/MathHelpers.h"
#include "render/Image.h"
#include "render/RAL.h"
#include "resources/ResourceParameter.h"

namespace KW {

// Shared by every Font: the first Build opens the FreeType library, each Build takes one
// reference, and the Delete of a created font gives one back, closing the library when the count
// reaches zero.
FT_LibraryRec_* Font::library = nullptr;
int Font::library_reference_count = 0;

namespace {

// A glyph bitmap larger than this either way is refused: no size a font
// may have renders one, only a broken or hostile face would.
constexpr int kMaxGlyphBitmapSide = 4096;

// Negative offsets become 0 and others pass through, so -3 gives 0 and 5 stays 5.
int ClampShadowOffset(int offset) { return offset < 0 ? 0 : offset; }

// Red goes in the low byte and alpha in the top byte, and the same order is unpacked when blending
// below. Each channel is masked to 8 bits, so 300 would become 44.
inline uint32_t PackRGBA(int r, int g, int b, int a) {
    return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16) |
           (uint32_t(a & 0xFF) << 24);
}

// The result is truncated toward zero: Lerp(0, 255, 0.5) gives 127.
inline int Lerp(int from, int to, float t) { return int(float(from) + float(to - from) * t); }

}  // namespace

// The texture, advance, bearing, rsb_delta, code and glyph index are left as they were.
void Glyph_TextGL::Clear() {
    left_u = top_v = right_u = bottom_v = 0.0f;
    width = height = 0.0f;
    x_offset = y_offset = 0.0f;
}

Font::Font(unsigned id) { (void)id; }

// Delete keeps the converted buffer so it can be reused across rebuilds, which is why it is only
// freed here.
Font::~Font() {
    Delete();
    free(converted);
}

// A null array is ignored, and slots whose name hash is 0 are skipped.
void Font::ApplyParameters(const ResourceParameter* params, unsigned count) {
    if (!params) return;
    for (unsigned i = 0; i < count; ++i)
        if (params[i].name != 0) ApplyParameter(params[i].name, params[i].value.c_str());
}

// Unmatched hashes reach the default and change nothing.
void Font::ApplyParameter(uint32_t name_hash, const char* value) {
    if (!value) value = "";
    switch (name_hash) {
    // A non-numeric size parses as 0, which Build then rejects as below 1.
    case HashConst("size"):
        size = atoi(value);
        break;
    case HashConst("char_width"):
        fixed_char_width = float(atof(value));
        break;
    case HashConst("tab"):
        tab = float(atof(value));
        break;
    case HashConst("tab_start"):
        tab_start = float(atof(value));
        break;
    case HashConst("bold"):
        // Only a value hashing like "true" sets the flag; any other value, including "1", clears
        // it.
        bold = GenerateHashFromString(value) == HashConst("true");
        break;
    case HashConst("premultiply"):
        premultiply = GenerateHashFromString(value) == HashConst("true");
        break;
    // Setting color also resets end_color, so one colour alone gives a flat fill. An end_color
    // must therefore come after color, or color overwrites it.
    case HashConst("color"):
        color.SetFromHTML(value);
        end_color = color;
        break;
    case HashConst("mid_color"):
        mid_color.SetFromHTML(value);
        break;
    case HashConst("end_color"):
        end_color.SetFromHTML(value);
        break;
    case HashConst("shadow"):
        shadow.SetFromHTML(value);
        break;
    case HashConst("shadow_offset"): {
        // sscanf leaves unparsed fields at their current values: "5" changes dx only and keeps the
        // old dy.
        int dx = shadow_offset[0], dy = shadow_offset[1];
        sscanf(value, "%d,%d", &dx, &dy);
        // The shadow is baked to the right of and below the glyph inside its
        // cell; an offset up or left would land outside the cell.
        shadow_offset[0] = ClampShadowOffset(dx);
        shadow_offset[1] = ClampShadowOffset(dy);
        break;
    }
    default:
        break;
    }
}

bool Font::CreateFromData(const FileData& file) { return CreateFromMemory(file.data, file.size); }

// Build can fail after taking a library reference, copying the data or opening the face; Delete
// undoes whichever of these happened.
bool Font::CreateFromMemory(const unsigned char* data, uint32_t data_size) {
    // A font that could not be made holds nothing and draws nothing.
    if (Build(data, data_size)) return true;
    Delete();
    return false;
}

bool Font::Build(const unsigned char* data, uint32_t data_size) {
    // Rebuilding first releases the previous face, textures and library reference.
    Delete();
    vertex_list.Reset();
    if (!vertex_list.Allocate(kBatchVertices)) return false;

    if (!library) {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) return false;
        library = lib;
    }
    // created is set before any later failure, so the Delete in CreateFromMemory gives the
    // reference back.
    library_reference_count += 1;
    created = true;

    // An empty buffer fails only after the library reference has been taken.
    if (!data || data_size == 0) return false;
    // The face reads from this copy for as long as it is open, so the copy lives until Delete.
    font_data = static_cast<unsigned char*>(malloc(data_size));
    if (!font_data) return false;
    memcpy(font_data, data, data_size);
    font_data_size = data_size;
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(library, font_data, FT_Long(font_data_size), 0, &f) != 0) return false;
    face = f;

    // Glyphs are rendered at 1.5 times the size and shown at this scale. For size 18, faces render
    // at 27 pixels, and 27 × 0.6667 displays as 18.
    display_scale = 0.6666667f;
    // With the upper limit, 204 × 10 = 2040 rounds up to a 2048-pixel atlas width, the largest
    // allowed.
    if (size < 1 || size > kMaxSize) return false;
    if (bold) face->style_flags |= 1;
    const FT_UInt pixels = FT_UInt(float(size) * 1.5f);
    if (FT_Set_Pixel_Sizes(face, pixels, pixels) != 0) return false;
    line_height = float(size);
    has_kerning = FT_HAS_KERNING(face);
    // Cached ASCII kerning belongs to the previous face and is forgotten here.
    ForgetKerning();

    return BuildAtlas();
}

bool Font::BuildAtlas() {
    // The width is the next power of two above size × 10: size 18 gives 180, rounded to 256.
    // Height starts equal to the width and doubles (256, 512, …) until all glyphs fit or it
    // exceeds 2048.
    const int width = int(NextPowerOf2(unsigned(size) * 10u));
    if (width == 0 || width > kMaxAtlasSize) return false;

    uint32_t* pixels = nullptr;
    for (int height = width;; height *= 2) {
        if (height > kMaxAtlasSize) return false;
        // calloc zeroes the buffer, so 0 means an empty pixel, and StuffIntoBitmap blends only
        // over non-zero pixels.
        pixels = static_cast<uint32_t*>(calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
        if (!pixels) return false;
        int pen_x = 0, pen_y = 0;
        shelf_height = 0;
        bool full = false;
        // Each height attempt resets and re-renders all 96 glyphs. A code the face cannot render
        // keeps a reset record with no size or advance.
        for (unsigned code = 32; code < 32 + kGlyphCount; ++code) {
            Glyph_TextGL& glyph = glyphs[code - 32];
            glyph = Glyph_TextGL();
            glyph.code = code;
            long advance, top, left, rsb_delta;
            const GlyphBitmap* bitmap = GetGlyphBitmap(code, advance, top, left, rsb_delta);
            if (!bitmap) continue;
            if (!StuffIntoBitmap(pixels, width, height, pen_x, pen_y, glyph, bitmap, advance, top,
                                 left, rsb_delta, display_scale)) {
                full = true;
                break;
            }
        }
        if (!full) {
            atlas_width = width;
            atlas_height = height;
            break;
        }
        free(pixels);
        pixels = nullptr;
    }

    // The texture is only made once a height has been found that holds every glyph.
    RAL::GenTextures(1, &atlas_texture);
    if (atlas_texture == 0) {
        free(pixels);
        return false;
    }
    handle = atlas_texture;
    RAL::TexBind2D(atlas_texture);
    UploadPixels(pixels, atlas_width, atlas_height, true);
    // Every ASCII record points at the atlas, including records of glyphs that were skipped.
    for (Glyph_TextGL& glyph : glyphs) glyph.texture = atlas_texture;
    free(pixels);
    return true;
}

void Font::SetupTexParams(bool mipmaps) {
    // Clamping keeps filtering at an atlas border from sampling the opposite edge.
    RAL::TexWrap2D(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    if (mipmaps) {
        RAL::TexFilter2D(RAL::Filter_LinearMipmapNearest);
        RAL::TexGenMipmaps2D(true);
    } else {
        RAL::TexFilter2D(RAL::Filter_Linear);
        RAL::TexGenMipmaps2D(false);
    }
}

// Uploads into the bound texture in the font's pixel format: premultiplied
// RGBA, RGBA for coloured fonts, one alpha byte a pixel otherwise. A driver
// that refuses the mipmapped upload gets the same pixels without mipmaps.
bool Font::UploadPixels(uint32_t* pixels, int width, int height, bool mipmaps) {
    // Alpha-only applies in exactly the IsAlphaOnly case, in which StuffIntoBitmap wrote one byte
    // a pixel into the front of the buffer.
    RAL::TextureFormat format = RAL::TextureFormat_Alpha;
    if (premultiply) {
        PremultipyAlpha(pixels, unsigned(width) * unsigned(height));
        format = RAL::TextureFormat_RGBA;
    } else if (color.w != 0) {
        format = RAL::TextureFormat_RGBA;
    }
    SetupTexParams(mipmaps);
    // Up to 16 errors already pending are drained, so the check after the upload sees only errors
    // the upload raised.
    for (int i = 0; i < 16 && RAL::GetError() != 0; ++i) {
    }
    RAL::ConvertPixels(width, height, format, RAL::TextureData_UnsignedByte, pixels);
    RAL::TexImage2D(format, width, height, RAL::TextureData_UnsignedByte, pixels);
    if (RAL::GetError() != 0) {
        SetupTexParams(false);
        RAL::TexImage2D(format, width, height, RAL::TextureData_UnsignedByte, pixels);
        return RAL::GetError() == 0;
    }
    return true;
}

// Runs whether or not the font was created, so copied font data is freed on every path.
void Font::Delete() {
    vertex_list.Reset();
    vertex_list.Allocate(0);
    batch_texture = 0;
    // The guard makes a second Delete leave the library count alone.
    if (created) {
        for (auto& list : extra_glyphs) {
            // Each extra glyph owns a texture of its own and is deleted one by one.
            for (Glyph_TextGL* glyph : list)
                if (glyph->texture != 0) RAL::DeleteTextures(1, &glyph->texture);
            list.Clear();
        }
        if (atlas_texture != 0) RAL::DeleteTextures(1, &atlas_texture);
        atlas_texture = 0;
        atlas_width = atlas_height = 0;
        for (Glyph_TextGL& glyph : glyphs) glyph = Glyph_TextGL();
        if (face) FT_Done_Face(face);
        face = nullptr;
        has_kerning = false;
        ForgetKerning();
        library_reference_count -= 1;
        // When the last reference goes, the library is closed and the count is pinned back to 0.
        if (library_reference_count <= 0 && library) {
            FT_Done_FreeType(library);
            library = nullptr;
            library_reference_count = 0;
        }
        created = false;
    }
    handle = 0;
    free(font_data);
    font_data = nullptr;
    font_data_size = 0;
}

const GlyphBitmap* Font::GetGlyphBitmap(unsigned long code, long& advance, long& top, long& left,
                                        long& rsb_delta) {
    // Outputs are zeroed first so that every null return reports zeros.
    advance = top = left = rsb_delta = 0;
    if (!face) return nullptr;
    // Codes the face has no glyph for would render its "missing" box.
    if (FT_Get_Char_Index(face, FT_ULong(code)) == 0) return nullptr;
    if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_DEFAULT) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    // Bold asks for heavier strokes than the face has: thicken the outline
    // before it is rendered (its advance grows with it).
    if (bold) FT_GlyphSlot_Embolden(slot);
    // Slots that already hold a bitmap (embedded bitmaps) skip rendering.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return nullptr;

    FT_Bitmap converted_bitmap;
    // Initialising first lets FT_Bitmap_Done run safely on every exit, even when no conversion
    // took place.
    FT_Bitmap_Init(&converted_bitmap);
    const FT_Bitmap* source = &slot->bitmap;
    if (source->pixel_mode != FT_PIXEL_MODE_GRAY) {
        if (FT_Bitmap_Convert(library, &slot->bitmap, &converted_bitmap, 1) != 0) {
            FT_Bitmap_Done(library, &converted_bitmap);
            return nullptr;
        }
        source = &converted_bitmap;
    }
    const int w = int(source->width), rows = int(source->rows);
    // The side limit also caps bytes at 16M, so the 32-bit product below cannot overflow.
    if (w < 0 || rows < 0 || w > kMaxGlyphBitmapSide || rows > kMaxGlyphBitmapSide) {
        FT_Bitmap_Done(library, &converted_bitmap);
        return nullptr;
    }
    const uint32_t bytes = uint32_t(w) * uint32_t(rows);
    // The buffer only grows and is shared by all calls, so each returned bitmap is overwritten by
    // the next call.
    if (bytes > converted_size) {
        unsigned char* grown = static_cast<unsigned char*>(realloc(converted, bytes));
        if (!grown) {
            FT_Bitmap_Done(library, &converted_bitmap);
            return nullptr;
        }
        converted = grown;
        converted_size = bytes;
    }
    // Copied row by row to one byte a pixel and full range, whatever the
    // pitch direction and grey levels of the source.
    const unsigned levels = source->num_grays > 1 ? source->num_grays - 1 : 255;
    for (int r = 0; r < rows; ++r) {
        // With a negative pitch the rows are stored bottom-up, so the top row r = 0 is read from
        // the far end of the buffer.
        const unsigned char* src = source->pitch >= 0
                                       ? source->buffer + size_t(r) * size_t(source->pitch)
                                       : source->buffer + size_t(rows - 1 - r) * size_t(-source->pitch);
        unsigned char* dst = converted + size_t(r) * size_t(w);
        if (levels == 255) {
            memcpy(dst, src, size_t(w));
        } else {
            for (int c = 0; c < w; ++c) dst[c] = (unsigned char)(unsigned(src[c]) * 255u / levels);
        }
    }
    FT_Bitmap_Done(library, &converted_bitmap);

    glyph_bitmap.width = w;
    glyph_bitmap.rows = rows;
    glyph_bitmap.pitch = w;
    glyph_bitmap.buffer = converted;
    advance = long(slot->advance.x);
    top = long(slot->bitmap_top);
    left = long(slot->bitmap_left);
    rsb_delta = long(slot->rsb_delta);
    return &glyph_bitmap;
}

bool Font::StuffIntoBitmap(uint32_t* pixels, int width, int height, int& pen_x, int& pen_y,
                           Glyph_TextGL& glyph, const GlyphBitmap* bitmap, long advance, long top,
                           long left, long rsb_delta, float scale) {
    // A shadow is baked only when its alpha is non-zero, and the cell grows by its offset. A 10×12
    // bitmap with offset 2,2 fills a 12×14 cell.
    const bool has_shadow = shadow.w != 0;
    const int shadow_dx = has_shadow ? ClampShadowOffset(shadow_offset[0]) : 0;
    const int shadow_dy = has_shadow ? ClampShadowOffset(shadow_offset[1]) : 0;
    const int bitmap_width = bitmap && bitmap->width > 0 ? bitmap->width : 0;
    const int rows = bitmap && bitmap->rows > 0 && bitmap->buffer ? bitmap->rows : 0;
    const int cell_width = bitmap_width + shadow_dx;
    const int cell_height = rows + shadow_dy;

    glyph.x_offset = float(left) * scale;
    // The advance is 26.6 fixed point: 1728 / 64 gives 27 pixels, which is 18 after the 2/3 scale.
    glyph.advance = float(advance) / 64.0f * scale;
    glyph.left = int(left);
    glyph.rsb_delta = int(rsb_delta);
    // A width of 0 asks only for horizontal metrics. Nothing is placed, and the sizes and texture
    // coordinates are left alone.
    if (width == 0) return true;

    // Puts the bitmap top below the line top: size 18 with top 14 gives (18 − 14 − 1) × 0.667 = 2.
    glyph.y_offset = float(long(size) - top - 1) * scale;
    glyph.width = float(cell_width) * scale;
    glyph.height = float(cell_height) * scale;
    glyph.glyph_index = face ? FT_Get_Char_Index(face, FT_ULong(glyph.code)) : 0;
    // Without a pixel buffer, the glyph is taken to fill a texture of its own, with coordinates
    // spanning 0 to 1.
    if (!pixels) {
        glyph.left_u = glyph.top_v = 0.0f;
        glyph.right_u = glyph.bottom_v = 1.0f;
        return true;
    }
    if (width < 0 || height <= 0) return false;
    if (pen_x < 0) pen_x = 0;
    if (pen_y < 0) pen_y = 0;

    // Shelf packing: glyphs left to right, a new shelf below the tallest
    // glyph of the last one when the row is used up.
    if (pen_x == 0) shelf_height = 0;
    // A cell must end strictly before the width, or it starts a new shelf 4 pixels below the
    // tallest cell of the last one. The 4-pixel gaps, here and after each cell, keep neighbours
    // from bleeding in when the atlas is filtered.
    if (!(pen_x + cell_width < width)) {
        pen_x = 0;
        pen_y += shelf_height + 4;
        shelf_height = 0;
    }
    if (cell_height > shelf_height) shelf_height = cell_height;
    // Returning false makes BuildAtlas retry with double the height.
    if (pen_y + cell_height >= height) return false;
    const int x = pen_x, y = pen_y;

    if (rows > 0 && bitmap_width > 0) {
        const unsigned char* coverage = bitmap->buffer;
        const int pitch = bitmap->pitch;
        // Only the part of a glyph inside the atlas is written.
        const int columns = x + bitmap_width <= width ? bitmap_width : width - x;
        if (IsAlphaOnly()) {
            unsigned char* bytes = reinterpret_cast<unsigned char*>(pixels);
            for (int r = 0; r < rows && y + r < height; ++r)
                memcpy(bytes + size_t(y + r) * size_t(width) + size_t(x),
                       coverage + size_t(r) * size_t(pitch), size_t(columns));
        } else {
            Vector4D<unsigned char> top_color = color, middle = mid_color, bottom = end_color;
            // Premultiplied fonts without a colour are baked white, leaving the colour to the
            // vertex colour.
            if (premultiply && color.w == 0) {
                top_color = middle = bottom = Vector4D<unsigned char>{255, 255, 255, 255};
            }
            if (has_shadow) {
                // The shadow is written first and the glyph blended over it. Shadow alpha scales
                // with coverage: coverage 255 and alpha 128 give (255 × 128) >> 8 = 127.
                const int sx = x + shadow_dx, sy = y + shadow_dy;
                const int shadow_columns = sx + bitmap_width <= width ? bitmap_width : width - sx;
                for (int r = 0; r < rows && sy + r < height; ++r) {
                    const unsigned char* src = coverage + size_t(r) * size_t(pitch);
                    uint32_t* dst = pixels + size_t(sy + r) * size_t(width) + size_t(sx);
                    for (int c = 0; c < shadow_columns; ++c)
                        if (src[c] != 0)
                            dst[c] = PackRGBA(shadow.x, shadow.y, shadow.z,
                                              int((unsigned(src[c]) * shadow.w) >> 8));
                }
            }
            // A mid colour whose red byte is 0 counts as absent, giving one top-to-bottom blend.
            // Otherwise the top half blends to the mid colour and the rest from it: with 10 rows,
            // row 4 has t = 0.8 toward the mid colour, and row 5 starts at the mid colour.
            const int half = rows / 2;
            for (int r = 0; r < rows && y + r < height; ++r) {
                // One-row glyphs and the middle row of a two-row glyph have
                // nowhere to blend to: they take the starting colour.
                Vector4D<unsigned char> from, to;
                float t;
                if (middle.x == 0) {
                    from = top_color;
                    to = bottom;
                    t = rows > 1 ? float(r) / float(rows - 1) : 0.0f;
                } else if (r < half) {
                    from = top_color;
                    to = middle;
                    t = float(r) / float(half);
                } else {
                    from = middle;
                    to = bottom;
                    t = half > 0 ? float(r - half) / float(half) : 0.0f;
                }
                const int cr = Lerp(from.x, to.x, t), cg = Lerp(from.y, to.y, t),
                          cb = Lerp(from.z, to.z, t);
                const unsigned char* src = coverage + size_t(r) * size_t(pitch);
                uint32_t* dst = pixels + size_t(y + r) * size_t(width) + size_t(x);
                for (int c = 0; c < columns; ++c) {
                    const int a = src[c];
                    if (a == 0) continue;
                    const uint32_t d = dst[c];
                    // On an empty pixel the glyph colour is written with its coverage as alpha.
                    // Over the shadow the colour is blended and the larger alpha kept: red 0 under
                    // 255 at coverage 128 gives 127.
                    if (d == 0) {
                        dst[c] = PackRGBA(cr, cg, cb, a);
                    } else {
                        const int dr = int(d & 0xFF), dg = int((d >> 8) & 0xFF),
                                  db = int((d >> 16) & 0xFF), da = int(d >> 24);
                        dst[c] = PackRGBA((dr * (255 - a) + cr * a) >> 8,
                                          (dg * (255 - a) + cg * a) >> 8,
                                          (db * (255 - a) + cb * a) >> 8, da > a ? da : a);
                    }
                }
            }
        }
    }

    // The coordinates span the whole cell, shadow included, matching the width and height set
    // above.
    glyph.left_u = float(x) / float(width);
    glyph.top_v = float(y) / float(height);
    glyph.right_u = float(x + cell_width) / float(width);
    glyph.bottom_v = float(y + cell_height) / float(height);
    pen_x = x + cell_width + 4;
    return true;
}

}  // namespace KW
