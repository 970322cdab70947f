// SPDX-License-Identifier: GPL-3.0-or-later
// KW::GameManagerLink: the window's listener that passes everything on to the
// game manager. The program (and the window tests) hand one to the window
// with the manager's input, so the window itself never reaches for the
// manager.
#pragma once

#include "core/GameManager.h"
#include "platform/window/Window.h"

namespace KW {

class GameManagerLink : public WindowListener {
public:
    explicit GameManagerLink(GameManager& manager) : manager(manager) {}

    void DisplayChanged(int w, int h, float aspect, float value, float pixel_adjust) override {
        manager.SetDisplay(w, h, aspect, value, pixel_adjust);
    }
    void FullscreenChanged(bool fullscreen) override { manager.OnFullscreenChange(fullscreen); }
    void FocusLost() override { manager.FocusLost(); }
    void CommandGiven(SpecialCommand command) override { manager.SetSpecialCommand(command); }
    void ScreenshotFailed(const char* reason) override { manager.ReportScreenshotFailure(reason); }
    bool RestoreWindowSize(Vector4D<int>& rect, bool& maximized) override {
        return manager.RestoreWindowSize(rect, maximized);
    }
    void StoreWindowSize(const Vector4D<int>& rect, bool maximized) override {
        manager.StoreWindowSize(rect, maximized);
    }

private:
    GameManager& manager;
};

}  // namespace KW
