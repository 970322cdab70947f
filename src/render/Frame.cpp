// SPDX-License-Identifier: GPL-3.0-or-later
// Display globals and the per-frame helpers on top of the render layer:
// the frame's viewport, normalised scissors, blend modes, aspect ratios.
#include <cmath>

#include "foundation/Hash.h"
#include "render/RAL.h"

namespace KW {

float application_width = 1024.0f;
float application_height = 768.0f;
int window_width = 1024;
int window_height = 768;
int screen_width = 1024;
int screen_height = 768;
float square_pixel_adjust = 1.0f;
int viewport[4] = {0, 0, 1024, 768};
int screen_largest_size = 1024;
float aspect_determine_width = 1024.0f;
float aspect_determine_height = 768.0f;
int application_design_orientation = 1;
float application_aspect_ratio = -1.0f;

// Even entries are above 1 and odd entries below 1. Stepping by two from 0 or 1 therefore visits
// one orientation only, and the order must match CommonAspectRatio.
static const float kAspectRatios[Aspect_Count] = {
    1.3333334f, 0.75f, 1.5f, 0.6666667f, 1.7777778f, 0.5625f, 1.6f, 0.625f};

// Computes a viewport centred in the window and records it; RestoreViewport, glsNormalizedScissor
// and GetViewportSize read the recorded values.
void BeginFrame(double aspect, bool fill) {
    screen_width = int(application_width);
    screen_height = int(application_height);
    int height = screen_height;
    int width, x, y;
    // fill uses the application size scaled by square_pixel_adjust and ignores aspect.
    if (fill) {
        width = int(square_pixel_adjust * application_width);
        x = int((float(window_width) - square_pixel_adjust * application_width) * 0.5f);
        y = int((float(window_height) - application_height) * 0.5f);
    } else {
        if (aspect >= 0.0) {
            // With application 1024x768 and aspect 2.0, width 1536 is too wide, so height becomes
            // 512 and width 1024. In a 1024x768 window that gives x = 0 and y = (768 - 512) / 2 =
            // 128.
            width = int(aspect * double(application_height));
            if (aspect > 0.0 && width > int(application_width)) {
                height = int(double(application_width) / aspect);
                width = screen_width;
            }
            // An aspect of 0 gives width 0, which is raised to 1 so the viewport never has zero
            // size.
            if (width == 0) width = 1;
            if (height == 0) height = 1;
        } else {
            // A negative aspect keeps the full application width and height.
            width = screen_width;
        }
        width = int(square_pixel_adjust * float(width));
        x = (window_width - width) / 2;
        y = (window_height - height) / 2;
    }
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    RAL::Viewport(x, y, width, height);
}

void EndFrame() {
    RAL::SwapBuffers();
}

void RestoreViewport() {
    RAL::Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// x, y, w and h are fractions of the recorded viewport, with y counted down from its far edge vy +
// vh. Viewport (0,128,1024,512) with (0.25,0,0.5,0.5) gives (256, 384, 512, 256).
void glsNormalizedScissor(float x, float y, float w, float h) {
    float vx = float(viewport[0]), vy = float(viewport[1]);
    float vw = float(viewport[2]), vh = float(viewport[3]);
    RAL::ScissorScreen(int(vw * x + vx), int(vh + vy - vh * y - vh * h), int(vw * w),
                       int(vh * h));
}

void SetBlendMode(unsigned mode_hash, bool premultiplied) {
    // 0 and "normal" follow premultiplied; any unknown hash falls back to straight-alpha blending.
    switch (mode_hash) {
        case 0:
        case HashConst("normal"):
            if (premultiplied)
                RAL::BlendFunc(RAL::BlendFactor_One, RAL::BlendFactor_OneMinusSrcAlpha);
            else
                RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
            break;
        case HashConst("normal_premultiply"):
            RAL::BlendFunc(RAL::BlendFactor_One, RAL::BlendFactor_OneMinusSrcAlpha);
            break;
        case HashConst("additive"):
            RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One);
            break;
        case HashConst("multiply"):
            RAL::BlendFunc(RAL::BlendFactor_DstColor, RAL::BlendFactor_Zero);
            break;
        default:
            RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
            break;
    }
}

float GetAspectRatioAsFloat(CommonAspectRatio ratio) {
    // An out-of-range ratio gives the Aspect_4_3 entry.
    if (ratio < 0 || ratio >= Aspect_Count) return kAspectRatios[Aspect_4_3];
    return kAspectRatios[ratio];
}

int DetermineCommonScreenSize() {
    // Buckets by the largest side: 800 gives 1, 1280 gives 3.
    if (screen_largest_size <= 480) return 0;
    if (screen_largest_size <= 800) return 1;
    if (screen_largest_size <= 1024) return 2;
    return 3;
}

CommonAspectRatio DetermineBestMatchingAspectRatio() {
    // A nonzero design orientation searches even entries from 0; zero searches odd entries from 1.
    int start = application_design_orientation != 0 ? 0 : 1;
    // A zero or negative size has no shape: the first ratio of the design
    // orientation serves.
    if (application_height <= 0.0f || aspect_determine_height <= 0.0f ||
        aspect_determine_width <= 0.0f)
        return CommonAspectRatio(start);
    float wanted = aspect_determine_width / aspect_determine_height;
    int best = start;
    float bestDistance = 100000.0f;
    // The strict less-than keeps the earlier entry on a tie. For 1280x800 the wanted ratio is 1.6;
    // the even entries lie 0.267, 0.1, 0.178 and 0 away, so index 6 wins.
    for (int i = start; i < Aspect_Count; i += 2) {
        float distance = std::fabs(kAspectRatios[i] - wanted);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return CommonAspectRatio(best);
}

// These are the application size truncated to int, as the last BeginFrame set it.
void GetScreenSize(int& w, int& h) {
    w = screen_width;
    h = screen_height;
}

void GetViewportSize(int& w, int& h) {
    w = viewport[2];
    h = viewport[3];
}

}  // namespace KW
