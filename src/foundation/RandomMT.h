// SPDX-License-Identifier: GPL-3.0-or-later
// KW::RandomMT: the engine's random number generator.
//
// A Mersenne Twister (MT19937 twist and tempering) with the engine's own
// seeding and read order, which differ from the reference generator and from
// std::mt19937: landscapes are generated from fixed seeds, so the sequence
// for a seed is part of the game and must never change.
#pragma once

#include <cstdint>

namespace KW {

class RandomMT {
public:
    static constexpr unsigned kStateWords = 624;

    // Seed 0 asks for a random start (Randomize); any other value is a fixed,
    // reproducible sequence.
    explicit RandomMT(unsigned seed = 0);

    // Fills the state from x; x and x | 1 give the same sequence.
    void Seed(unsigned seed);
    // Seeds from the system's random source (getrandom), so two runs within
    // the same second still differ.
    void Randomize();
    unsigned Rand();
    // One twist of the whole state; the next 624 values come from it.
    void RefreshStates();

    // Rolls `count` dice of `sides` sides (each Rand() % sides + 1) and
    // returns their sum. With `values` given, roll i (from 0) lands at
    // values[count - 1 - i]. No sides means no dice: the sum is 0 and any
    // values are 0.
    unsigned RollDices(unsigned sides, unsigned count, unsigned* values);

    // The seed last given; it takes no part in generation.
    unsigned GetSeed() const { return seed_word; }

private:
    // s(k) of the algorithm, k = 1 .. 625; s(625) is the tail word, always 0.
    uint32_t& S(unsigned k) { return state[k - 1]; }

    int left = 0;
    uint32_t seed_word = 0;
    uint32_t state[kStateWords + 1] = {};
};

// The shared generator for everything that wants randomness without a
// reproducible sequence (particles, layout expressions, salts).
extern RandomMT BuiltInRandomGenerator;

}  // namespace KW
