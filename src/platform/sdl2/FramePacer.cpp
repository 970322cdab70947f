// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sdl2/FramePacer.h"

namespace KW {

void FramePacer::SetRefreshRate(int refreshRate) {
    period = 1.0 / double(refreshRate > 0 ? refreshRate : 60);
}

void FramePacer::Start(double now, int refreshRate, bool vsyncOn) {
    SetRefreshRate(refreshRate);
    vsync = vsyncOn;
    next_frame = now;
    sample_start = now;
    sample_frames = 0;
}

double FramePacer::FrameShown(double now, bool visible) {
    if (vsync && visible) {
        sample_frames += 1;
        if (sample_frames >= kSampleFrames) {
            double average = (now - sample_start) / sample_frames;
            if (average < kTooFast * period) vsync = false;
            sample_start = now;
            sample_frames = 0;
        }
        next_frame = now;
        if (vsync) return 0;
    } else {
        // A sample spanning a hidden stretch would judge vsync by frames the
        // display never waited for.
        sample_start = now;
        sample_frames = 0;
    }

    next_frame += period;
    // More than a frame behind (a slow frame, a stall): start afresh rather
    // than rush a burst of frames to catch up.
    if (now - next_frame > period) next_frame = now;
    double wait = next_frame - now;
    return wait > 0 ? wait : 0;
}

}  // namespace KW
