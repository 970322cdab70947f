// SPDX-License-Identifier: GPL-3.0-or-later
// Audio: how fast Ogg Vorbis decodes compared with real time, and what one
// 64 KiB music refill costs against plain vorbisfile decoding of the same
// amount (the baseline, same run). The input is ten seconds of 44.1 kHz
// stereo encoded here at quality 0.5: a chord with a little noise, so the
// encoder cannot make it trivially small.
#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "audio/AudioFixtures.h"
#include "audio/AudioOutput.h"
#include "audio/MusicManager.h"
#include "audio/SoundDecode.h"
#include "audio/SoundManager.h"

namespace {

constexpr double kSeconds = 10.0;
constexpr int kRate = 44100;

const std::string& Music() {
    static const std::string ogg = [] {
        std::vector<float> a = audiotest::Sine(220, kSeconds, kRate, 2, 0.3);
        std::vector<float> b = audiotest::Sine(277, kSeconds, kRate, 2, 0.2);
        std::vector<float> c = audiotest::Sine(330, kSeconds, kRate, 2, 0.2);
        unsigned seed = 1;
        for (size_t i = 0; i < a.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            a[i] += b[i] + c[i] + 0.05f * (float((seed >> 16) & 0x7FFF) / 16384.0f - 1.0f);
        }
        return audiotest::Ogg(a, 2, kRate, 0.5f);
    }();
    return ogg;
}

const char* MusicFile() {
    static std::string path = [] {
        char name[] = "/tmp/pipwhirl-bench-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            const std::string& ogg = Music();
            if (write(fd, ogg.data(), ogg.size()) != ssize_t(ogg.size())) name[0] = 0;
            close(fd);
        }
        std::string p = name;
        atexit([] { unlink(MusicFile()); });
        return p;
    }();
    return path.c_str();
}

// A whole effect decoded into the shared buffer; the counter is seconds of
// audio per second of decoding (a multiple of real time).
void BM_OggEffectDecode(benchmark::State& state) {
    const std::string& ogg = Music();
    for (auto _ : state) {
        KW::SoundPCM pcm;
        bool ok = KW::DecodeOggEffect(reinterpret_cast<const unsigned char*>(ogg.data()), ogg.size(), pcm);
        benchmark::DoNotOptimize(ok);
        if (!ok || pcm.Frames() != size_t(kSeconds * kRate)) state.SkipWithError("decode failed");
    }
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggEffectDecode)->Unit(benchmark::kMillisecond);

// Baseline: vorbisfile alone decoding 64 KiB pieces of the looping file.
void BM_Refill64K_VorbisfileOnly(benchmark::State& state) {
    OggVorbis_File vf;
    if (ov_fopen(MusicFile(), &vf) != 0) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<char> pcm(0x10000);
    for (auto _ : state) {
        size_t filled = 0;
        while (filled + 8192 < pcm.size()) {
            int section = 0;
            long n = ov_read(&vf, pcm.data() + filled, int(pcm.size() - filled), 0, 2, 1, &section);
            if (n == 0) ov_raw_seek(&vf, 0);
            else if (n > 0) filled += size_t(n);
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    ov_clear(&vf);
}
BENCHMARK(BM_Refill64K_VorbisfileOnly)->Unit(benchmark::kMillisecond);

// The engine's refill: decode 64 KiB through Song_Ogg and hand it to an
// OpenAL buffer on a loopback device.
void BM_Refill64K_SongOgg(benchmark::State& state) {
    KW::AudioOutput_Loopback output(kRate, 2);
    KW::SetAudioOutput(&output);
    {
        KW::SoundManager sound;
        KW::MusicManager music;
        if (!sound.Init()) {
            state.SkipWithError("no loopback device");
            KW::SetAudioOutput(nullptr);
            return;
        }
        music.ActivateMusicFile(1, MusicFile(), true);
        KW::Song* song = music.GetSongByID(1);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (!song || !song->IsCreated() || !buffer) state.SkipWithError("song not created");
        else
            for (auto _ : state) benchmark::DoNotOptimize(song->Stream(buffer));
        alDeleteBuffers(1, &buffer);
        music.ClearSongs();
        sound.UnInit();
    }
    KW::SetAudioOutput(nullptr);
}
BENCHMARK(BM_Refill64K_SongOgg)->Unit(benchmark::kMillisecond);

}  // namespace
