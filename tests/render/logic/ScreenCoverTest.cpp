// SPDX-License-Identifier: GPL-3.0-or-later
// The skyline of what a pass drew: boxes projected through the render
// layer's software matrices (no GL context needed) raise the columns they
// span to their top, never less; what cannot be bounded covers everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/RAL.h"
#include "render/ScreenCover.h"

using KW::RAL;
using KW::ScreenCover;

namespace {

class ScreenCoverTest : public testing::Test {
protected:
    void SetUp() override {
        RAL::MatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Perspective(640.0f, 480.0f, 52.5f, 1.0f, 100.0f, 0.0f);
        RAL::MatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
    }

    // Where a point of the model-view's space lands (normalised device x, y).
    static void Project(const float p[3], float& x, float& y) {
        const float* mv = RAL::GetMatrix(RAL::Matrix_ModelView);
        const float* pr = RAL::GetMatrix(RAL::Matrix_Projection);
        float eye[4], clip[4];
        for (int r = 0; r < 4; ++r) eye[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r];
        for (int r = 0; r < 4; ++r)
            clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
        x = clip[0] / clip[3];
        y = clip[1] / clip[3];
    }

    // The column holding normalised device x.
    static unsigned ColumnOf(float x) { return unsigned((x + 1.0f) * 0.5f * ScreenCover::kColumns); }
};

TEST_F(ScreenCoverTest, BoxesRaiseTheColumnsTheySpanToTheirTopAndNoOthers) {
    ScreenCover cover;
    EXPECT_TRUE(cover.Empty());
    // Two boxes in front of the eye, turned and moved by the model-view
    // matrix as a world's chunks are: a low wide one and a tall narrow one
    // over its right part.
    RAL::TranslateZf(-30.0f);
    RAL::Rotatef(20.0f, 0.0f, 1.0f, 0.0f, false);
    const float low[2][3] = {{-8.0f, -10.0f, -2.0f}, {6.0f, -4.0f, 2.0f}};
    const float tall[2][3] = {{2.0f, -10.0f, -1.0f}, {4.0f, 5.0f, 1.0f}};
    cover.AddBox(low[0], low[1]);
    cover.AddBox(tall[0], tall[1]);
    ASSERT_FALSE(cover.Empty());
    ASSERT_FALSE(cover.All());

    // Every corner and the middle of each box lies below the top of its
    // column, and a column that no box reaches stays empty.
    float lowest_x = 2.0f, highest_x = -2.0f;
    for (const auto* box : {low, tall})
        for (unsigned corner = 0; corner < 9; ++corner) {
            float p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = corner == 8 ? 0.5f * (box[0][k] + box[1][k]) : ((corner >> k) & 1) ? box[1][k] : box[0][k];
            float x, y;
            Project(p, x, y);
            lowest_x = std::min(lowest_x, x);
            highest_x = std::max(highest_x, x);
            EXPECT_GE(cover.Top(ColumnOf(x)), y) << "corner " << corner;
        }
    EXPECT_EQ(cover.Top(ColumnOf(lowest_x) - 2), ScreenCover::kNothing);
    EXPECT_EQ(cover.Top(ColumnOf(highest_x) + 2), ScreenCover::kNothing);

    // Runs: the tall box stands out of the low one, and the runs tile the
    // covered columns left to right.
    std::vector<float> tops;
    float last_right = -2.0f;
    cover.ForEachRun([&](float x0, float x1, float top) {
        EXPECT_LT(x0, x1);
        EXPECT_GE(x0, last_right);
        last_right = x1;
        tops.push_back(top);
    });
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_GT(tops[1], tops[2]);
    EXPECT_EQ(tops[0], tops[2]);

    cover.Clear();
    EXPECT_TRUE(cover.Empty());
}

TEST_F(ScreenCoverTest, WhatCannotBeBoundedCoversAllAndWhatIsOutOfViewNothing) {
    struct Case {
        const char* what;
        float lo[3], hi[3];
        bool all, empty;
    };
    const Case cases[] = {
        {"reaching behind the eye", {-1, -1, -5}, {1, 1, 5}, true, false},
        {"wholly behind the eye", {-1, -1, 5}, {1, 1, 6}, true, false},
        {"not a number", {0, 0, -10}, {1, std::nanf(""), -9}, true, false},
        {"left of the view", {-500, -1, -20}, {-400, 1, -19}, false, true},
        {"below the view", {-1, -500, -20}, {1, -400, -19}, false, true},
        {"above the view: its columns all", {-1, 400, -20}, {1, 500, -19}, false, false},
    };
    for (const Case& c : cases) {
        ScreenCover cover;
        cover.AddBox(c.lo, c.hi);
        EXPECT_EQ(cover.All(), c.all) << c.what;
        EXPECT_EQ(cover.Empty(), c.empty) << c.what;
        // Once all, further boxes change nothing.
        const float near_box[2][3] = {{0, 0, -10}, {1, 1, -9}};
        cover.AddBox(near_box[0], near_box[1]);
        for (unsigned k = 0; c.all && k < ScreenCover::kColumns; ++k) EXPECT_GT(cover.Top(k), 1.0f) << c.what;
    }
}

}  // namespace
