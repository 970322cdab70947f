// SPDX-License-Identifier: GPL-3.0-or-later
// KW::InternalAnimationTimer: the frame timer.
//
// Measures the seconds between two Update() calls on the monotonic clock and
// keeps a frames-per-second figure averaged over samples of 60 frames.
#pragma once

namespace KW {

class InternalAnimationTimer {
public:
    InternalAnimationTimer();

    // Back to the state right after construction: a delta of 1/60 s, so the
    // first step after a stall or a state change is a normal frame.
    void Reset();
    // Takes the time since the last update and advances the fps sample.
    void Update();

    double DeltaSeconds() const { return delta_seconds; }
    double DeltaMilliseconds() const { return delta_milliseconds; }
    int FrameCounter() const { return frame_counter; }
    float FramesPerSecond() const { return frames_per_second; }

    // For tools and tests that drive frames with their own clock: an update
    // at the given time, or `seconds` after the last one.
    void UpdateAt(double now);
    void Advance(double seconds) { UpdateAt(last_time + seconds); }

private:
    double delta_seconds;
    double delta_milliseconds;
    double last_time;
    double current_time;
    int frame_counter;
    int sample_frames;
    int sample_length;
    double sample_seconds;
    float frames_per_second;
};

}  // namespace KW
