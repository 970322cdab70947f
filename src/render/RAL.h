// SPDX-License-Identifier: GPL-3.0-or-later
// KW::RAL: the render abstraction layer, the only code of the engine that
// talks to OpenGL (1.x fixed function, client-side vertex arrays).
//
// It caches the GL state the engine changes often and sends a call only when
// the wanted value differs from the value last sent: setters record, and the
// draw calls send everything in one batch (ApplyCurrentStates). The three
// matrices and their stacks live in software and are loaded into GL only
// when they changed. It also owns the GL context on the SDL window.
//
// Every operation that would reach GL does nothing while no context exists,
// so code above it (the game manager, layouts) runs in tests without a
// display; the software state (wanted values, matrices) stays correct and is
// sent once a context is there.
#pragma once

#include <cstdint>

#include "foundation/Matrix4x4.h"
#include "foundation/Vector.h"

namespace KW {

// Display and frame globals, set by the window and the game manager's
// display set-up, read by BeginFrame and the layout code.
extern float application_width;   // logical design size
extern float application_height;
extern int window_width;  // drawable size of the window in pixels
extern int window_height;
extern int screen_width;  // set by BeginFrame
extern int screen_height;
extern float square_pixel_adjust;  // horizontal correction for non-square pixels
extern int viewport[4];            // x, y, width, height of the frame's viewport
extern int screen_largest_size;
extern float aspect_determine_width;
extern float aspect_determine_height;
extern int application_design_orientation;  // non-zero: designed for landscape
extern float application_aspect_ratio;      // < 0: no fixed ratio

// Even values are landscape, odd values portrait.
enum CommonAspectRatio {
    Aspect_4_3 = 0,
    Aspect_3_4,
    Aspect_3_2,
    Aspect_2_3,
    Aspect_16_9,
    Aspect_9_16,
    Aspect_16_10,
    Aspect_10_16,
    Aspect_Count
};

class RAL {
public:
    enum MatrixType { Matrix_ModelView = 0, Matrix_Projection, Matrix_Texture, Matrix_Count };
    enum RenderFlag {
        RenderFlag_Blend = 0,
        RenderFlag_Texture2D,
        RenderFlag_CullFace,
        RenderFlag_Lighting,
        RenderFlag_ScissorTest,
        RenderFlag_DepthTest,
        RenderFlag_Multisample,
        RenderFlag_Normalize,
        RenderFlag_Dither,
        RenderFlag_ColorMaterial,
        RenderFlag_ColorLogicOp,
        RenderFlag_Light0,
        RenderFlag_Fog,
        RenderFlag_Count
    };
    // BlendFactor_ZeroAlt maps to GL_ZERO as well; it keeps the numbering of stored
    // blend pairs.
    enum BlendFactor {
        BlendFactor_Zero = 0,
        BlendFactor_SrcAlpha,
        BlendFactor_One,
        BlendFactor_OneMinusSrcAlpha,
        BlendFactor_DstColor,
        BlendFactor_ZeroAlt
    };
    // Which fragments the depth test lets through: nearer than the stored
    // depth (the default), or farther.
    enum DepthFunction { Depth_Less = 0, Depth_Greater };
    enum VertexArrayElementType { VertexArray_Vertex = 0, VertexArray_TexCoord, VertexArray_Color, VertexArray_Normal, VertexArray_Count };
    enum AttribType { Attrib_Float = 0, Attrib_UnsignedByte, Attrib_Short, Attrib_Byte, Attrib_UnsignedShort };
    enum ShadeModelMode { Shade_Flat = 0, Shade_Smooth };
    enum VertexMode { VertexMode_Triangles = 0, VertexMode_TriangleStrip, VertexMode_Lines };
    enum TextureFormat { TextureFormat_RGB = 0, TextureFormat_RGBA, TextureFormat_Alpha };
    enum TextureDataType { TextureData_UnsignedShort565 = 0, TextureData_UnsignedByte };
    enum TextureWrap { Wrap_ClampToEdge = 0, Wrap_Repeat, Wrap_Clamp };
    enum TextureFilter {
        Filter_Nearest = 0,
        Filter_Linear,
        Filter_LinearMipmapNearest,
        Filter_LinearMipmapLinear
    };
    enum TextureEnvMode { TextureEnv_Modulate = 0, TextureEnv_Decal, TextureEnv_Blend, TextureEnv_Replace, TextureEnv_Add, TextureEnv_Combine };
    enum HintParameter {
        Hint_GenerateMipmap = 0,
        Hint_Fog,
        Hint_LineSmooth,
        Hint_PerspectiveCorrection,
        Hint_PointSmooth
    };
    enum HintValue { HintValue_Fastest = 0, HintValue_Nicest };
    enum MaterialParameter { Material_Shininess = 0, Material_Specular, Material_Ambient, Material_Diffuse };
    enum LightParameter { Light_Position = 0, Light_Specular, Light_Ambient, Light_Diffuse };
    // 2 hides the pointer for relative motion (the window warps it back);
    // 3 re-applies the stored mode and is never stored itself.
    enum MousePointerMode { MousePointer_Shown = 0, MousePointer_Hidden = 1, MousePointer_Relative = 2, MousePointer_Reapply = 3 };
    // Bit numbers of special_flags.
    typedef unsigned SpecialFlag;

    struct VertexElementInfo {
        const void* pointer;
        unsigned components;
        AttribType type;
        unsigned stride;
        const void* applied_pointer;
    };

    static constexpr int kMatrixStackDepth = 32;

    // ---- cached state (wanted, last sent, modified) ----
    static float current_color[4];
    static float applied_color[4];
    static bool color_modified;
    static uint32_t enabled_render_flags;
    static uint32_t applied_render_flags;
    static bool render_flags_modified;
    static uint32_t enabled_draw_arrays;
    static uint32_t applied_draw_arrays;
    static bool enabled_draw_arrays_modified;
    static VertexElementInfo vertex_element_info[VertexArray_Count];
    static bool draw_array_pointer_modified;
    static uint32_t current_blend_factors;  // source << 16 | destination
    static uint32_t applied_blend_factors;  // 0xFFFFFFFF: unknown
    static int current_depth_mask;
    static int applied_depth_mask;  // -1: unknown
    static int current_depth_function;
    static int applied_depth_function;  // -1: unknown
    static int current_shade_model;
    static int desired_shade_model;
    static int applied_shade_model;  // 2: unknown
    static uint32_t current_texture_id;
    static float uv_factor[3];
    static float uv_factor_matrix[16];
    static bool uses_uv_factor;
    static bool uv_factor_changed;
    static uint32_t special_flags;
    static int view_port[4];
    static uint32_t clear_buffer_bit_mask;

    // ---- matrices ----
    static float matrix[Matrix_Count][16];
    static float matrix_stack[Matrix_Count][kMatrixStackDepth][16];
    static int matrix_stack_count[Matrix_Count];
    static bool matrix_changed[Matrix_Count];
    static bool matrix_is_identity[Matrix_Count];
    static MatrixType current_matrix_mode;
    static float final_matrix[16];

    // ---- fog ----
    static const float fog_start;
    static const float fog_end;
    static const float fog_density;
    static const float fog_end_start_mul;

    // ---- capabilities ----
    static int supports_non_pot_textures;  // -1 unknown, 0 no, 1 yes
    static int supports_non_pot_repeat;
    static int supports_non_square_mipmaps;

    // ---- platform ----
    static void* glContext;   // SDL_GLContext; null while there is none
    static void* sdl_window;  // SDL_Window* the context belongs to
    static int mouse_pointer_mode;
    static int vsync;  // -1: never set

    // GL calls sent since start; benchmarks and the cache tests read it.
    static uint64_t gl_call_count;

    // Names what the draws that follow belong to (the backdrop, a world, the
    // layouts), so that a profiler can tell where a frame's pixels go. The
    // listener, when one is set, hears each name as drawing moves on to it;
    // without one a name costs a test. Names are string literals.
    using DrawGroupListener = void (*)(const char* group);
    static DrawGroupListener draw_group_listener;
    static void DrawGroup(const char* group) {
        if (draw_group_listener) draw_group_listener(group);
    }

    // ---- state setters (record only) ----
    static void EnableRenderFlag(RenderFlag flag);
    static void DisableRenderFlag(RenderFlag flag);
    static void SetRenderFlag(RenderFlag flag, bool on);
    static void EnableArray(VertexArrayElementType array);
    static void DisableArray(VertexArrayElementType array);
    static void EnableArray(VertexArrayElementType array, bool on);
    static void VertexPointer(unsigned components, AttribType type, unsigned stride, const void* data);
    static void TexCoordPointer(unsigned components, AttribType type, unsigned stride, const void* data);
    static void ColorPointer(unsigned components, AttribType type, unsigned stride, const void* data);
    static void NormalPointer(AttribType type, unsigned stride, const void* data);
    static void BlendFunc(BlendFactor source, BlendFactor destination);
    static void DepthMask(bool on);
    static void DepthFunc(DepthFunction function);
    static void ShadeModel(ShadeModelMode mode);
    static void Color4f(float r, float g, float b, float a);
    static void Color4fv(const float* rgba);
    static void Color4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    static void EnableSpecialFlag(SpecialFlag flag);
    static void DisableSpecialFlag(SpecialFlag flag);

    static void ApplyCurrentStates();
    // Marks every cached state as unknown so the next apply sends it all.
    static void ModifyAll();

    // ---- matrices (act on current_matrix_mode) ----
    static void MatrixChanged(MatrixType type);
    static void MatrixMode(MatrixType type);
    static void LoadIdentity();
    static void LoadMatrix(const Matrix4x4<float>& m);
    static void MultMatrix(const Matrix4x4<float>& m);
    static float* GetMatrix(MatrixType type);
    // Past the 32-entry stack a push is ignored (nothing is saved); an empty
    // stack makes a pop do nothing.
    static void PushMatrix();
    static void PopMatrix();
    static void Translate3f(float x, float y, float z);
    static void TranslateXYf(float x, float y);
    static void TranslateXf(float x);
    static void TranslateYf(float y);
    static void TranslateZf(float z);
    static void Scale3f(float x, float y, float z);
    static void ScaleXYf(float x, float y);
    static void ScaleXf(float x);
    static void ScaleYf(float y);
    static void Scalef(float s);
    static void Rotatef(float angle_degrees, float x, float y, float z, bool normalize_axis);
    static void Frustum(float left, float right, float bottom, float top, float near_z, float far_z);
    static void PerspectiveCoords(float left, float right, float bottom, float top, float near_z,
                                  float far_z);
    static void Perspective(float width, float height, float fovy_degrees, float near_z,
                            float far_z, float aspect);
    static void Ortho(float left, float right, float bottom, float top, float near_z, float far_z);
    static void MultMat(float* out, const float* a, const float* b);
    static void MultMat(float* a, const float* b);
    static void MultMat(const float* m);
    static void TransformCoord(Vector3D<float>& out, const Vector3D<float>& in, const float* m);
    static void TransformCoord(Vector2D<float>& out, const Vector3D<float>& in, const float* m);
    static void TransformCoord(Vector2D<float>& out, const Vector2D<float>& in, const float* m);
    static void MakeBillboard();
    static void UnMakeBillboard();
    static void ApplyCurrentMatrix();
    static void ApplyUVFactor();

    // ---- textures ----
    static void GenTextures(int n, uint32_t* names);
    static void DeleteTextures(int n, uint32_t* names);
    static void TexBind2D(uint32_t id);
    static void TexBind2D(uint32_t id, const float* factor);
    static void SetUVFactor(const float* factor);
    static void TexWrap2D(TextureWrap s, TextureWrap t);
    static void TexFilter2D(TextureFilter filter);
    static void TexGenMipmaps2D(bool on);
    static void TexImage2D(TextureFormat format, int width, int height, TextureDataType type,
                           const void* pixels);
    static void TexSubImage2D(TextureFormat format, int x, int y, int width, int height,
                              TextureDataType type, const void* pixels);
    static void TexEnvMode(TextureEnvMode mode);
    // Reads level 0 of the bound texture as width x height RGBA bytes, rows
    // from the first uploaded (the size must be the one stored). False
    // without a context or on a GL error.
    static bool GetTexImage2D(int width, int height, unsigned char* rgba);
    static void ConvertPixels(int width, int height, TextureFormat format, TextureDataType type,
                              void* pixels);
    static int MaxTextureWidth() { return 2048; }
    static int MaxTextureHeight() { return 2048; }
    static bool SupportsNPOTTextures();
    static bool SupportsNPOTRepeat();
    static bool SupportsNPOTMipmapGeneration() { return false; }
    static bool SupportsNonSquareMipmaps() { return supports_non_square_mipmaps > 0; }
    static bool SupportsMipmapping();
    static bool SupportsUVFactors() { return true; }

    // ---- drawing and buffers ----
    static void DrawArrays(VertexMode mode, unsigned first, unsigned count);
    static void DrawIndices(VertexMode mode, unsigned count, AttribType index_type,
                            const void* indices);
    // The buffers Clear empties.
    enum ClearBit : unsigned { ClearBit_Color = 1, ClearBit_Depth = 2, ClearBit_Stencil = 4 };
    // flags: ClearBit_* or-ed together.
    static void Clear(unsigned flags);
    static void ClearColor4f(float r, float g, float b, float a);
    // Bits 0 to 3: red, green, blue, alpha.
    static void ColorMask(unsigned flags);
    static void Hint(HintParameter parameter, HintValue value);
    static void Material(MaterialParameter parameter, float value);
    static void Material(MaterialParameter parameter, const float* values);
    static void Light(unsigned index, LightParameter parameter, const float* values);
    static void Viewport(int x, int y, int width, int height);
    static void ScissorScreen(int x, int y, int width, int height);
    static void ScissorViewport(float x, float y, float width, float height);
    static void ScissorLogical(float x, float y, float width, float height);
    static unsigned GetError();
    static void SwapBuffers();
    // Reads width x height pixels at x, y (GL window coordinates, bottom row
    // first) as tightly packed 8-bit RGB from the back buffer: the frame
    // drawn and not yet swapped. (The front buffer is not readable on every
    // driver.) False without a context.
    static bool ReadPixels(int x, int y, int width, int height, unsigned char* rgb);

    // ---- context and window ----
    // Sets the SDL GL attributes of the context the RAL needs (compatibility
    // profile, double buffer, 24-bit depth, no stencil, no accumulation).
    // On X11 the visual is chosen when the window is created, so the window
    // layer calls this before SDL_CreateWindow.
    static void SetContextAttributes();
    // Creates the GL context on an SDL_Window and sets the initial states.
    // Returns the GL version text, or null when there is no window, no
    // context, or the user declined to go on with a software renderer.
    static const char* InitRAL(void* window);
    static void DestroyRAL();
    static void WakeUpRAL();
    static void InitialRALStates();
    static void InitSoft();
    static void ResizeRAL() {}
    static void ChangeRenderBuffer() {}
    static void VSync(bool on);
    static bool IsVSyncEnabled() { return vsync != 0; }
    static void SetMousePointerMode(MousePointerMode mode);
    static MousePointerMode GetMousePointerMode() { return MousePointerMode(mouse_pointer_mode); }

    // True when the given GL_RENDERER text names the slow software renderer
    // that deserves a warning (llvmpipe is fast enough).
    static bool IsSlowSoftwareRenderer(const char* renderer);

private:
    static void SetPointer(VertexArrayElementType array, unsigned components, AttribType type,
                           unsigned stride, const void* data);
    static void LoadMatrixIntoGL(MatrixType type);
    static void ResetContextState();
};

// Frame helpers.
void BeginFrame(double aspect, bool fill);
// Shows the frame. Programs with a game window leave this to the window's
// SwapRenderBuffers, which swaps once per frame; tools and tests that draw
// without one call it.
void EndFrame();
void RestoreViewport();
// Fractions of KW::viewport, y from the top.
void glsNormalizedScissor(float x, float y, float w, float h);
// mode_hash: hash of "normal", "normal_premultiply", "additive" or
// "multiply" (0 counts as "normal"); anything else blends normally.
void SetBlendMode(unsigned mode_hash, bool premultiplied);
float GetAspectRatioAsFloat(CommonAspectRatio ratio);
// 0 up to 480 pixels, 1 up to 800, 2 up to 1024, else 3.
int DetermineCommonScreenSize();
CommonAspectRatio DetermineBestMatchingAspectRatio();
// The frame's design size (screen_width, screen_height) and the viewport's
// size in pixels.
void GetScreenSize(int& w, int& h);
void GetViewportSize(int& w, int& h);

}  // namespace KW
