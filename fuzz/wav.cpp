// SPDX-License-Identifier: GPL-3.0-or-later
// The RIFF WAVE reader on arbitrary bytes: whatever it accepts must lie
// inside the input (or its own converted copy) and be whole frames.
#include <cstddef>
#include <cstdint>

#include "audio/SoundDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::SoundPCM pcm;
    if (!KW::DecodeWav(data, size, pcm)) return 0;
    const size_t frame = size_t(pcm.channels) * size_t(pcm.bits / 8);
    if (frame == 0 || pcm.size % frame != 0) __builtin_trap();
    if (!pcm.converted && (pcm.data < data || pcm.data + pcm.size > data + size)) __builtin_trap();
    // Touch every byte so the sanitizer sees any read past the end.
    unsigned sum = 0;
    for (size_t i = 0; i < pcm.size; ++i) sum += pcm.data[i];
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
