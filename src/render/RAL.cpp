// SPDX-License-Identifier: GPL-3.0-or-later
// The render layer's state cache, textures, drawing and the GL context.
// Matrices are in RALMatrix.cpp, the frame helpers in Frame.cpp.
#include "render/RAL.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>

#include "platform/Options.h"
#include "platform/System.h"
#include "render/RALInternal.h"

namespace KW {

// ---------------------------------------------------------------------------
// Static state

float RAL::current_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Starts at a colour that differs from the initial current_color, so the first ApplyColor sends
// glColor4f.
float RAL::applied_color[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
// Together with applied_render_flags and the other *_modified flags, this lets the Apply functions
// skip all work until a setter has actually changed something.
bool RAL::color_modified = true;
uint32_t RAL::enabled_render_flags = 0;
uint32_t RAL::applied_render_flags = 0;
bool RAL::render_flags_modified = true;
uint32_t RAL::enabled_draw_arrays = 0;
uint32_t RAL::applied_draw_arrays = 0;
bool RAL::enabled_draw_arrays_modified = true;
RAL::VertexElementInfo RAL::vertex_element_info[VertexArray_Count] = {};
bool RAL::draw_array_pointer_modified = true;
uint32_t RAL::current_blend_factors = 0;
uint32_t RAL::applied_blend_factors = 0;
int RAL::current_depth_mask = 1;
// Here -1, and -1 for applied_depth_function, stand for "unknown to the cache". current_depth_mask
// is only ever 0 or 1, so the next ApplyCurrentStates always resends the mask.
int RAL::applied_depth_mask = -1;
int RAL::current_depth_function = RAL::Depth_Less;
int RAL::applied_depth_function = -1;
int RAL::current_shade_model = Shade_Smooth;
int RAL::desired_shade_model = Shade_Smooth;
int RAL::applied_shade_model = 2;
uint32_t RAL::current_texture_id = 0;
float RAL::uv_factor[3] = {1.0f, 1.0f, 1.0f};
float RAL::uv_factor_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
bool RAL::uses_uv_factor = false;
bool RAL::uv_factor_changed = false;
uint32_t RAL::special_flags = 0;
int RAL::view_port[4] = {0, 0, 0, 0};
// All bits set means Clear keeps every buffer the caller asks for. Clearing a bit here suppresses
// that buffer even when it is requested.
uint32_t RAL::clear_buffer_bit_mask = 0xFFFFFFFFu;

const float RAL::fog_start = 17.0f;
const float RAL::fog_end = 34.0f;
const float RAL::fog_density = 0.3f;
// The precomputed reciprocal of the fog range: 1 / (34 - 17) = 1 / 17.
const float RAL::fog_end_start_mul = 1.0f / (34.0f - 17.0f);

// A value of -1 means not probed yet. SupportsNPOTTextures fills this in once a context exists and
// caches 0 or 1 from then on.
int RAL::supports_non_pot_textures = -1;
int RAL::supports_non_pot_repeat = 0;
// This stays -1 unless SupportsNPOTTextures reads an extension string; in that case it becomes 0.
int RAL::supports_non_square_mipmaps = -1;

void* RAL::glContext = nullptr;
void* RAL::sdl_window = nullptr;
int RAL::mouse_pointer_mode = 0;
// A value of -1 means VSync was never called, so InitRAL leaves the driver's swap interval alone.
// Otherwise the stored choice is applied to each new context.
int RAL::vsync = -1;
uint64_t RAL::gl_call_count = 0;
RAL::DrawGroupListener RAL::draw_group_listener = nullptr;

// A pointer no caller ever hands in: an applied pointer set to it is
// "forgotten" and the next apply sends the real one, even a null pointer.
static const char forgotten_pointer_tag = 0;
static const void* const kForgottenPointer = &forgotten_pointer_tag;

// ---------------------------------------------------------------------------
// Enumeration tables

static const GLenum kRenderFlagGL[RAL::RenderFlag_Count] = {
    GL_BLEND,         GL_TEXTURE_2D, GL_CULL_FACE, GL_LIGHTING,       GL_SCISSOR_TEST,
    GL_DEPTH_TEST,    GL_MULTISAMPLE, GL_NORMALIZE, GL_DITHER,        GL_COLOR_MATERIAL,
    GL_COLOR_LOGIC_OP, GL_LIGHT0,     GL_FOG};
// Indexed by BlendFactor. The last entry repeats GL_ZERO under a second enum value, and
// ApplyBlendFunc treats that value as the highest valid index.
static const GLenum kBlendFactorGL[] = {GL_ZERO, GL_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA,
                                        GL_DST_COLOR, GL_ZERO};
static const GLenum kArrayGL[RAL::VertexArray_Count] = {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY,
                                               GL_COLOR_ARRAY, GL_NORMAL_ARRAY};
static const GLenum kAttribTypeGL[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT, GL_BYTE,
                                       GL_UNSIGNED_SHORT};
static const GLenum kDepthFunctionGL[] = {GL_LESS, GL_GREATER};
static const GLenum kShadeModelGL[] = {GL_FLAT, GL_SMOOTH};
static const GLenum kVertexModeGL[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINES};
static const GLenum kTextureFormatGL[] = {GL_RGB, GL_RGBA, GL_ALPHA};
static const GLenum kTextureDataTypeGL[] = {GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_BYTE};
static const GLenum kTextureWrapGL[] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_CLAMP};
static const GLenum kMinFilterGL[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST,
                                      GL_LINEAR_MIPMAP_LINEAR};
static const GLenum kMagFilterGL[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR, GL_LINEAR};
static const GLenum kTextureEnvModeGL[] = {GL_MODULATE, GL_DECAL, GL_BLEND,
                                           GL_REPLACE,  GL_ADD,   GL_COMBINE};
static const GLenum kHintParameterGL[] = {GL_GENERATE_MIPMAP_HINT, GL_FOG_HINT,
                                          GL_LINE_SMOOTH_HINT, GL_PERSPECTIVE_CORRECTION_HINT,
                                          GL_POINT_SMOOTH_HINT};
static const GLenum kHintValueGL[] = {GL_FASTEST, GL_NICEST};
static const GLenum kMaterialGL[] = {GL_SHININESS, GL_SPECULAR, GL_AMBIENT, GL_DIFFUSE};
static const GLenum kLightGL[] = {GL_POSITION, GL_SPECULAR, GL_AMBIENT, GL_DIFFUSE};

// ---------------------------------------------------------------------------
// State setters

void RAL::EnableRenderFlag(RenderFlag flag) {
    SetRenderFlag(flag, true);
}

void RAL::DisableRenderFlag(RenderFlag flag) {
    SetRenderFlag(flag, false);
}

// Compares the wanted mask with the current one so that render_flags_modified is only raised by a
// real change. Enabling a flag that is already on costs nothing at draw time.
void RAL::SetRenderFlag(RenderFlag flag, bool on) {
    uint32_t bit = 1u << flag;
    uint32_t wanted = on ? (enabled_render_flags | bit) : (enabled_render_flags & ~bit);
    if (wanted == enabled_render_flags) return;
    enabled_render_flags = wanted;
    render_flags_modified = true;
}

void RAL::EnableArray(VertexArrayElementType array) {
    EnableArray(array, true);
}

void RAL::DisableArray(VertexArrayElementType array) {
    EnableArray(array, false);
}

// Works like SetRenderFlag, but on the client-side vertex array mask that ApplyArrays sends.
void RAL::EnableArray(VertexArrayElementType array, bool on) {
    uint32_t bit = 1u << array;
    uint32_t wanted = on ? (enabled_draw_arrays | bit) : (enabled_draw_arrays & ~bit);
    if (wanted == enabled_draw_arrays) return;
    enabled_draw_arrays = wanted;
    enabled_draw_arrays_modified = true;
}

// Any change of pointer, component count, type or stride marks the applied pointer as forgotten.
// This matters because ApplyPointers compares only the pointer. For example, the same buffer with
// its stride moved from 12 to 16 still gets glVertexPointer resent.
void RAL::SetPointer(VertexArrayElementType array, unsigned components, AttribType type,
                     unsigned stride, const void* data) {
    VertexElementInfo& e = vertex_element_info[array];
    if (e.pointer != data || e.components != components || e.type != type) {
        e.pointer = data;
        e.components = components;
        e.type = type;
        e.applied_pointer = kForgottenPointer;
    }
    if (e.stride != stride) {
        e.stride = stride;
        e.applied_pointer = kForgottenPointer;
    }
    if (e.applied_pointer == kForgottenPointer) draw_array_pointer_modified = true;
}

void RAL::VertexPointer(unsigned components, AttribType type, unsigned stride, const void* data) {
    SetPointer(VertexArray_Vertex, components, type, stride, data);
}

void RAL::TexCoordPointer(unsigned components, AttribType type, unsigned stride,
                          const void* data) {
    SetPointer(VertexArray_TexCoord, components, type, stride, data);
}

void RAL::ColorPointer(unsigned components, AttribType type, unsigned stride, const void* data) {
    SetPointer(VertexArray_Color, components, type, stride, data);
}

void RAL::NormalPointer(AttribType type, unsigned stride, const void* data) {
    SetPointer(VertexArray_Normal, 3, type, stride, data);
}

void RAL::BlendFunc(BlendFactor source, BlendFactor destination) {
    // Packs both factors into one word, source in the high 16 bits and destination in the low 16.
    // A single comparison in ApplyBlendFunc then detects any change.
    current_blend_factors = (uint32_t(source) << 16) | uint32_t(destination);
}

void RAL::DepthMask(bool on) {
    current_depth_mask = on ? 1 : 0;
}

void RAL::DepthFunc(DepthFunction function) {
    current_depth_function = function;
}

void RAL::ShadeModel(ShadeModelMode mode) {
    // Both fields take the mode, but ApplyCurrentStates reads only desired_shade_model.
    current_shade_model = mode;
    desired_shade_model = mode;
}

void RAL::Color4f(float r, float g, float b, float a) {
    current_color[0] = r;
    current_color[1] = g;
    current_color[2] = b;
    current_color[3] = a;
    color_modified = true;
}

void RAL::Color4fv(const float* rgba) {
    Color4f(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void RAL::Color4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    // This factor is 1/255, so 255 maps to 1.0 and 0 maps to 0.0.
    const float k = 0.003921569f;
    Color4f(r * k, g * k, b * k, a * k);
}

void RAL::EnableSpecialFlag(SpecialFlag flag) {
    // Flags of 32 or above are ignored because the flags live in one 32-bit word.
    if (flag < 32) special_flags |= 1u << flag;
}

void RAL::DisableSpecialFlag(SpecialFlag flag) {
    if (flag < 32) special_flags &= ~(1u << flag);
}

// ---------------------------------------------------------------------------
// Sending the cached state

static void ApplyColor() {
    if (RAL::enabled_draw_arrays & (1u << RAL::VertexArray_Color)) {
        // glColor is undefined after drawing with a colour array, so the
        // colour goes out again once the array is switched off.
        RAL::color_modified = true;
        // -1000 is not a colour any caller sets, so the comparison below is bound to fail and
        // glColor4f goes out the next time the colour array is off.
        RAL::applied_color[3] = -1000.0f;
        return;
    }
    if (!RAL::color_modified) return;
    const float* c = RAL::current_color;
    float* a = RAL::applied_color;
    if (c[3] != a[3] || c[0] != a[0] || c[1] != a[1] || c[2] != a[2]) {
        memcpy(a, c, sizeof(RAL::current_color));
        KW_GL(glColor4f(c[0], c[1], c[2], c[3]));
    }
}

static void ApplyRenderFlags() {
    if (!RAL::render_flags_modified) return;
    RAL::render_flags_modified = false;
    // The XOR leaves exactly the flags that differ between the wanted and the sent state. The loop
    // stops as soon as every differing bit has been handled.
    uint32_t differ = RAL::enabled_render_flags ^ RAL::applied_render_flags;
    for (int i = 0; differ != 0 && i < RAL::RenderFlag_Count; ++i) {
        uint32_t bit = 1u << i;
        if (!(differ & bit)) continue;
        differ &= ~bit;
        if (RAL::enabled_render_flags & bit)
            KW_GL(glEnable(kRenderFlagGL[i]));
        else
            KW_GL(glDisable(kRenderFlagGL[i]));
    }
    RAL::applied_render_flags = RAL::enabled_render_flags;
}

static void ApplyBlendFunc() {
    if (RAL::current_blend_factors == RAL::applied_blend_factors) return;
    // The blend function is not sent while blending is off and is not recorded as sent either. It
    // therefore goes out on the first apply after blending is enabled.
    if (!(RAL::enabled_render_flags & (1u << RAL::RenderFlag_Blend))) return;
    uint32_t src = RAL::current_blend_factors >> 16, dst = RAL::current_blend_factors & 0xFFFF;
    // A factor beyond the table leaves GL and the cache untouched, so the previously sent pair
    // stays in effect.
    if (src > RAL::BlendFactor_ZeroAlt || dst > RAL::BlendFactor_ZeroAlt) return;
    KW_GL(glBlendFunc(kBlendFactorGL[src], kBlendFactorGL[dst]));
    RAL::applied_blend_factors = RAL::current_blend_factors;
}

static void ApplyArrays() {
    if (!RAL::enabled_draw_arrays_modified) return;
    RAL::enabled_draw_arrays_modified = false;
    uint32_t differ = RAL::enabled_draw_arrays ^ RAL::applied_draw_arrays;
    for (int i = 0; i < RAL::VertexArray_Count; ++i) {
        uint32_t bit = 1u << i;
        if (!(differ & bit)) continue;
        if (RAL::enabled_draw_arrays & bit)
            KW_GL(glEnableClientState(kArrayGL[i]));
        else
            KW_GL(glDisableClientState(kArrayGL[i]));
    }
    RAL::applied_draw_arrays = RAL::enabled_draw_arrays;
}

static void ApplyPointers() {
    if (!RAL::draw_array_pointer_modified) return;
    RAL::draw_array_pointer_modified = false;
    for (int i = 0; i < RAL::VertexArray_Count; ++i) {
        RAL::VertexElementInfo& e = RAL::vertex_element_info[i];
        // A forgotten entry never equals a real pointer, so it always passes here, even when the
        // pointer is null.
        if (e.pointer == e.applied_pointer) continue;
        e.applied_pointer = e.pointer;
        // Components stay 0 until a Set*Pointer call. Such an entry is marked as applied without
        // any GL call.
        if (e.components == 0) continue;  // never set: GL keeps its default
        GLenum type = kAttribTypeGL[e.type];
        switch (i) {
            case RAL::VertexArray_Vertex:
                KW_GL(glVertexPointer(GLint(e.components), type, GLsizei(e.stride), e.pointer));
                break;
            case RAL::VertexArray_TexCoord:
                KW_GL(glTexCoordPointer(GLint(e.components), type, GLsizei(e.stride), e.pointer));
                break;
            case RAL::VertexArray_Color:
                KW_GL(glColorPointer(GLint(e.components), type, GLsizei(e.stride), e.pointer));
                break;
            default:
                // Normal arrays take no component count: GL's normal pointer is always three
                // components, which NormalPointer also records.
                KW_GL(glNormalPointer(type, GLsizei(e.stride), e.pointer));
                break;
        }
    }
}

// The order here is colour (which depends on the colour array's enabled state), render flags,
// blend (which depends on the blend flag), arrays and pointers, then depth mask, depth function
// and shade model.
void RAL::ApplyCurrentStates() {
    // Nothing is recorded as sent while there is no context to send it to.
    if (!glContext) return;
    ApplyColor();
    ApplyRenderFlags();
    ApplyBlendFunc();
    ApplyArrays();
    ApplyPointers();
    if (current_depth_mask != applied_depth_mask) {
        KW_GL(glDepthMask(current_depth_mask != 0 ? GL_TRUE : GL_FALSE));
        applied_depth_mask = current_depth_mask;
    }
    if (current_depth_function != applied_depth_function) {
        // current_depth_function indexes kDepthFunctionGL directly, so it must be Depth_Less or
        // the other entry.
        KW_GL(glDepthFunc(kDepthFunctionGL[current_depth_function]));
        applied_depth_function = current_depth_function;
    }
    if (desired_shade_model != applied_shade_model) {
        // Any model other than Shade_Flat is sent as GL_SMOOTH.
        KW_GL(glShadeModel(kShadeModelGL[desired_shade_model == Shade_Flat ? 0 : 1]));
        applied_shade_model = desired_shade_model;
    }
}

// Makes every cached "applied" value disagree with the current one, so the next ApplyCurrentStates
// resends all of them. The flag masks become the complement of the wanted bits, limited to the
// defined flags, so every flag is explicitly enabled or disabled. Pointers are not covered and are
// handled by the callers.
void RAL::ModifyAll() {
    memcpy(applied_color, current_color, sizeof(applied_color));
    applied_color[3] = -1000.0f;
    color_modified = true;
    applied_render_flags = ~enabled_render_flags & ((1u << RenderFlag_Count) - 1);
    render_flags_modified = true;
    applied_draw_arrays = ~enabled_draw_arrays & ((1u << VertexArray_Count) - 1);
    enabled_draw_arrays_modified = true;
    applied_blend_factors = 0xFFFFFFFFu;
    applied_depth_mask = -1;
    applied_depth_function = -1;
    applied_shade_model = 2;
}

// ---------------------------------------------------------------------------
// Textures

void RAL::GenTextures(int n, uint32_t* names) {
    if (n <= 0 || !names) return;
    if (!glContext) {
        // Without a context, every requested name comes back as 0.
        memset(names, 0, sizeof(uint32_t) * size_t(n));
        return;
    }
    KW_GL(glGenTextures(n, names));
}

void RAL::DeleteTextures(int n, uint32_t* names) {
    if (n <= 0 || !names) return;
    KW_GL(glDeleteTextures(n, names));
    for (int i = 0; i < n; ++i) {
        // GL resets the binding to 0 when the bound texture is deleted, and this keeps
        // current_texture_id in step with that. Every entry of names is then zeroed for the
        // caller.
        if (names[i] != 0 && names[i] == current_texture_id) current_texture_id = 0;
        names[i] = 0;
    }
}

void RAL::TexBind2D(uint32_t id) {
    if (id == current_texture_id) return;
    current_texture_id = id;
    KW_GL(glBindTexture(GL_TEXTURE_2D, id));
    // Binding through this overload drops any UV factor. If one was in use, the change is flagged.
    if (uses_uv_factor) {
        uses_uv_factor = false;
        uv_factor_changed = true;
    }
}

void RAL::TexBind2D(uint32_t id, const float* factor) {
    // When the texture is already bound, the call returns before SetUVFactor, so the factor is
    // only taken when the binding changes.
    if (id == current_texture_id) return;
    current_texture_id = id;
    KW_GL(glBindTexture(GL_TEXTURE_2D, id));
    SetUVFactor(factor);
}

// A null factor turns scaling off. Otherwise a scaling matrix is built that divides u by factor[0]
// and v by factor[1] and multiplies the third coordinate by factor[2]. For example, {0.5, 0.25, 1}
// gives diagonal entries 2, 4, 1, 1. The rebuild is skipped when scaling was already on with the
// same first two factors.
void RAL::SetUVFactor(const float* factor) {
    if (!factor) {
        if (uses_uv_factor) uv_factor_changed = true;
        uses_uv_factor = false;
        return;
    }
    if (!uses_uv_factor || uv_factor_changed || factor[0] != uv_factor[0] ||
        factor[1] != uv_factor[1]) {
        uv_factor[0] = factor[0];
        uv_factor[1] = factor[1];
        uv_factor[2] = factor[2];
        float* m = uv_factor_matrix;
        memset(m, 0, sizeof(uv_factor_matrix));
        m[0] = 1.0f / factor[0];
        m[5] = 1.0f / factor[1];
        m[10] = factor[2];
        m[15] = 1.0f;
        uv_factor_changed = true;
    }
    uses_uv_factor = true;
}

void RAL::TexWrap2D(TextureWrap s, TextureWrap t) {
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(kTextureWrapGL[s])));
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(kTextureWrapGL[t])));
}

void RAL::TexFilter2D(TextureFilter filter) {
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(kMinFilterGL[filter])));
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(kMagFilterGL[filter])));
}

void RAL::TexGenMipmaps2D(bool on) {
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, on ? GL_TRUE : GL_FALSE));
}

void RAL::TexImage2D(TextureFormat format, int width, int height, TextureDataType type,
                     const void* pixels) {
    GLenum f = kTextureFormatGL[format];
    KW_GL(glTexImage2D(GL_TEXTURE_2D, 0, GLint(f), width, height, 0, f,
                       kTextureDataTypeGL[type], pixels));
}

void RAL::TexSubImage2D(TextureFormat format, int x, int y, int width, int height,
                        TextureDataType type, const void* pixels) {
    KW_GL(glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, kTextureFormatGL[format],
                          kTextureDataTypeGL[type], pixels));
}

static void ClearGLErrors();

bool RAL::GetTexImage2D(int width, int height, unsigned char* rgba) {
    if (!glContext || !rgba || width <= 0 || height <= 0) return false;
    GLint stored_width = 0, stored_height = 0;
    ClearGLErrors();
    KW_GL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &stored_width));
    KW_GL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &stored_height));
    // The caller's buffer is sized from width and height, so a texture of another size is refused
    // before anything is read into it.
    if (stored_width != width || stored_height != height) return false;
    // With pack alignment 1, the rows come out tightly packed at width * 4 bytes.
    KW_GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    KW_GL(glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
    return glGetError() == GL_NO_ERROR;
}

void RAL::TexEnvMode(TextureEnvMode mode) {
    KW_GL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(kTextureEnvModeGL[mode])));
}

void RAL::ConvertPixels(int, int, TextureFormat, TextureDataType, void*) {}

static bool ExtensionListed(const char* extensions, const char* name) {
    size_t n = strlen(name);
    // Accepts a match only when it is a whole space-separated entry. A longer name that merely
    // begins with the one sought has no space or terminator after it, so it is rejected, and the
    // search moves on.
    for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        bool startOk = p == extensions || p[-1] == ' ';
        bool endOk = p[n] == 0 || p[n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// Drops errors left by earlier calls, so the next glGetError speaks of the
// calls in between only (bounded: a lost context may report errors forever).
static void ClearGLErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Uploads an empty 258 x 258 image (not a power of two) into the bound
// texture and reports whether GL accepted it.
static bool ProbeNPOTUpload(GLint wrap) {
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap));
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap));
    ClearGLErrors();
    KW_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 258, 258, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    return glGetError() == GL_NO_ERROR;
}

bool RAL::SupportsNPOTTextures() {
    // Once probed, the cached answer is returned without touching GL.
    if (supports_non_pot_textures >= 0) return supports_non_pot_textures > 0;
    if (!glContext) return false;  // asked again once a context exists

    // The probe uses its own texture with linear filtering and no mipmap generation, so the upload
    // is tested without mipmap completeness getting in the way.
    GLuint probe = 0;
    KW_GL(glGenTextures(1, &probe));
    KW_GL(glBindTexture(GL_TEXTURE_2D, probe));
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    KW_GL(glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE));

    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    bool yes;
    // The extension string decides when GL provides one; an upload test is only the fallback.
    if (extensions) {
        yes = ExtensionListed(extensions, "GL_APPLE_texture_2D_limited_npot") ||
              ExtensionListed(extensions, "GL_ARB_texture_non_power_of_two");
        supports_non_square_mipmaps = 0;
    } else {
        yes = ProbeNPOTUpload(GL_CLAMP_TO_EDGE);
    }
    // The FORCE_POT desktop option overrides whatever was found.
    if (DesktopOptionIsTrue("FORCE_POT")) yes = false;
    supports_non_pot_textures = yes ? 1 : 0;
    // Repeat support is always tested by an actual upload with GL_REPEAT wrapping, whatever the
    // extension string says.
    supports_non_pot_repeat = ProbeNPOTUpload(GL_REPEAT) ? 1 : 0;

    KW_GL(glDeleteTextures(1, &probe));
    // The probe borrowed the binding; the cache must stay true to GL.
    KW_GL(glBindTexture(GL_TEXTURE_2D, current_texture_id));
    return yes;
}

bool RAL::SupportsNPOTRepeat() {
    SupportsNPOTTextures();
    return supports_non_pot_repeat > 0;
}

bool RAL::SupportsMipmapping() {
    // Read once on the first call and fixed for the rest of the run.
    static const bool supported = !DesktopOptionIsTrue("NO_MIPMAPPING");
    return supported;
}

// ---------------------------------------------------------------------------
// Drawing and buffers

void RAL::DrawArrays(VertexMode mode, unsigned first, unsigned count) {
    if (!glContext) return;
    // Matrices, cached states and the UV factor are all sent before each draw, so setter calls
    // made since the last draw take effect now. DrawIndices does the same.
    ApplyCurrentMatrix();
    ApplyCurrentStates();
    ApplyUVFactor();
    KW_GL(glDrawArrays(kVertexModeGL[mode], GLint(first), GLsizei(count)));
}

void RAL::DrawIndices(VertexMode mode, unsigned count, AttribType index_type,
                      const void* indices) {
    if (!glContext) return;
    ApplyCurrentMatrix();
    ApplyCurrentStates();
    ApplyUVFactor();
    KW_GL(glDrawElements(kVertexModeGL[mode], GLsizei(count), kAttribTypeGL[index_type], indices));
}

void RAL::Clear(unsigned flags) {
    static constexpr struct {
        unsigned bit;
        GLbitfield gl;
    } kBuffers[] = {{ClearBit_Color, GL_COLOR_BUFFER_BIT},
                    {ClearBit_Depth, GL_DEPTH_BUFFER_BIT},
                    {ClearBit_Stencil, GL_STENCIL_BUFFER_BIT}};
    GLbitfield mask = 0;
    // Translates the RAL clear bits to GL buffer bits and then drops any buffers that
    // clear_buffer_bit_mask excludes.
    for (const auto& buffer : kBuffers)
        if (flags & buffer.bit) mask |= buffer.gl;
    mask &= clear_buffer_bit_mask;
    if (!glContext || mask == 0) return;
    // Depth writes off would silently keep the old depth buffer; an unknown
    // mask is treated the same way and ends up known as off.
    if ((mask & GL_DEPTH_BUFFER_BIT) && applied_depth_mask != 1) {
        KW_GL(glDepthMask(GL_TRUE));
        KW_GL(glClear(mask));
        KW_GL(glDepthMask(GL_FALSE));
        // GL is left with depth writes off and the cache records 0. A current mask of 1 is
        // therefore resent by the next ApplyCurrentStates.
        applied_depth_mask = 0;
        return;
    }
    KW_GL(glClear(mask));
}

void RAL::ClearColor4f(float r, float g, float b, float a) {
    KW_GL(glClearColor(r, g, b, a));
}

void RAL::ColorMask(unsigned flags) {
    KW_GL(glColorMask((flags & 1) ? GL_TRUE : GL_FALSE, (flags & 2) ? GL_TRUE : GL_FALSE,
                      (flags & 4) ? GL_TRUE : GL_FALSE, (flags & 8) ? GL_TRUE : GL_FALSE));
}

void RAL::Hint(HintParameter parameter, HintValue value) {
    KW_GL(glHint(kHintParameterGL[parameter], kHintValueGL[value]));
}

void RAL::Material(MaterialParameter parameter, float value) {
    KW_GL(glMaterialf(GL_FRONT_AND_BACK, kMaterialGL[parameter], value));
}

void RAL::Material(MaterialParameter parameter, const float* values) {
    KW_GL(glMaterialfv(GL_FRONT_AND_BACK, kMaterialGL[parameter], values));
}

void RAL::Light(unsigned index, LightParameter parameter, const float* values) {
    KW_GL(glLightfv(GLenum(GL_LIGHT0 + index), kLightGL[parameter], values));
}

void RAL::Viewport(int x, int y, int width, int height) {
    view_port[0] = x;
    view_port[1] = y;
    view_port[2] = width;
    view_port[3] = height;
    KW_GL(glViewport(x, y, width, height));
}

void RAL::ScissorScreen(int x, int y, int width, int height) {
    KW_GL(glScissor(x, y, width, height));
}

void RAL::ScissorViewport(float x, float y, float width, float height) {
    // The offsets are relative to the viewport origin, and every value is truncated to whole
    // pixels.
    ScissorScreen(int(float(view_port[0]) + x), int(float(view_port[1]) + y), int(width),
                  int(height));
}

// Takes fractions of the viewport with y measured from the top and converts them to GL pixels
// measured from the bottom, rounding to nearest. For a viewport of 0, 0, 800, 600 and x 0.25, y
// 0.1, width 0.5, height 0.2, this gives 200, 600 - 60 - 120 = 420, 400, 120.
void RAL::ScissorLogical(float x, float y, float width, float height) {
    float vx = float(view_port[0]), vy = float(view_port[1]);
    float vw = float(view_port[2]), vh = float(view_port[3]);
    ScissorScreen(int(vx + vw * x + 0.5f), int(vy + vh - vh * y - vh * height + 0.5f),
                  int(vw * width + 0.5f), int(vh * height + 0.5f));
}

unsigned RAL::GetError() {
    if (!glContext) return 0;
    return glGetError();
}

bool RAL::ReadPixels(int x, int y, int width, int height, unsigned char* rgb) {
    if (!glContext || !rgb || width <= 0 || height <= 0) return false;
    // Only errors of this read decide the answer.
    ClearGLErrors();
    // Reads from the back buffer with rows tightly packed at width * 3 bytes, in GL's
    // bottom-to-top row order.
    KW_GL(glReadBuffer(GL_BACK));
    KW_GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    KW_GL(glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb));
    return glGetError() == GL_NO_ERROR;
}

void RAL::SwapBuffers() {
    if (!glContext || !sdl_window) return;
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdl_window));
}

// ---------------------------------------------------------------------------
// Context and window

bool RAL::IsSlowSoftwareRenderer(const char* renderer) {
    // Only the softpipe renderer counts as slow here; other software renderers pass.
    return renderer && strstr(renderer, "softpipe") != nullptr;
}

void RAL::SetContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
}

const char* RAL::InitRAL(void* window) {
    // An existing context is destroyed first, so there is never more than one context at a time.
    if (glContext) DestroyRAL();
    sdl_window = window;
    if (!window) return nullptr;
    SDL_Window* w = static_cast<SDL_Window*>(window);
    SetContextAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(w);
    if (!context) {
        sdl_window = nullptr;
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(w, context) != 0) {
        SDL_GL_DeleteContext(context);
        sdl_window = nullptr;
        return nullptr;
    }
    glContext = context;

    // On softpipe the user is asked whether to continue, with No as the default. Any answer other
    // than Yes tears the context down and reports failure by returning null.
    if (IsSlowSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)))) {
        AlertAnswer go_on = ShowAlert("Warning",
                                      "Software renderer detected.\n"
                                      "The program will most likely crawl without hardware 3D "
                                      "support.\n"
                                      "Do you still want to continue?",
                                      AlertType_Warning, AlertMode_YesNo, AlertAnswer_No);
        if (go_on != AlertAnswer_Yes) {
            DestroyRAL();
            return nullptr;
        }
    }
    if (vsync >= 0) SDL_GL_SetSwapInterval(vsync != 0 ? 1 : 0);
    InitialRALStates();
    // Returns GL's version string on success. Every failure path above returns null.
    return reinterpret_cast<const char*>(glGetString(GL_VERSION));
}

void RAL::DestroyRAL() {
    if (glContext) {
        // The context is released from the window before it is deleted.
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdl_window), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext));
        glContext = nullptr;
    }
    sdl_window = nullptr;
}

// A new context knows nothing of the old one: no texture is bound, the
// texture matrix is the identity and every cached flag is stale.
void RAL::ResetContextState() {
    current_texture_id = 0;
    uses_uv_factor = false;
    uv_factor_changed = false;
    uv_factor[0] = uv_factor[1] = uv_factor[2] = 1.0f;
    for (VertexElementInfo& e : vertex_element_info) e.applied_pointer = kForgottenPointer;
    draw_array_pointer_modified = true;
    ModifyAll();
}

// Resets only the cached values (matrices, colour, blend, depth, shade model, flags) without
// calling GL.
void RAL::InitSoft() {
    for (int t = 0; t < Matrix_Count; ++t) {
        SetIdentity(matrix[t]);
        matrix_changed[t] = true;
        matrix_is_identity[t] = true;
        matrix_stack_count[t] = 0;
    }
    current_matrix_mode = Matrix_ModelView;
    Color4f(1.0f, 1.0f, 1.0f, 1.0f);
    current_blend_factors = 0;
    current_depth_mask = 1;
    current_depth_function = Depth_Less;
    ShadeModel(Shade_Smooth);
    enabled_render_flags = 0;
    enabled_draw_arrays = 0;
    SetIdentity(final_matrix);
    SetIdentity(uv_factor_matrix);
    clear_buffer_bit_mask = 0xFFFFFFFFu;
}

// The order matters. InitSoft and the defaults set what is wanted, and ResetContextState marks
// everything stale. Then the fixed GL state is sent, and Clear runs with the depth mask unknown,
// so it briefly enables depth writes. Finally ApplyCurrentStates sends the wanted state.
void RAL::InitialRALStates() {
    InitSoft();
    special_flags = 0;
    // Only 2D texturing and the vertex array start enabled.
    enabled_render_flags = 1u << RenderFlag_Texture2D;
    for (VertexElementInfo& e : vertex_element_info) e.applied_pointer = kForgottenPointer;
    enabled_draw_arrays = 1u << VertexArray_Vertex;
    BlendFunc(BlendFactor_SrcAlpha, BlendFactor_OneMinusSrcAlpha);
    ShadeModel(Shade_Flat);
    DepthMask(false);
    ResetContextState();

    KW_GL(glMatrixMode(GL_MODELVIEW));
    KW_GL(glFogi(GL_FOG_MODE, GL_LINEAR));
    KW_GL(glFogf(GL_FOG_DENSITY, fog_density));
    KW_GL(glFogf(GL_FOG_START, fog_start));
    KW_GL(glFogf(GL_FOG_END, fog_end));
    Hint(Hint_GenerateMipmap, HintValue_Nicest);
    Hint(Hint_Fog, HintValue_Fastest);
    Hint(Hint_LineSmooth, HintValue_Fastest);
    Hint(Hint_PerspectiveCorrection, HintValue_Fastest);
    Hint(Hint_PointSmooth, HintValue_Nicest);
    KW_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    TexEnvMode(TextureEnv_Modulate);
    ClearColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    Clear(1 | 2 | 4);
    TexEnvMode(TextureEnv_Modulate);
    ApplyCurrentStates();
}

void RAL::WakeUpRAL() {
    // Forgets every pointer and marks all cached state stale, then sends it all again. After this,
    // GL matches the cache even if something changed GL state behind it.
    for (VertexElementInfo& e : vertex_element_info) e.applied_pointer = kForgottenPointer;
    draw_array_pointer_modified = true;
    ModifyAll();
    ApplyCurrentStates();
}

void RAL::VSync(bool on) {
    vsync = on ? 1 : 0;
    // The choice is stored even without a context, so InitRAL can apply it to the next context.
    if (glContext) SDL_GL_SetSwapInterval(on ? 1 : 0);
}

void RAL::SetMousePointerMode(MousePointerMode mode) {
    if (int(mode) == mouse_pointer_mode) return;
    // MousePointer_Reapply keeps the stored mode and only resends it. Every mode other than
    // MousePointer_Shown hides the cursor.
    if (mode != MousePointer_Reapply) mouse_pointer_mode = mode;
    if (!sdl_window || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_ShowCursor(mouse_pointer_mode != MousePointer_Shown ? SDL_DISABLE : SDL_ENABLE);
}

}  // namespace KW
