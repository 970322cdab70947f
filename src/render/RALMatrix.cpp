// SPDX-License-Identifier: GPL-3.0-or-later
// The render layer's software matrices: three column-major matrices with
// their stacks, loaded into GL only when they changed.
#include <SDL_opengl.h>

#include <cmath>
#include <cstring>

#include "render/RAL.h"
#include "render/RALInternal.h"

namespace KW {

// Keeps the model-view, projection and texture matrices in software as column-major float arrays,
// each with a 32-entry stack, and loads one into GL only when its changed flag is set. Every
// operation acts on the matrix of current_matrix_mode. Transforms post-multiply it (current =
// current x op), with shortcuts while it is flagged identity. The current matrix reaches GL
// through ApplyCurrentMatrix, or when MatrixMode leaves it. Another matrix is sent only by
// switching to it and back, as the billboard helpers do. ApplyUVFactor writes GL's texture matrix
// directly and does not use matrix[Matrix_Texture].
#define KW_IDENTITY {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
float RAL::matrix[Matrix_Count][16] = {KW_IDENTITY, KW_IDENTITY, KW_IDENTITY};
float RAL::matrix_stack[Matrix_Count][kMatrixStackDepth][16];
int RAL::matrix_stack_count[Matrix_Count] = {0, 0, 0};
// All start as changed, so the first apply loads each matrix even though it is the identity.
bool RAL::matrix_changed[Matrix_Count] = {true, true, true};
// The identity shortcuts trust this flag, so it may be true only when the matrix really is the
// identity. A false flag on an identity matrix only costs a glLoadMatrixf in place of
// glLoadIdentity.
bool RAL::matrix_is_identity[Matrix_Count] = {true, true, true};
RAL::MatrixType RAL::current_matrix_mode = RAL::Matrix_ModelView;
float RAL::final_matrix[16] = KW_IDENTITY;
#undef KW_IDENTITY

// Indexed by MatrixType, so the order must follow that enum.
static const GLenum kMatrixModeGL[RAL::Matrix_Count] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
static const float kDegToRad = 3.14159265358979f / 180.0f;

// Bitwise compare: a matrix that is the identity only up to rounding, or that holds -0.0, counts
// as not identity.
static bool IsIdentity(const float* m) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return memcmp(m, identity, sizeof(identity)) == 0;
}

static float* CurrentMatrix() {
    return RAL::matrix[RAL::current_matrix_mode];
}

// Clears the identity flag without looking at the result.
static void MarkMatrixChanged() {
    RAL::matrix_changed[RAL::current_matrix_mode] = true;
    RAL::matrix_is_identity[RAL::current_matrix_mode] = false;
}

// current = current x op; an identity current just takes op.
static void PostMultiply(const float* op) {
    // An identity current matrix times op is op itself, so a copy replaces the multiply.
    if (RAL::matrix_is_identity[RAL::current_matrix_mode])
        memcpy(CurrentMatrix(), op, sizeof(float) * 16);
    else
        RAL::MultMat(CurrentMatrix(), op);
    MarkMatrixChanged();
}

void RAL::MatrixChanged(MatrixType type) {
    matrix_changed[type] = true;
    matrix_is_identity[type] = false;
}

// GL's matrix mode must be `type` when this runs.
void RAL::LoadMatrixIntoGL(MatrixType type) {
    // Returning before the flag is cleared keeps the matrix marked changed, so it is loaded once a
    // context exists.
    if (!glContext) return;
    if (matrix_is_identity[type])
        KW_GL(glLoadIdentity());
    else
        KW_GL(glLoadMatrixf(matrix[type]));
    matrix_changed[type] = false;
}

void RAL::MatrixMode(MatrixType type) {
    // Switching to the mode already current sends nothing, not even glMatrixMode.
    if (type == current_matrix_mode) return;
    // The outgoing matrix is flushed while GL's mode still points at it, because LoadMatrixIntoGL
    // loads into whatever mode GL has. The incoming matrix is not loaded here.
    if (matrix_changed[current_matrix_mode]) LoadMatrixIntoGL(current_matrix_mode);
    current_matrix_mode = type;
    KW_GL(glMatrixMode(kMatrixModeGL[type]));
}

void RAL::LoadIdentity() {
    // Leaves the changed flag as it is, so an unsent identity is still sent.
    if (matrix_is_identity[current_matrix_mode]) return;
    SetIdentity(CurrentMatrix());
    matrix_changed[current_matrix_mode] = true;
    matrix_is_identity[current_matrix_mode] = true;
}

void RAL::LoadMatrix(const Matrix4x4<float>& m) {
    memcpy(CurrentMatrix(), m.m, sizeof(float) * 16);
    MarkMatrixChanged();
}

void RAL::MultMatrix(const Matrix4x4<float>& m) {
    PostMultiply(m.m);
}

float* RAL::GetMatrix(MatrixType type) {
    return matrix[type];
}

static void PushMatrixStack(RAL::MatrixType type) {
    int& count = RAL::matrix_stack_count[type];
    // When the stack is full, the matching pop restores the matrix saved by the previous push
    // instead of this one.
    if (count >= RAL::kMatrixStackDepth) return;
    memcpy(RAL::matrix_stack[type][count], RAL::matrix[type], sizeof(float) * 16);
    ++count;
}

static void PopMatrixStack(RAL::MatrixType type) {
    int& count = RAL::matrix_stack_count[type];
    if (count <= 0) return;
    --count;
    memcpy(RAL::matrix[type], RAL::matrix_stack[type][count], sizeof(float) * 16);
    RAL::matrix_changed[type] = true;
    // The identity flag is recomputed from the contents, since the saved matrix may or may not be
    // the identity.
    RAL::matrix_is_identity[type] = IsIdentity(RAL::matrix[type]);
}

void RAL::PushMatrix() {
    PushMatrixStack(current_matrix_mode);
}

void RAL::PopMatrix() {
    PopMatrixStack(current_matrix_mode);
}

void RAL::Translate3f(float x, float y, float z) {
    float* m = CurrentMatrix();
    // Only the translation column differs from the identity. Example: identity, then
    // Translate3f(2, 3, 0), gives m[12] = 2, m[13] = 3, m[14] = 0.
    if (matrix_is_identity[current_matrix_mode]) {
        m[12] = x;
        m[13] = y;
        m[14] = z;
    } else {
        // Post-multiplying by a translation replaces column 3 with M x (x, y, z, 1). i runs over
        // all four rows, so m[15] is updated too.
        for (int i = 0; i < 4; ++i) m[12 + i] += m[i] * x + m[4 + i] * y + m[8 + i] * z;
    }
    MarkMatrixChanged();
}

void RAL::TranslateXYf(float x, float y) {
    Translate3f(x, y, 0.0f);
}

void RAL::TranslateXf(float x) {
    Translate3f(x, 0.0f, 0.0f);
}

void RAL::TranslateYf(float y) {
    Translate3f(0.0f, y, 0.0f);
}

void RAL::TranslateZf(float z) {
    Translate3f(0.0f, 0.0f, z);
}

void RAL::Scale3f(float x, float y, float z) {
    float* m = CurrentMatrix();
    // The off-diagonal entries are already zero, and m[15] stays 1.
    if (matrix_is_identity[current_matrix_mode]) {
        m[0] = x;
        m[5] = y;
        m[10] = z;
    } else {
        // Scales columns 0 to 2, the same as post-multiplying by diag(x, y, z, 1).
        for (int i = 0; i < 4; ++i) {
            m[i] *= x;
            m[4 + i] *= y;
            m[8 + i] *= z;
        }
    }
    MarkMatrixChanged();
}

void RAL::ScaleXYf(float x, float y) {
    Scale3f(x, y, 1.0f);
}

void RAL::ScaleXf(float x) {
    Scale3f(x, 1.0f, 1.0f);
}

void RAL::ScaleYf(float y) {
    Scale3f(1.0f, y, 1.0f);
}

void RAL::Scalef(float s) {
    Scale3f(s, s, s);
}

void RAL::Rotatef(float angle_degrees, float x, float y, float z, bool normalize_axis) {
    // A zero-length axis is left as given.
    if (normalize_axis) {
        float len = std::sqrt(x * x + y * y + z * z);
        if (len > 0.0f) {
            x /= len;
            y /= len;
            z /= len;
        }
    }
    float a = angle_degrees * kDegToRad;
    float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    // Column-major rotation about the axis. Example: 90 degrees about z gives c = 0, s = 1, so
    // r[1] = 1 and r[4] = -1, which maps x onto y.
    float r[16] = {x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0.0f,
                   x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0.0f,
                   x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0.0f,
                   0.0f,              0.0f,              0.0f,              1.0f};
    PostMultiply(r);
}

void RAL::Frustum(float left, float right, float bottom, float top, float near_z, float far_z) {
    float f[16] = {};
    // Same layout as glFrustum. f[11] = -1 puts -z into w for the perspective divide.
    f[0] = 2.0f * near_z / (right - left);
    f[5] = 2.0f * near_z / (top - bottom);
    f[8] = (right + left) / (right - left);
    f[9] = (top + bottom) / (top - bottom);
    f[10] = -(far_z + near_z) / (far_z - near_z);
    f[11] = -1.0f;
    f[14] = -2.0f * far_z * near_z / (far_z - near_z);
    PostMultiply(f);
}

void RAL::PerspectiveCoords(float left, float right, float bottom, float top, float near_z,
                            float far_z) {
    Frustum(left, right, bottom, top, near_z, far_z);
}

void RAL::Perspective(float width, float height, float fovy_degrees, float near_z, float far_z,
                      float aspect) {
    // An aspect of 0 or less is taken from width / height (800 x 600 gives 1.333); a zero height
    // falls back to 1.
    if (aspect <= 0.0f) aspect = height != 0.0f ? width / height : 1.0f;
    // ymax = near * tan(fovy / 2). Example: fovy 90 and near 1 give ymax 1, so with aspect 1.333,
    // x spans -1.333 to 1.333.
    float ymax = near_z * std::tan(fovy_degrees * 3.14159265358979f / 360.0f);
    Frustum(-ymax * aspect, ymax * aspect, -ymax, ymax, near_z, far_z);
}

void RAL::Ortho(float left, float right, float bottom, float top, float near_z, float far_z) {
    float o[16] = {};
    o[0] = 2.0f / (right - left);
    o[5] = 2.0f / (top - bottom);
    o[10] = -2.0f / (far_z - near_z);
    o[12] = -(right + left) / (right - left);
    o[13] = -(top + bottom) / (top - bottom);
    // (near + far) / (near - far) equals glOrtho's -(far + near) / (far - near).
    o[14] = (near_z + far_z) / (near_z - far_z);
    o[15] = 1.0f;
    PostMultiply(o);
}

void RAL::MultMat(float* out, const float* a, const float* b) {
    // The product goes into a temporary first, so out may be the same array as a or b, as the
    // two-argument overload relies on.
    float r[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            r[col * 4 + row] = a[row] * b[col * 4] + a[4 + row] * b[col * 4 + 1] +
                               a[8 + row] * b[col * 4 + 2] + a[12 + row] * b[col * 4 + 3];
    memcpy(out, r, sizeof(r));
}

void RAL::MultMat(float* a, const float* b) {
    MultMat(a, a, b);
}

void RAL::MultMat(const float* m) {
    // Always multiplies, without the identity shortcut PostMultiply takes.
    MultMat(CurrentMatrix(), CurrentMatrix(), m);
    MarkMatrixChanged();
}

void RAL::TransformCoord(Vector3D<float>& out, const Vector3D<float>& in, const float* m) {
    // The fourth row is ignored: the point is treated as affine, with no perspective divide.
    Vector3D<float> r = {m[0] * in.x + m[4] * in.y + m[8] * in.z + m[12],
                         m[1] * in.x + m[5] * in.y + m[9] * in.z + m[13],
                         m[2] * in.x + m[6] * in.y + m[10] * in.z + m[14]};
    out = r;
}

void RAL::TransformCoord(Vector2D<float>& out, const Vector3D<float>& in, const float* m) {
    Vector2D<float> r = {m[0] * in.x + m[4] * in.y + m[8] * in.z + m[12],
                         m[1] * in.x + m[5] * in.y + m[9] * in.z + m[13]};
    out = r;
}

void RAL::TransformCoord(Vector2D<float>& out, const Vector2D<float>& in, const float* m) {
    Vector2D<float> r = {m[0] * in.x + m[4] * in.y + m[12], m[1] * in.x + m[5] * in.y + m[13]};
    out = r;
}

void RAL::MakeBillboard() {
    // Both matrices are saved so UnMakeBillboard can restore them. If either stack is full, that
    // push is ignored and the later pop restores an older entry.
    PushMatrixStack(Matrix_ModelView);
    PushMatrixStack(Matrix_Projection);
    float* mv = matrix[Matrix_ModelView];
    float rotation[16];
    // The model-view's upper part, with its translation cleared, is folded into the projection.
    // After that, the upper-left 3x3 of both matrices is set to the identity, keeping their last
    // row and column.
    memcpy(rotation, mv, sizeof(rotation));
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    float* proj = matrix[Matrix_Projection];
    MultMat(proj, rotation);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) proj[col * 4 + row] = col == row ? 1.0f : 0.0f;
    MatrixChanged(Matrix_Projection);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) mv[col * 4 + row] = col == row ? 1.0f : 0.0f;
    MatrixChanged(Matrix_ModelView);
    // A changed matrix other than the current one must reach GL before the
    // next draw, which only loads the current one.
    MatrixType mode = current_matrix_mode;
    // Leaving mode loads its matrix if it changed, and switching back loads the other one, so both
    // are in GL.
    MatrixMode(mode == Matrix_ModelView ? Matrix_Projection : Matrix_ModelView);
    MatrixMode(mode);
}

void RAL::UnMakeBillboard() {
    PopMatrixStack(Matrix_ModelView);
    PopMatrixStack(Matrix_Projection);
    MatrixType mode = current_matrix_mode;
    // Same double switch: both restored matrices are sent to GL.
    MatrixMode(mode == Matrix_ModelView ? Matrix_Projection : Matrix_ModelView);
    MatrixMode(mode);
}

void RAL::ApplyCurrentMatrix() {
    if (matrix_changed[current_matrix_mode]) LoadMatrixIntoGL(current_matrix_mode);
}

void RAL::ApplyUVFactor() {
    // Without a context, it returns before clearing the flag, so the factor is sent once a context
    // exists.
    if (!uv_factor_changed || !glContext) return;
    uv_factor_changed = false;
    KW_GL(glMatrixMode(GL_TEXTURE));
    // This overwrites GL's texture matrix. A later load of matrix[Matrix_Texture] would replace
    // it.
    if (uses_uv_factor)
        KW_GL(glLoadMatrixf(uv_factor_matrix));
    else
        KW_GL(glLoadIdentity());
    // Restores the GL mode the software cache assumes. Without this, the next LoadMatrixIntoGL
    // would load into the texture matrix.
    KW_GL(glMatrixMode(kMatrixModeGL[current_matrix_mode]));
}

}  // namespace KW
