// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pacing: no more frames than the display shows.
//
// With vsync the buffer swap waits for the display and nothing else is
// needed. Drivers that accept a swap interval but never wait (virtual
// displays, some compositors, a minimised window) would let the menus run at
// thousands of frames per second and burn a core, so the pacer watches the
// frame times: when frames come much faster than the display's rate it stops
// trusting vsync and sleeps to the display rate itself.
#pragma once

namespace KW {

class FramePacer {
public:
    // refreshRate in Hz (0 or less: 60, what SDL reports when it cannot
    // tell). vsync: the swap interval was accepted.
    void Start(double now, int refreshRate, bool vsync);
    void SetRefreshRate(int refreshRate);

    // Called once a frame is shown. Returns the seconds to sleep before the
    // next frame starts (0 for none). An invisible window never waits for
    // the display, so it is always paced by sleeping.
    double FrameShown(double now, bool visible);

    // False once vsync was seen not to hold frames back (and when it was
    // never on); the caller may then switch the swap interval off.
    bool VSyncTrusted() const { return vsync; }
    double Period() const { return period; }

    // Frames of one vsync check, and the fraction of the display period
    // below which an average frame proves that the swap did not wait.
    static constexpr int kSampleFrames = 30;
    static constexpr double kTooFast = 0.75;

private:
    double period = 1.0 / 60.0;
    bool vsync = false;
    double next_frame = 0;  // when the next frame may start (limiter)
    double sample_start = 0;
    int sample_frames = 0;
};

}  // namespace KW
