// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "foundation/RandomMT.h"

using namespace KW;

TEST(RandomMT, QuotedSequences) {
    RandomMT g(1);
    EXPECT_EQ(g.Rand(), 0xA4862B01u);
    EXPECT_EQ(g.Rand(), 0xD6F07E9Cu);
    EXPECT_EQ(g.Rand(), 0x14CA94B8u);

    // The first batch holds 623 values; the 624th comes from the next twist.
    g.Seed(265765);
    unsigned v[624];
    for (unsigned& x : v) x = g.Rand();
    EXPECT_EQ(v[0], 0xB8C38F84u);
    EXPECT_EQ(v[622], 0x303BFA72u);
    EXPECT_EQ(v[623], 0xC3CA1FA4u);
}

TEST(RandomMT, SeedingRules) {
    RandomMT even(1234), odd(1235);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(even.Rand(), odd.Rand()) << i;
    EXPECT_EQ(even.GetSeed(), 1234u);

    // Reseeding restarts the sequence, however far it had got.
    RandomMT g(7);
    unsigned first = g.Rand();
    for (int i = 0; i < 1000; ++i) g.Rand();
    g.Seed(7);
    EXPECT_EQ(g.Rand(), first);
}

TEST(RandomMT, RandomizeDiffersBetweenInstances) {
    // Seeded from the clock second, instances made in one second would agree.
    RandomMT a(0), b(0);
    bool differ = false;
    for (int i = 0; i < 4 && !differ; ++i) differ = a.Rand() != b.Rand();
    EXPECT_TRUE(differ);
    EXPECT_NE(a.GetSeed(), 0u);  // 1 in 2^32 of failing spuriously
}

TEST(RandomMT, RollDices) {
    RandomMT a(99), b(99);
    unsigned values[3] = {};
    unsigned sum = a.RollDices(6, 3, values);
    EXPECT_EQ(sum, values[0] + values[1] + values[2]);
    for (unsigned v : values) EXPECT_TRUE(v >= 1 && v <= 6) << v;
    EXPECT_EQ(b.RollDices(6, 3, nullptr), sum);

    // Roll i lands at values[count - 1 - i].
    RandomMT c(99);
    unsigned r0 = c.Rand() % 6 + 1;
    EXPECT_EQ(values[2], r0);

    EXPECT_EQ(a.RollDices(6, 0, nullptr), 0u);
    unsigned zeroSided[2] = {9, 9};
    unsigned before = RandomMT(5).Rand();
    RandomMT d(5);
    EXPECT_EQ(d.RollDices(0, 2, zeroSided), 0u);  // no division by zero
    EXPECT_EQ(zeroSided[0], 0u);
    EXPECT_EQ(zeroSided[1], 0u);
    EXPECT_EQ(d.Rand(), before);  // and no values consumed
}

TEST(RandomMT, SharedGeneratorIsReady) {
    unsigned a = BuiltInRandomGenerator.Rand();
    unsigned b = BuiltInRandomGenerator.Rand();
    unsigned c = BuiltInRandomGenerator.Rand();
    EXPECT_FALSE(a == b && b == c);
}
