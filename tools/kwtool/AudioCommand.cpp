// kwtool audio: renders sound effects and music through the engine's own
// sound and music managers into a WAV file, so modders can hear (and tests
// can measure) exactly what the game would play, without a sound card.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kwtool.h"
#include "audio/AudioOutput.h"
#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "data/Files.h"
#include "data/Paths.h"

namespace kwtool {

namespace {

const char kUsage[] = "kwtool audio --out OUT.wav [--seconds S] [--music FILE] [SOUND...]";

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

bool ParseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end != 0 || errno != 0 || !std::isfinite(v)) return false;
    if (v <= 0.0 || v > kMaxSeconds) return false;
    seconds = v;
    return true;
}

void Put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The option's value: "--name=value" or the next argument.
const char* OptionValue(const char* arg, size_t nameLength, int& i, int argc, char** argv) {
    if (arg[nameLength] == '=') return arg + nameLength + 1;
    return i + 1 < argc ? argv[++i] : nullptr;
}

bool IsOption(const char* arg, const char* name) {
    size_t n = strlen(name);
    return strncmp(arg, name, n) == 0 && (arg[n] == 0 || arg[n] == '=');
}

}  // namespace

int Run_audio(int argc, char** argv) {
    const char* cmd = argv[0];
    const char* outPath = nullptr;
    const char* musicPath = nullptr;
    double seconds = 2.0;
    std::vector<const char*> soundPaths;
    bool optionsDone = false;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsDone || arg[0] != '-' || arg[1] == 0) {
            soundPaths.push_back(arg);
        } else if (strcmp(arg, "--") == 0) {
            optionsDone = true;
        } else if (IsHelpOption(arg)) {
            PrintHelp();
            return 0;
        } else if (IsOption(arg, "--out")) {
            outPath = OptionValue(arg, 5, i, argc, argv);
            if (!outPath || !*outPath) return Fail(cmd, "--out needs a file name (usage: %s)", kUsage);
        } else if (IsOption(arg, "--music")) {
            musicPath = OptionValue(arg, 7, i, argc, argv);
            if (!musicPath || !*musicPath) return Fail(cmd, "--music needs a file name (usage: %s)", kUsage);
        } else if (IsOption(arg, "--seconds")) {
            const char* value = OptionValue(arg, 9, i, argc, argv);
            if (!value) return Fail(cmd, "--seconds needs a number (usage: %s)", kUsage);
            if (!ParseSeconds(value, seconds))
                return Fail(cmd, "--seconds needs a number above 0 and at most 600, not '%s'", value);
        } else {
            return Fail(cmd, "unknown option '%s' (usage: %s)", arg, kUsage);
        }
    }
    if (!outPath) return Fail(cmd, "no --out file given (usage: %s)", kUsage);

    KW::AudioOutput_Loopback output(kRate, kChannels);
    KW::SetAudioOutput(&output);
    int status = 0;
    {
        KW::SoundManager sound;
        KW::MusicManager music;
        if (!sound.Init()) {
            KW::SetAudioOutput(nullptr);
            return Fail(cmd, "OpenAL has no loopback device (ALC_SOFT_loopback) to render with");
        }
        sound.SetMasterVolume(1.0f);
        music.SetMasterVolume(1.0f);

        // Every file is loaded before anything plays, so a bad one costs no rendering.
        for (size_t i = 0; i < soundPaths.size() && status == 0; ++i) {
            KW::FileData file(soundPaths[i], KW::PathID_AsIs);
            KW::Sound* effect = new KW::Sound(unsigned(i + 1));
            if (!file.data) status = Fail(cmd, "cannot read '%s'", soundPaths[i]);
            else if (!effect->CreateFromData(file))
                status = Fail(cmd, "'%s' is no playable WAV or Ogg Vorbis sound", soundPaths[i]);
            else if (sound.ActivateSound(effect) == 0)
                status = Fail(cmd, "out of memory loading '%s'", soundPaths[i]);
            effect->Release();
        }
        const unsigned musicId = unsigned(soundPaths.size() + 1);
        if (status == 0 && musicPath) {
            music.ActivateMusicFile(musicId, musicPath, true);
            KW::Song* song = music.GetSongByID(musicId);
            if (!song || !song->IsCreated())
                status = Fail(cmd, "'%s' is no playable Ogg Vorbis file", musicPath);
        }

        if (status == 0) {
            for (size_t i = 0; i < soundPaths.size(); ++i) sound.Play(unsigned(i + 1));
            if (musicPath) music.Play(musicId);

            const uint64_t frames = uint64_t(llround(seconds * kRate));
            const uint64_t dataBytes = frames * kChannels * 2;
            std::vector<unsigned char> wav;
            wav.reserve(size_t(44 + dataBytes));
            wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
            Put32(wav, uint32_t(36 + dataBytes));
            wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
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
                unsigned n = unsigned(frames - done < kChunkFrames ? frames - done : kChunkFrames);
                music.Update();
                sound.Update();
                output.Render(chunk.data(), n);
                for (unsigned s = 0; s < n * kChannels; ++s) Put16(wav, uint16_t(chunk[s]));
                done += n;
            }
            if (!KW::SaveFile(outPath, wav.data(), unsigned(wav.size()), KW::PathID_AsIs))
                status = Fail(cmd, "cannot write '%s'", outPath);
        }
        music.ClearSongs();
        sound.UnInit();
    }
    KW::SetAudioOutput(nullptr);
    return status;
}

}  // namespace kwtool
