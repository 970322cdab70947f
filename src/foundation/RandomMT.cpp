// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/RandomMT.h"

#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace KW {

RandomMT BuiltInRandomGenerator(0);

RandomMT::RandomMT(unsigned seed) {
    state[kStateWords] = 0;
    if (seed == 0)
        Randomize();
    else
        Seed(seed);
}

void RandomMT::Seed(unsigned seed) {
    seed_word = seed;
    S(624) = seed | 1u;
    for (unsigned i = 623; i >= 1; --i) S(i) = S(i + 1) * 69069u;
    RefreshStates();
    // The first batch skips s(624): it was the seed itself.
    left = 623;
}

void RandomMT::Randomize() {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed)) {
        // No entropy pool yet (very early boot): the clock's nanoseconds and
        // the process id still separate runs far better than the second.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        seed = uint32_t(now.tv_nsec) ^ uint32_t(now.tv_sec) * 2654435761u ^ uint32_t(getpid()) << 16;
    }
    Seed(seed);
}

void RandomMT::RefreshStates() {
    auto mix = [this](unsigned k, uint32_t far) {
        uint32_t next = S(k + 1);
        uint32_t y = (S(k) & 0x80000000u) | (next & 0x7FFFFFFFu);
        S(k) = far ^ (y >> 1) ^ ((next & 1u) ? 0x9908B0DFu : 0u);
    };
    for (unsigned k = 1; k <= 227; ++k) mix(k, S(k + 397));
    // The last word's successor is the tail word 0, not s(1).
    for (unsigned k = 228; k <= 624; ++k) mix(k, S(k - 227));
    left = int(kStateWords);
}

unsigned RandomMT::Rand() {
    if (left == 0) RefreshStates();
    left -= 1;
    uint32_t y = S(unsigned(left) + 1);
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

unsigned RandomMT::RollDices(unsigned sides, unsigned count, unsigned* values) {
    unsigned sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned roll = sides ? Rand() % sides + 1 : 0;
        if (values) values[count - 1 - i] = roll;
        sum += roll;
    }
    return sum;
}

}  // namespace KW
