// SPDX-License-Identifier: GPL-3.0-or-later
// Particle effect files: decoding, preprocessing and reading arbitrary
// bytes, then optimising and initialising whatever emitters came out (no
// texture exists here, so initialisation stops after the particle arrays)
// and driving them with the layout commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "render/Particle.h"
#include "TextCap.h"

namespace {

char fuzz_dir[] = "/tmp/pipwhirl-fuzz-XXXXXX";

void RemoveDataDirectory() { rmdir(fuzz_dir); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Includes look in an empty data directory of the run's own.
    if (!mkdtemp(fuzz_dir)) return 0;
    atexit(RemoveDataDirectory);
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, fuzz_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));
    if (!KW::TextCrypt::DeCrypt(text)) return 0;
    KW::ParticleEffect_Combi effect(1);
    effect.SetMaxTextLength(kFuzzTextLength);
    effect.LoadFromString(text);
    effect.Initialize();
    effect.SetPercentLimit(0.5f);
    effect.Play();
    effect.Update(0.1f);
    effect.MoveTo({1.0f, 2.0f, 3.0f});
    effect.Restart(false);
    effect.Update(0.5f);
    return 0;
}
