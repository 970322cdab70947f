// SPDX-License-Identifier: GPL-3.0-or-later
// A sound and a music manager on an OpenAL Soft loopback device: the tests
// render the mixed output and listen to it.
#pragma once

#include <AL/al.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "audio/AudioFixtures.h"
#include "audio/AudioOutput.h"
#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "data/Settings.h"
#include "data/TempDir.h"

namespace audiotest {

constexpr int kRate = 44100;
// The output carries every voice at the mix level (the headroom of the mix).
constexpr double kMix = KW::SoundManager::kMixLevel;

class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        KW::Settings::Access().Set("sound", "1");
        KW::Settings::Access().Set("music", "1");
        KW::SetAudioOutput(&output);
        ASSERT_TRUE(sound.Init()) << "no loopback device";
        sound.SetMasterVolume(1.0f);
        music.SetMasterVolume(1.0f);
    }
    void TearDown() override {
        music.ClearSongs();
        sound.UnInit();
        KW::SetAudioOutput(nullptr);
        KW::Settings::Access().Set("sound", "1");
        KW::Settings::Access().Set("music", "1");
    }

    // Renders `seconds` of stereo output in chunks, updating the managers
    // between chunks as the frame loop would.
    std::vector<int16_t> Render(double seconds, bool update = true, unsigned chunk = 1024) {
        size_t frames = size_t(seconds * kRate + 0.5);
        std::vector<int16_t> out(frames * 2);
        for (size_t at = 0; at < frames; at += chunk) {
            unsigned n = unsigned(frames - at < chunk ? frames - at : chunk);
            if (update) {
                music.Update();
                sound.Update();
            }
            output.Render(out.data() + at * 2, n);
        }
        return out;
    }

    // A sound from WAV or Ogg bytes, activated on the manager.
    unsigned AddSound(unsigned id, const std::string& bytes, bool ogg, float volume = 1.0f, bool loop = false,
                      bool keepPlaying = false) {
        KW::Sound* s = new KW::Sound(id);
        s->SetVolume(volume);
        s->SetLoop(loop);
        s->SetKeepPlaying(keepPlaying);
        bool ok = s->CreateFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ogg);
        unsigned got = ok ? sound.ActivateSound(s) : 0;
        s->Release();
        return got;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        dir.Write(name, bytes);
        return dir / name;
    }

    float SourceGain(unsigned source) {
        ALfloat gain = -1;
        alGetSourcef(source, AL_GAIN, &gain);
        return gain;
    }

    ALint SourceState(unsigned source) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }

    KW::AudioOutput_Loopback output{kRate, 2};
    KW::SoundManager sound;
    KW::MusicManager music;
    TempDir dir;
};

}  // namespace audiotest
