// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioOutput.h"

#include <AL/alext.h>
#include <cstring>

namespace KW {

namespace {

// Used by GetAudioOutput whenever no output has been set.
AudioOutput_Default default_output;

// The output limiter lowers the gain smoothly where the mix would pass full
// scale, instead of clipping it (OpenAL Soft turns it on for 16-bit output
// on its own; asked for here, it holds for every output format).
const ALCint kContextAttributes[] = {ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE, 0};
// Not owned: SetAudioOutput only stores the pointer, so the caller must keep that object alive
// while it is set.
AudioOutput* current_output = nullptr;

// The loopback entry points are an extension: looked up once through the
// library rather than linked, so an OpenAL without them still loads.
struct LoopbackFunctions {
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT supported = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    // True only when all three entry points were found; otherwise no loopback device is ever
    // opened.
    bool available = false;
};

// The lambda runs once, on the first call, and C++11 makes that initialisation thread-safe. Later
// calls return the cached result.
const LoopbackFunctions& Loopback() {
    static LoopbackFunctions functions = [] {
        LoopbackFunctions f;
        // Without the extension, every function pointer stays null and available stays false.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return f;
        f.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        f.supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        f.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        f.available = f.open && f.supported && f.render;
        return f;
    }();
    return functions;
}

}  // namespace

// The context is made non-current before it is destroyed, so the context being destroyed is never
// the current one. A null device or context is simply skipped.
void AudioOutput::Close(ALCdevice* device, ALCcontext* context) {
    if (context) {
        if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
}

// If creating the context fails, the device is closed again and both out parameters come back
// null.
bool AudioOutput_Default::Open(ALCdevice*& device, ALCcontext*& context) {
    context = nullptr;
    device = alcOpenDevice(nullptr);
    if (!device) return false;
    context = alcCreateContext(device, kContextAttributes);
    if (!context) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    return true;
}

bool AudioOutput_None::Open(ALCdevice*& device, ALCcontext*& context) {
    device = nullptr;
    context = nullptr;
    return false;
}

// Any channel count other than 1 becomes 2; for example, 6 is stored as 2.
AudioOutput_Loopback::AudioOutput_Loopback(int frequency_, int channels_)
    : frequency(frequency_), channels(channels_ == 1 ? 1 : 2) {}

bool AudioOutput_Loopback::Open(ALCdevice*& device_out, ALCcontext*& context) {
    device_out = nullptr;
    context = nullptr;
    const LoopbackFunctions& f = Loopback();
    // Only one loopback device is held at a time, so Open fails while the member device is still
    // set.
    if (!f.available || device) return false;
    ALCenum layout = channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT;
    ALCdevice* opened = f.open(nullptr);
    if (!opened) return false;
    // The 16-bit format is checked on the opened device before a context is made; an unsupported
    // format closes the device again.
    if (!f.supported(opened, frequency, layout, ALC_SHORT_SOFT)) {
        alcCloseDevice(opened);
        return false;
    }
    // Channel layout, 16-bit sample type, frequency and the output limiter, followed by the zero
    // that ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, layout,    ALC_FORMAT_TYPE_SOFT,    ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,             frequency, ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE,
                                 0};
    context = alcCreateContext(opened, attributes);
    if (!context) {
        alcCloseDevice(opened);
        return false;
    }
    // The member is set only after every step has succeeded, so a failed Open leaves it null.
    device = opened;
    device_out = opened;
    return true;
}

// Clears the member only when the device being closed is the one this output opened.
void AudioOutput_Loopback::Close(ALCdevice* closing, ALCcontext* context) {
    AudioOutput::Close(closing, context);
    if (closing == device) device = nullptr;
}

bool AudioOutput_Loopback::Render(int16_t* out, unsigned frames) {
    // With no device the buffer is filled with silence instead, covering frames times channels
    // samples. For example, 256 stereo frames zero 512 int16 values, and the call returns false.
    if (!device) {
        memset(out, 0, size_t(frames) * size_t(channels) * sizeof(int16_t));
        return false;
    }
    // device is only ever set after Loopback() reported all three functions, so render is non-null
    // here.
    Loopback().render(device, out, ALCsizei(frames));
    return true;
}

void SetAudioOutput(AudioOutput* output) { current_output = output; }

// Falls back to the default device output when no output has been set or it was set to null.
AudioOutput& GetAudioOutput() { return current_output ? *current_output : default_output; }

}  // namespace KW
