// SPDX-License-Identifier: GPL-3.0-or-later
// A hidden SDL window with the render layer's GL context for the drawing
// tests of fonts and particles: a y-down orthographic view of kSize × kSize
// units (one unit a pixel) cleared to black, and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <vector>

#include "render/RAL.h"

namespace kwtest {

struct Rgba {
    int r, g, b, a;
};

class GLTestWindow : public testing::Test {
protected:
    static constexpr int kSize = 128;
    static inline SDL_Window* window = nullptr;

    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        KW::RAL::SetContextAttributes();
        window = SDL_CreateWindow("render test", 0, 0, kSize, kSize,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_NE(KW::RAL::InitRAL(window), nullptr) << SDL_GetError();
    }

    static void TearDownTestSuite() {
        KW::RAL::DestroyRAL();
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    void SetUp() override {
        ASSERT_NE(KW::RAL::glContext, nullptr);
        using KW::RAL;
        RAL::InitialRALStates();
        KW::application_width = KW::application_height = float(kSize);
        KW::window_width = KW::window_height = kSize;
        KW::square_pixel_adjust = 1.0f;
        KW::BeginFrame(-1.0, false);
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(0, float(kSize), float(kSize), 0, -1, 1);
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
        RAL::ClearColor4f(0, 0, 0, 1);
        RAL::Clear(1 | 2);
    }

    // The whole back buffer, rows from the top.
    static std::vector<Rgba> ReadAll() {
        std::vector<unsigned char> raw(size_t(kSize) * kSize * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        std::vector<Rgba> out(size_t(kSize) * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const unsigned char* p = &raw[(size_t(kSize - 1 - y) * kSize + x) * 4];
                out[size_t(y) * kSize + x] = {p[0], p[1], p[2], p[3]};
            }
        return out;
    }

    static Rgba At(const std::vector<Rgba>& image, int x, int y) {
        return image[size_t(y) * kSize + size_t(x)];
    }

    // Bounding box (left, top, right, bottom; inclusive) of the pixels whose
    // brightest channel exceeds the threshold; left > right when none does.
    static void LitBox(const std::vector<Rgba>& image, int threshold, int box[4]) {
        box[0] = box[1] = kSize;
        box[2] = box[3] = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                Rgba p = At(image, x, y);
                int m = p.r > p.g ? p.r : p.g;
                if (p.b > m) m = p.b;
                if (m <= threshold) continue;
                if (x < box[0]) box[0] = x;
                if (y < box[1]) box[1] = y;
                if (x > box[2]) box[2] = x;
                if (y > box[3]) box[3] = y;
            }
    }
};

}  // namespace kwtest
