// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool layout render: the frame a layout draws, made in a hidden window's
// GL context (Mesa under the display kwtool runs on) and written as PNG.
#pragma once

namespace KW {
class Layout;
}

namespace kwtool {

// Opens a hidden width x height window with the render layer's context and
// the game's resource list (from the data directory already set), so the
// layout loaded next finds its pictures and fonts. False after reporting.
bool OpenLayoutFrame(const char* cmd, int width, int height);

// Draws the layout over its clear colour and writes the frame to out as PNG.
// Returns 0, or 1 after reporting.
int WriteLayoutFrame(const char* cmd, KW::Layout& layout, const char* out);

}  // namespace kwtool
