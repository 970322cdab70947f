// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AnimationTimer.h"

#include "platform/System.h"

namespace KW {

// sample_length is set before Reset, which seeds the other fields.
InternalAnimationTimer::InternalAnimationTimer() : sample_length(60) { Reset(); }

void InternalAnimationTimer::Reset() {
    delta_seconds = 1.0 / 60.0;
    delta_milliseconds = delta_seconds * 1000.0;
    last_time = current_time = GetTimeSinceBoot();
    frame_counter = 1;
    sample_frames = 0;
    // The seeded 1/60 s counts into the first sample.
    sample_seconds = delta_seconds;
    frames_per_second = float(1.0 / delta_seconds);
}

void InternalAnimationTimer::Update() { UpdateAt(GetTimeSinceBoot()); }

void InternalAnimationTimer::UpdateAt(double now) {
    frame_counter += 1;
    if (frame_counter == 0) frame_counter = 1;  // 0 is never a frame number
    current_time = now;
    // After a Reset, the first Update's delta also covers the time since that Reset.
    delta_milliseconds = (current_time - last_time) * 1000.0;
    delta_seconds = delta_milliseconds * 0.001;
    sample_seconds += delta_seconds;
    sample_frames += 1;
    // The figure is recomputed on the 61st frame of a sample: 61 frames over 1.0 s give 61.05.
    if (sample_frames > sample_length) {
        frames_per_second = float(sample_frames / sample_seconds + 0.05);
        sample_frames = 0;
        sample_seconds = 0;
    }
    last_time = current_time;
}

}  // namespace KW
