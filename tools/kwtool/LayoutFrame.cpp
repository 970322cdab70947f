// SPDX-License-Identifier: GPL-3.0-or-later
#include "LayoutFrame.h"

#include <SDL.h>

#include "Kwtool.h"
#include "core/EngineResources.h"
#include "layout/Layout.h"
#include "platform/window/Screenshot.h"
#include "render/RAL.h"
#include "resources/Resources.h"

namespace kwtool {

bool OpenLayoutFrame(const char* cmd, int width, int height) {
    // Without a display, video initialisation fails and SDL's own reason is reported.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Fail(cmd, "no display for rendering (%s)", SDL_GetError());
        return false;
    }
    // The render layer's context attributes are set before the window exists. The window is
    // created hidden and OpenGL-capable at the requested size.
    KW::RAL::SetContextAttributes();
    SDL_Window* window = SDL_CreateWindow("kwtool layout", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !KW::RAL::InitRAL(window)) {
        Fail(cmd, "no GL context for rendering (%s)", SDL_GetError());
        return false;
    }
    // Fills the engine's size globals for this window and starts a frame, before any resources are
    // registered.
    KW::application_width = float(width);
    KW::application_height = float(height);
    KW::window_width = width;
    KW::window_height = height;
    KW::square_pixel_adjust = 1.0f;
    KW::BeginFrame(-1.0, false);

    KW::Resources& registry = KW::Resources::Access();
    // Resource types are registered and the display size is given before Initialize reads the
    // resource list.
    KW::RegisterEngineResourceTypes(registry);
    registry.SetDisplaySize(width, height);
    // A data directory without res.xml leaves items without assets.
    registry.Initialize();
    return true;
}

int WriteLayoutFrame(const char* cmd, KW::Layout& layout, const char* out) {
    const float* clear = layout.ClearColor();
    // Clears with the layout's own clear colour before drawing, so the PNG shows that colour
    // wherever nothing is drawn.
    KW::RAL::ClearColor4f(clear[0], clear[1], clear[2], clear[3]);
    KW::RAL::Clear(1 | 2);
    layout.Render();
    // Saves the frame just drawn. Unlike FailWrite, a failure here reports only the generic
    // message with the path.
    if (!KW::SaveFrameAsPNG(out, KW::PathID_AsIs)) return Fail(cmd, "cannot write '%s'", out);
    return 0;
}

}  // namespace kwtool
