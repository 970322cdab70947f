// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::Options: the options dialog of the title and, constructed with
// in_game, the pause menu of the flight.
//
// Sliders and switches of the layout are copied into the settings every
// frame. As the pause menu it pauses the music until the game goes on. The
// pause menu offers no difficulty: a game keeps the difficulty it
// was started with (its score goes into that difficulty's table), so the
// setting is changed only from the title.
#pragma once

#include "game/MenuState.h"

namespace Pipwhirl {

class Options : public MenuState {
public:
    explicit Options(bool in_game);
    bool Enter() override;
    void Exit() override;
    void Update() override;

    // The quality level (0 .. 4) of a slider position, and back.
    static int QualityOfSlider(float position);
    static float SliderOfQuality(int quality);

private:
    void SettingsToLayout();
    void LayoutToSettings();
    // The volume sliders as the player hears them: at 0 while muted.
    void ShowVolumes();
    bool in_game;
    bool shown_muted = false;
};

}  // namespace Pipwhirl
