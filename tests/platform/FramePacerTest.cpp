// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pacing with a clock the test advances.
#include <gtest/gtest.h>

#include "platform/sdl2/FramePacer.h"

using KW::FramePacer;

namespace {

// Runs frames that take `work` seconds each, honouring the pacer's sleep.
// Returns the average time from one frame start to the next.
double RunFrames(FramePacer& pacer, double& now, double work, int frames, bool visible = true) {
    double start = now;
    for (int i = 0; i < frames; ++i) {
        now += work;
        now += pacer.FrameShown(now, visible);
    }
    return (now - start) / frames;
}

TEST(FramePacer, WithoutVSyncFastFramesAreHeldToTheDisplayRate) {
    FramePacer pacer;
    double now = 100.0;
    pacer.Start(now, 75, false);
    EXPECT_NEAR(RunFrames(pacer, now, 0.001, 300), 1.0 / 75, 1e-6);
    // 0 Hz (unknown) counts as 60.
    pacer.Start(now, 0, false);
    EXPECT_NEAR(RunFrames(pacer, now, 0.0, 120), 1.0 / 60, 1e-6);
}

TEST(FramePacer, SlowFramesAreNotDelayedFurtherAndNoBurstFollowsAStall) {
    FramePacer pacer;
    double now = 0;
    pacer.Start(now, 60, false);
    EXPECT_NEAR(RunFrames(pacer, now, 0.030, 20), 0.030, 1e-9);  // slower than the display: no sleep
    now += 1.0;                                                   // a stall
    EXPECT_EQ(pacer.FrameShown(now, true), 0.0);
    // After the stall the pace is the display rate again, not a rush of
    // zero-sleep frames to make up for lost time.
    double next = pacer.FrameShown(now + 0.001, true);
    EXPECT_NEAR(next, 1.0 / 60 - 0.001, 1e-9);
}

TEST(FramePacer, WorkingVSyncIsLeftAlone) {
    FramePacer pacer;
    double now = 0;
    pacer.Start(now, 60, true);
    // The swap waits for the display: frames arrive at its rate by themselves.
    for (int i = 0; i < 10 * FramePacer::kSampleFrames; ++i) {
        now += 1.0 / 60;
        EXPECT_EQ(pacer.FrameShown(now, true), 0.0);
    }
    EXPECT_TRUE(pacer.VSyncTrusted());
}

TEST(FramePacer, VSyncThatDoesNotWaitIsReplacedBySleeping) {
    FramePacer pacer;
    double now = 0;
    pacer.Start(now, 60, true);
    // Swaps that return at once: one sample later the pacer sleeps instead.
    RunFrames(pacer, now, 0.0005, FramePacer::kSampleFrames);
    EXPECT_FALSE(pacer.VSyncTrusted());
    EXPECT_NEAR(RunFrames(pacer, now, 0.0005, 120), 1.0 / 60, 1e-6);
}

TEST(FramePacer, HiddenWindowIsPacedAndDoesNotCondemnVSync) {
    FramePacer pacer;
    double now = 0;
    pacer.Start(now, 60, true);
    // A minimised window's swaps do not wait; that says nothing about vsync.
    EXPECT_NEAR(RunFrames(pacer, now, 0.0, 5 * FramePacer::kSampleFrames, false), 1.0 / 60, 1e-6);
    EXPECT_TRUE(pacer.VSyncTrusted());
    // Back on screen with vsync working.
    for (int i = 0; i < 2 * FramePacer::kSampleFrames; ++i) {
        now += 1.0 / 60;
        pacer.FrameShown(now, true);
    }
    EXPECT_TRUE(pacer.VSyncTrusted());
}

}  // namespace
