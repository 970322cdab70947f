// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool audio: renders sound effects and music through the engine's own
// sound and music managers into a WAV file, so modders can hear (and tests
// can measure) exactly what the game would play, without a sound card.
#include <cmath>
#include <cstdio>
#include <vector>

#include "CommandLine.h"
#include "Kwtool.h"
#include "audio/AudioOutput.h"
#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "data/Files.h"
#include "data/Paths.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool audio --out OUT.wav [--seconds S] [--music FILE] [SOUND...]";

// Shared by the loopback output and the WAV header below, so the header always matches what Render
// produces; the 16-bit sample size is set separately by the int16_t chunk and the literal 2s in
// the size sums.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
// Ten minutes of output (about 106 MB) is plenty for listening to effects and
// loops; longer renders are refused rather than eating memory.
constexpr double kMaxSeconds = 600.0;
// Frames mixed between two manager updates: about one frame of the game.
constexpr unsigned kChunkFrames = 1024;

void PrintHelp() {
    printf("usage: %s\n\n"
           "Plays each SOUND file (WAV, or Ogg Vorbis when its name ends in .ogg) as a\n"
           "sound effect at time 0 and FILE as looping music, through the engine's\n"
           "sound and music managers, and writes S seconds (default 2) of the mixed\n"
           "output to OUT.wav: 44,100 Hz, stereo, 16-bit.\n"
           "  --out OUT.wav   the file to write (replaced atomically)\n"
           "  --seconds S     length of the rendering, more than 0 and at most 600\n"
           "  --music FILE    an Ogg Vorbis file played as looping music\n",
           kUsage);
}

// Appends the low 16 bits of v little-endian, low byte first: 0x1234 gives 0x34 then 0x12; higher
// bits are dropped.
void Put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Two Put16 calls, low half first, give the four little-endian bytes the RIFF header fields need.
void Put32(std::vector<unsigned char>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

int Run_audio(int argc, char** argv) {
    const char* cmd = argv[0];
    CommandLine line(cmd, kUsage, PrintHelp);
    std::string out_path, music_path;
    double seconds = 2.0;
    std::vector<std::string> sound_paths;
    line.Text("--out", "OUT.wav", out_path);
    // Require marks the option declared last, so it must come straight after the --out
    // declaration; moved lower, it would make a different option mandatory.
    line.Require();
    // The lower bound is exclusive and the upper inclusive, so 0 is refused and 600 is accepted.
    line.Real("--seconds", "S", seconds, 0.0, kMaxSeconds);
    line.Text("--music", "FILE", music_path);
    // A minimum of 0 allows no SOUND at all; the render is then only the music, or silence.
    line.Words("SOUND", sound_paths, 0);
    // Read gives -1 to go on, 0 after printing help and 1 after reporting a usage error.
    if (int exit = line.Read(argc, argv); exit >= 0) return exit;

    // The managers live in the inner block, so they are destroyed before the output is uninstalled
    // and before `output` goes out of scope.
    KW::AudioOutput_Loopback output(kRate, kChannels);
    KW::SetAudioOutput(&output);
    int status = 0;
    {
        KW::SoundManager sound;
        KW::MusicManager music;
        if (!sound.Init()) {
            // Uninstalled before this early return, so no pointer to the local output stays set.
            KW::SetAudioOutput(nullptr);
            return Fail(cmd, "OpenAL has no loopback device (ALC_SOFT_loopback) to render with");
        }
        sound.SetMasterVolume(1.0f);
        music.SetMasterVolume(1.0f);

        // Every file is loaded before anything plays, so a bad one costs no rendering.
        for (size_t i = 0; i < sound_paths.size() && status == 0; ++i) {
            KW::FileData file(sound_paths[i].c_str(), KW::PathID_AsIs);
            // Effects get IDs 1 to N by position; Play below relies on the same i + 1 numbering.
            KW::Sound* effect = new KW::Sound(unsigned(i + 1));
            if (!file.data) status = Fail(cmd, "cannot read '%s'", sound_paths[i].c_str());
            else if (!effect->CreateFromData(file))
                status = Fail(cmd, "'%s' is no playable WAV or Ogg Vorbis sound", sound_paths[i].c_str());
            else if (sound.ActivateSound(effect) == 0)
                status = Fail(cmd, "out of memory loading '%s'", sound_paths[i].c_str());
            // Called whatever the outcome above, so each effect created by new gets exactly one
            // Release here.
            effect->Release();
        }
        // The music takes the ID after the last effect: with three sounds, effects are 1 to 3 and
        // the music is 4.
        const unsigned musicId = unsigned(sound_paths.size() + 1);
        if (status == 0 && !music_path.empty()) {
            // The return value is not used; success is judged by looking the song up and asking
            // IsCreated.
            music.ActivateMusicFile(musicId, music_path.c_str(), true);
            KW::Song* song = music.GetSongByID(musicId);
            if (!song || !song->IsCreated())
                status = Fail(cmd, "'%s' is no playable Ogg Vorbis file", music_path.c_str());
        }

        if (status == 0) {
            // Every effect starts before the first chunk is rendered, so all of them begin at time
            // 0.
            for (size_t i = 0; i < sound_paths.size(); ++i) sound.Play(unsigned(i + 1));
            if (!music_path.empty()) music.Play(musicId);

            // For 2 s this is 88200 frames and 352800 data bytes; 600 s gives 105840000 bytes,
            // which still fits the 32-bit header fields.
            const uint64_t frames = uint64_t(llround(seconds * kRate));
            const uint64_t dataBytes = frames * kChannels * 2;
            std::vector<unsigned char> wav;
            // The 44-byte header plus the data, so appending never reallocates.
            wav.reserve(size_t(44 + dataBytes));
            wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
            // RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes
            // plus the data.
            Put32(wav, uint32_t(36 + dataBytes));
            wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
            // PCM fmt chunk: 16 bytes long, format 1, then channels, rate, byte rate 44100 × 2 × 2
            // = 176400, block align 4 and 16 bits per sample.
            Put32(wav, 16);
            Put16(wav, 1);
            Put16(wav, kChannels);
            Put32(wav, kRate);
            Put32(wav, kRate * kChannels * 2);
            Put16(wav, kChannels * 2);
            Put16(wav, 16);
            wav.insert(wav.end(), {'d', 'a', 't', 'a'});
            Put32(wav, uint32_t(dataBytes));

            std::vector<int16_t> chunk(kChunkFrames * kChannels);
            for (uint64_t done = 0; done < frames;) {
                // The last chunk may be shorter: 88200 frames are 86 full chunks (88064 frames)
                // plus 136.
                unsigned n = unsigned(frames - done < kChunkFrames ? frames - done : kChunkFrames);
                // Both managers update once per chunk, before it is rendered, so their changes
                // land about every 23 ms of output.
                music.Update();
                sound.Update();
                output.Render(chunk.data(), n);
                // The cast keeps the two's-complement bits, so Put16 writes the signed sample as
                // little-endian 16-bit PCM.
                for (unsigned s = 0; s < n * kChannels; ++s) Put16(wav, uint16_t(chunk[s]));
                done += n;
            }
            if (!KW::SaveFile(out_path.c_str(), wav.data(), unsigned(wav.size()), KW::PathID_AsIs))
                status = FailWrite(cmd, out_path.c_str());
        }
        // This runs after failed loads too, before the managers go out of scope.
        music.ClearSongs();
        sound.UnInit();
    }
    KW::SetAudioOutput(nullptr);
    return status;
}

}  // namespace kwtool
