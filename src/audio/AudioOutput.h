// SPDX-License-Identifier: GPL-3.0-or-later
// Where the sound manager's OpenAL device and context come from.
//
// The game opens the system's default output. Tests and kwtool install a
// loopback output instead: OpenAL Soft then mixes only when asked to, into a
// buffer of ours, so the samples the engine produced can be examined or
// written to a file. An output that opens nothing lets the game run silently.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <cstdint>

namespace KW {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens a device and creates a context for it (not yet current). On
    // failure both stay null and false comes back.
    virtual bool Open(ALCdevice*& device, ALCcontext*& context) = 0;
    // Destroys what Open made; the context is no longer current afterwards.
    virtual void Close(ALCdevice* device, ALCcontext* context);
};

// The system's default output device with default context attributes.
class AudioOutput_Default : public AudioOutput {
public:
    bool Open(ALCdevice*& device, ALCcontext*& context) override;
};

// No device at all: every open fails and the game stays silent.
class AudioOutput_None : public AudioOutput {
public:
    bool Open(ALCdevice*& device, ALCcontext*& context) override;
};

// An OpenAL Soft loopback device with 16-bit interleaved output. Only one
// device may be open through one instance at a time.
class AudioOutput_Loopback : public AudioOutput {
public:
    explicit AudioOutput_Loopback(int frequency = 44100, int channels = 2);

    bool Open(ALCdevice*& device, ALCcontext*& context) override;
    void Close(ALCdevice* device, ALCcontext* context) override;

    // Mixes the next `frames` sample frames (channels values each) into out.
    // False, with out zeroed, while no device is open.
    bool Render(int16_t* out, unsigned frames);

    int Frequency() const { return frequency; }
    int Channels() const { return channels; }
    bool IsOpen() const { return device != nullptr; }

private:
    int frequency;
    int channels;
    ALCdevice* device = nullptr;
};

// Installs the output the next SoundManager::Init opens; null brings back the
// default device. The output is not owned and must outlive the manager.
void SetAudioOutput(AudioOutput* output);
AudioOutput& GetAudioOutput();

}  // namespace KW
