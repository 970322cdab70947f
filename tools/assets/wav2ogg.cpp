// SPDX-License-Identifier: GPL-3.0-or-later
// Encodes a 16-bit PCM WAV file (mono or stereo, canonical 44-byte header as
// make_sounds.py writes it) as Ogg Vorbis: wav2ogg IN.wav OUT.ogg QUALITY.
// Built and run by make_sounds.py with the same libvorbisenc encoder the
// audio tests use for their fixtures; the game itself only ever decodes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioFixtures.h"

namespace {

unsigned LE(const unsigned char* p, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: wav2ogg IN.wav OUT.ogg QUALITY\n");
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    unsigned char h[44];
    if (fread(h, 1, 44, in) != 44 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVEfmt ", 8) || LE(h + 16, 4) != 16 ||
        LE(h + 20, 2) != 1 || LE(h + 34, 2) != 16 || memcmp(h + 36, "data", 4)) {
        fprintf(stderr, "wav2ogg: %s is not a canonical 16-bit PCM WAV\n", argv[1]);
        return 1;
    }
    const int channels = int(LE(h + 22, 2));
    const int rate = int(LE(h + 24, 4));
    std::vector<float> samples;
    unsigned char s[2];
    while (fread(s, 1, 2, in) == 2) samples.push_back(float(int16_t(s[0] | (s[1] << 8))) / 32768.0f);
    fclose(in);

    std::string ogg = audiotest::Ogg(samples, channels, rate, float(atof(argv[3])));
    if (ogg.empty()) {
        fprintf(stderr, "wav2ogg: cannot encode %d channels at %d Hz\n", channels, rate);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(ogg.data(), 1, ogg.size(), out) != ogg.size() || fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
