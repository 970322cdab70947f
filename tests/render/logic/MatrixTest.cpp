// SPDX-License-Identifier: GPL-3.0-or-later
// The render layer's software matrices and state records, without a GL
// context (nothing reaches GL; the software state must still be right).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/Matrix4x4.h"
#include "render/RAL.h"

using namespace KW;

namespace {

// Reads the matrix of whatever mode is current at call time, so a test that has switched to the
// projection mode gets the projection matrix here.
Matrix4x4<float> Current() {
    Matrix4x4<float> m;
    memcpy(m.m, RAL::GetMatrix(RAL::current_matrix_mode), sizeof(m.m));
    return m;
}

// Wraps a raw 16-float array, such as GetMatrix for a named mode or the output of MultMat, so it
// can be compared with ExpectNear or with a product.
Matrix4x4<float> FromArray(const float* a) {
    Matrix4x4<float> m;
    memcpy(m.m, a, sizeof(m.m));
    return m;
}

// Compares element by element within 1e-5 and names the failing index, so a wrong translation
// shows up as element 12, 13 or 14.
void ExpectNear(const Matrix4x4<float>& a, const Matrix4x4<float>& b) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << "element " << i;
}

// A matrix that is not the identity, so operations take the multiplying path.
Matrix4x4<float> Base() {
    Matrix4x4<float> m;
    // The fill is (i * 7) % 5 - 1.5, so the first four elements are -1.5, 0.5, 2.5 and -0.5; the
    // diagonal starts at -1.5, so the identity fast path can never be taken.
    for (int i = 0; i < 16; ++i) m.m[i] = float((i * 7) % 5) - 1.5f;
    return m;
}

// Each test starts from freshly reset software state; the ASSERT in SetUp stops the test body if a
// GL context exists, because with one present the calls could go to GL.
class RALMatrix : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RAL::glContext, nullptr);
        RAL::InitSoft();
    }
};

}  // namespace

TEST_F(RALMatrix, OperationsPostMultiplyOnBothPaths) {
    // The rotation expected for 30 degrees about z: the upper 2x2 block in column order is c, s,
    // -s, c, so m[1] holds +s and m[4] holds -s.
    const float c = std::cos(30.0f * 3.14159265f / 180.0f), s = std::sin(30.0f * 3.14159265f / 180.0f);
    Matrix4x4<float> rotZ = Matrix4x4<float>::Identity();
    rotZ.m[0] = c;
    rotZ.m[1] = s;
    rotZ.m[4] = -s;
    rotZ.m[5] = c;
    // Expected Ortho(0, 1024, 768, 0, -1, 1): m[0] = 2/(1024-0); m[5] = 2/(0-768) is negative
    // because bottom is 768 and top is 0; m[10] = -2/(1-(-1)); m[12] = -(1024+0)/1024 = -1; m[13]
    // = -(0+768)/(0-768) = 1; m[14] = -(1+(-1))/2 = 0.
    Matrix4x4<float> ortho = Matrix4x4<float>::Identity();
    ortho.m[0] = 2.0f / 1024.0f;
    ortho.m[5] = 2.0f / -768.0f;
    ortho.m[10] = -2.0f / 2.0f;
    ortho.m[12] = -1.0f;
    ortho.m[13] = 1.0f;
    ortho.m[14] = 0.0f;

    // op is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        const char* name;
        void (*op)();
        Matrix4x4<float> expected;
    } cases[] = {
        {"translate", [] { RAL::Translate3f(1, 2, 3); }, Matrix4x4<float>::Translation(1, 2, 3)},
        {"translateXY", [] { RAL::TranslateXYf(4, 5); }, Matrix4x4<float>::Translation(4, 5, 0)},
        {"translateZ", [] { RAL::TranslateZf(6); }, Matrix4x4<float>::Translation(0, 0, 6)},
        {"scale", [] { RAL::Scale3f(2, 3, 4); }, Matrix4x4<float>::Scale(2, 3, 4)},
        {"scaleXY", [] { RAL::ScaleXYf(2, 3); }, Matrix4x4<float>::Scale(2, 3, 1)},
        {"scalef", [] { RAL::Scalef(5); }, Matrix4x4<float>::Scale(5, 5, 5)},
        {"rotate", [] { RAL::Rotatef(30, 0, 0, 2, true); }, rotZ},
        {"ortho", [] { RAL::Ortho(0, 1024, 768, 0, -1, 1); }, ortho},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Resets the modelview to identity so that the first call of each case takes the path that
        // writes elements directly.
        RAL::InitSoft();
        k.op();  // identity path: elements written directly
        ExpectNear(Current(), k.expected);
        // These flags are read for the modelview because that is the mode InitSoft leaves current.
        EXPECT_FALSE(RAL::matrix_is_identity[RAL::Matrix_ModelView]);
        EXPECT_TRUE(RAL::matrix_changed[RAL::Matrix_ModelView]);

        // Loads a matrix that is not the identity, so the same op now has to multiply.
        RAL::LoadMatrix(Base());
        k.op();  // general path
        // The op's matrix stands on the right of the product: every operation post-multiplies the
        // current matrix.
        ExpectNear(Current(), Base() * k.expected);
    }
}

TEST_F(RALMatrix, FrustumAndPerspective) {
    // With l=-1, r=1, b=-1, t=1, n=1, f=10: m[0] = 2n/(r-l) = 1, m[10] = -(f+n)/(f-n) = -11/9 and
    // m[14] = -2fn/(f-n) = -20/9. The matrix is read as Matrix_ModelView because that is the mode
    // still current after SetUp.
    RAL::Frustum(-1, 1, -1, 1, 1, 10);
    const float* f = RAL::GetMatrix(RAL::Matrix_ModelView);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[5], 1.0f);
    EXPECT_FLOAT_EQ(f[10], -11.0f / 9.0f);
    EXPECT_FLOAT_EQ(f[11], -1.0f);
    EXPECT_FLOAT_EQ(f[14], -20.0f / 9.0f);
    EXPECT_FLOAT_EQ(f[15], 0.0f);

    // Aspect 0 takes width / height; 1.5 ignores them.
    auto perspective = [](float w, float h, float aspect) {
        // Resets first, so each call builds on the identity and results do not pile up.
        RAL::InitSoft();
        RAL::Perspective(w, h, 90.0f, 1.0f, 100.0f, aspect);
        return Current();
    };
    Matrix4x4<float> a = perspective(800, 400, 0.0f);
    // 800/400 gives an aspect of 2, and m[0] comes out as m[5] (1 for a 90 degree field at near 1)
    // divided by that aspect.
    EXPECT_NEAR(a.m[0], 0.5f, 1e-5f);  // near / (ymax * 2)
    EXPECT_NEAR(a.m[5], 1.0f, 1e-5f);
    Matrix4x4<float> b = perspective(800, 400, 1.5f);
    EXPECT_NEAR(b.m[0], 1.0f / 1.5f, 1e-5f);
    // Once the aspect is nonzero, width and height have no effect: 10x10 gives the same matrix as
    // 800x400.
    ExpectNear(perspective(10, 10, 1.5f), b);
    Matrix4x4<float> z = perspective(800, 0, 0.0f);  // zero height: aspect 1
    // Only finiteness is checked, so a division by the zero height would show up here as inf or
    // NaN.
    EXPECT_TRUE(std::isfinite(z.m[0]));
}

TEST_F(RALMatrix, StackIgnoresPushesPastItsEnd) {
    RAL::PopMatrix();  // empty: nothing happens
    EXPECT_EQ(RAL::matrix_stack_count[RAL::Matrix_ModelView], 0);
    EXPECT_TRUE(RAL::matrix_is_identity[RAL::Matrix_ModelView]);

    // One guard value right after the modelview stack: the projection
    // stack's first entry must survive 40 modelview pushes.
    RAL::MatrixMode(RAL::Matrix_Projection);
    // Leaves x translation 7 in the projection stack's first entry, where an overrun of the
    // modelview stack would land.
    RAL::Translate3f(7, 7, 7);
    RAL::PushMatrix();
    RAL::MatrixMode(RAL::Matrix_ModelView);
    // Push k saves a matrix whose x translation is k. Once the stack holds kMatrixStackDepth
    // entries, further pushes are dropped without writing anything.
    for (int i = 0; i < 40; ++i) {
        RAL::Translate3f(1, 0, 0);
        RAL::PushMatrix();
    }
    EXPECT_EQ(RAL::matrix_stack_count[RAL::Matrix_ModelView], RAL::kMatrixStackDepth);
    // The projection entry is unchanged, so no push went past the end of the modelview stack.
    EXPECT_FLOAT_EQ(RAL::matrix_stack[RAL::Matrix_Projection][0][12], 7.0f);
    RAL::PopMatrix();
    // A single pop returns the last stored push; 32 here means push 32 was the last one that
    // fitted.
    EXPECT_FLOAT_EQ(Current().m[12], 32.0f);  // the last push that fitted
    while (RAL::matrix_stack_count[RAL::Matrix_ModelView] > 0) RAL::PopMatrix();
    // Draining the stack ends at the first saved matrix, with x = 1.
    EXPECT_FLOAT_EQ(Current().m[12], 1.0f);
    RAL::LoadIdentity();
    RAL::PushMatrix();
    RAL::Scalef(3);
    RAL::PopMatrix();
    // Pop restores the identity flag together with the elements, so the fast path comes back after
    // a push/scale/pop.
    EXPECT_TRUE(RAL::matrix_is_identity[RAL::Matrix_ModelView]);
}

TEST_F(RALMatrix, BillboardSavesAndRestoresBothMatrices) {
    RAL::MatrixMode(RAL::Matrix_Projection);
    // Aspect 0 takes 4/3 from the width and height; the projection is saved so the test can check
    // that the billboard calls put it back.
    RAL::Perspective(4, 3, 60, 1, 50, 0);
    Matrix4x4<float> projection = Current();
    RAL::MatrixMode(RAL::Matrix_ModelView);
    RAL::Translate3f(1, 2, 3);
    RAL::Rotatef(40, 0, 1, 0, false);
    Matrix4x4<float> modelview = Current();
    RAL::MakeBillboard();
    const float* mv = RAL::GetMatrix(RAL::Matrix_ModelView);
    // After MakeBillboard the modelview keeps the translation (1, 3 in elements 12 and 14) but
    // loses the rotation about y: m[0] is 1 and m[8] is 0.
    EXPECT_FLOAT_EQ(mv[0], 1.0f);
    EXPECT_FLOAT_EQ(mv[8], 0.0f);
    EXPECT_FLOAT_EQ(mv[12], 1.0f);
    EXPECT_FLOAT_EQ(mv[14], 3.0f);
    RAL::UnMakeBillboard();
    // UnMakeBillboard has to restore both matrices exactly, so MakeBillboard must save them before
    // changing them.
    ExpectNear(FromArray(RAL::GetMatrix(RAL::Matrix_ModelView)), modelview);
    ExpectNear(FromArray(RAL::GetMatrix(RAL::Matrix_Projection)), projection);
}

TEST_F(RALMatrix, MultMatAndTransforms) {
    Matrix4x4<float> a = Base(), b = Matrix4x4<float>::Translation(1, 2, 3);
    float out[16];
    // Three forms are checked against a * b: a separate output, an in-place overwrite of the first
    // operand, and the current matrix times the argument.
    RAL::MultMat(out, a.m, b.m);
    ExpectNear(FromArray(out), a * b);
    float inPlace[16];
    memcpy(inPlace, a.m, sizeof(inPlace));
    RAL::MultMat(inPlace, b.m);
    ExpectNear(FromArray(inPlace), a * b);
    RAL::LoadMatrix(a);
    RAL::MultMat(b.m);
    ExpectNear(Current(), a * b);
    RAL::LoadIdentity();
    // From the identity, MultMatrix leaves exactly its argument.
    RAL::MultMatrix(b);
    ExpectNear(Current(), b);

    // Translation times Scale scales first and then translates: (1,2,3) * 2 + (10,20,30) = (12,
    // 24, 36).
    Matrix4x4<float> t = Matrix4x4<float>::Translation(10, 20, 30) * Matrix4x4<float>::Scale(2, 2, 2);
    Vector3D<float> p3;
    RAL::TransformCoord(p3, Vector3D<float>{1, 2, 3}, t.m);
    EXPECT_EQ(p3, (Vector3D<float>{12, 24, 36}));
    Vector2D<float> p2;
    // A 2D output keeps only x and y of the transformed point; a 2D input gives the same x, y here
    // because this matrix has no rotation.
    RAL::TransformCoord(p2, Vector3D<float>{1, 2, 3}, t.m);
    EXPECT_EQ(p2, (Vector2D<float>{12, 24}));
    RAL::TransformCoord(p2, Vector2D<float>{1, 2}, t.m);
    EXPECT_EQ(p2, (Vector2D<float>{12, 24}));
}

TEST(RALState, SettersRecordWithoutAContext) {
    // Not a fixture test, so it resets the software state itself.
    RAL::InitSoft();
    // Clearing the flag before each step makes each check see only the next call.
    RAL::render_flags_modified = false;
    RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
    EXPECT_TRUE(RAL::render_flags_modified);
    RAL::render_flags_modified = false;
    // A flag that is already on leaves modified false, because the setter compares with the
    // current state before marking a change.
    RAL::SetRenderFlag(RAL::RenderFlag_Blend, true);  // already on
    EXPECT_FALSE(RAL::render_flags_modified);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    EXPECT_TRUE(RAL::render_flags_modified);
    // Zero after disabling Blend means InitSoft leaves no render flag on.
    EXPECT_EQ(RAL::enabled_render_flags, 0u);

    static const float verts[8] = {};
    RAL::VertexPointer(2, RAL::Attrib_Float, 8, verts);
    // Without a context nothing is applied, so the pointer stays marked modified.
    RAL::ApplyCurrentStates();  // no context: nothing recorded as sent
    EXPECT_TRUE(RAL::draw_array_pointer_modified);
    RAL::draw_array_pointer_modified = false;
    // Pretends the pointer has already been applied, so the identical call that follows has
    // something to compare against and finds no change.
    RAL::vertex_element_info[RAL::VertexArray_Vertex].applied_pointer = verts;
    RAL::VertexPointer(2, RAL::Attrib_Float, 8, verts);  // unchanged
    EXPECT_FALSE(RAL::draw_array_pointer_modified);
    // A change in stride alone counts as a change, and it also drops the applied pointer so that
    // the next apply sends it again.
    RAL::VertexPointer(2, RAL::Attrib_Float, 12, verts);  // only the stride differs
    EXPECT_TRUE(RAL::draw_array_pointer_modified);
    EXPECT_NE(RAL::vertex_element_info[RAL::VertexArray_Vertex].applied_pointer, verts);

    // Bytes are scaled by 0.003921569 (about 1/255): 255 gives 1.0, 128 gives about 0.502, and 51
    // gives 0.2.
    RAL::Color4ub(255, 128, 0, 51);
    EXPECT_FLOAT_EQ(RAL::current_color[0], 1.0f);
    EXPECT_FLOAT_EQ(RAL::current_color[1], 128 * 0.003921569f);
    EXPECT_FLOAT_EQ(RAL::current_color[3], 0.2f);
    // Flag index 3 sets bit 3, which has the value 8; index 40 is wider than the field and is
    // ignored.
    RAL::EnableSpecialFlag(3);
    EXPECT_EQ(RAL::special_flags, 8u);
    RAL::DisableSpecialFlag(3);
    RAL::EnableSpecialFlag(40);  // out of range: ignored
    EXPECT_EQ(RAL::special_flags, 0u);
}

TEST(RALState, TexturesAndUVFactorWithoutAContext) {
    // Not a fixture test, so it clears the texture state it depends on.
    RAL::current_texture_id = 0;
    RAL::uses_uv_factor = false;
    RAL::uv_factor_changed = false;
    const float factor[3] = {2.0f, 4.0f, 1.0f};
    RAL::TexBind2D(5, factor);
    EXPECT_EQ(RAL::current_texture_id, 5u);
    EXPECT_TRUE(RAL::uses_uv_factor);
    EXPECT_TRUE(RAL::uv_factor_changed);
    // The matrix holds the reciprocal of each factor on its diagonal: 2 gives 0.5, 4 gives 0.25,
    // and 1 stays 1.
    EXPECT_FLOAT_EQ(RAL::uv_factor_matrix[0], 0.5f);
    EXPECT_FLOAT_EQ(RAL::uv_factor_matrix[5], 0.25f);
    EXPECT_FLOAT_EQ(RAL::uv_factor_matrix[10], 1.0f);

    // The same id again: neither the binding nor the factor changes.
    const float other[3] = {8.0f, 8.0f, 1.0f};
    // Binding the same id returns before the factor is read, so factor 8 is never stored.
    RAL::TexBind2D(5, other);
    EXPECT_FLOAT_EQ(RAL::uv_factor[0], 2.0f);
    // The same id without a factor keeps the factor already in use.
    RAL::TexBind2D(5);
    EXPECT_TRUE(RAL::uses_uv_factor);
    RAL::TexBind2D(6);  // a texture without factor drops it
    EXPECT_FALSE(RAL::uses_uv_factor);
    EXPECT_TRUE(RAL::uv_factor_changed);
    RAL::TexBind2D(7, factor);
    RAL::uv_factor_changed = false;
    // The flag was cleared before this call, so seeing it set proves that a null factor counts as
    // a change.
    RAL::TexBind2D(6, nullptr);  // no factor given: none in use
    EXPECT_FALSE(RAL::uses_uv_factor);
    EXPECT_TRUE(RAL::uv_factor_changed);

    uint32_t names[2] = {6, 9};
    // Each deleted name is set to 0, and because 6 is bound, the current binding falls back to 0.
    RAL::DeleteTextures(2, names);
    EXPECT_EQ(names[0], 0u);
    EXPECT_EQ(names[1], 0u);
    EXPECT_EQ(RAL::current_texture_id, 0u);
    uint32_t fresh[2] = {7, 7};
    // Only the first name is checked for 0.
    RAL::GenTextures(2, fresh);  // no context: no names
    EXPECT_EQ(fresh[0], 0u);
}

TEST(RALState, EverythingIsSafeWithoutAContext) {
    // Without a context, InitRAL returns null instead of a device.
    EXPECT_EQ(RAL::InitRAL(nullptr), nullptr);
    RAL::Clear(7);
    RAL::ClearColor4f(1, 0, 0, 1);
    RAL::WakeUpRAL();
    RAL::DrawArrays(RAL::VertexMode_Triangles, 0, 3);
    RAL::SwapBuffers();
    // EndFrame is a free function in KW, not a member of RAL.
    EndFrame();
    EXPECT_EQ(RAL::GetError(), 0u);
    // -1 means not yet known. A query without a context answers false and leaves the -1 in place.
    RAL::supports_non_pot_textures = -1;
    EXPECT_FALSE(RAL::SupportsNPOTTextures());
    EXPECT_EQ(RAL::supports_non_pot_textures, -1);  // asked again with a context
    RAL::SetMousePointerMode(RAL::MousePointer_Hidden);
    EXPECT_EQ(RAL::GetMousePointerMode(), RAL::MousePointer_Hidden);
    // Reapply is not a mode that gets stored, so Hidden remains the current one.
    RAL::SetMousePointerMode(RAL::MousePointer_Reapply);  // never stored
    EXPECT_EQ(RAL::GetMousePointerMode(), RAL::MousePointer_Hidden);
    RAL::SetMousePointerMode(RAL::MousePointer_Shown);
    // vsync is set back to -1 at the end so that later tests see it unset again.
    EXPECT_TRUE(RAL::IsVSyncEnabled());  // never set counts as on
    RAL::VSync(false);
    EXPECT_FALSE(RAL::IsVSyncEnabled());
    RAL::vsync = -1;
    // The decision comes from the renderer string: "softpipe" is reported as slow, while the other
    // string shown is not.
    EXPECT_TRUE(RAL::IsSlowSoftwareRenderer("softpipe"));
    EXPECT_FALSE(RAL::IsSlowSoftwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
}
