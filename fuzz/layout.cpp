// SPDX-License-Identifier: GPL-3.0-or-later
// Layout files: decoding, preprocessing and reading arbitrary bytes into a
// layout, then compiling, selecting each animation and running updates with
// variables, a touch and a command, as a game state would, then drawing it
// and hit-testing its items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "TextCap.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "render/RAL.h"

namespace {

char fuzz_dir[] = "/tmp/pipwhirl-fuzz-XXXXXX";

void RemoveDataDirectory() { rmdir(fuzz_dir); }

// Variables layout files commonly branch on.
const char* const kVariables[][2] = {{"mode", "1"}, {"v", "1"}, {"a", "b"}, {"finished", "0"}, {"go", "yes"}};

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
    KW::Layout layout(nullptr, nullptr, nullptr);
    KW::LayoutFromXML loader;
    loader.SetMaxTextLength(kFuzzTextLength);
    if (!loader.LoadFromString(layout, text, true)) return 0;
    KW::Input input(nullptr);
    input.SetViewport(KW::viewport);
    KW::TouchInput touch;
    touch.x = 10;
    touch.y = 10;
    touch.phase = KW::TouchPhase_Pressed;
    touch.id = 1;
    touch.time = 1;
    for (uint32_t a = 0; a < layout.AnimationCount() && a < 4; ++a) {
        layout.SelectAnimation(layout.AnimationAt(a)->NameHash());
        for (int step = 0; step < 6; ++step) {
            if (step == 2)
                for (const auto& v : kVariables) layout.SetVariableText(v[0], v[1]);
            input.Update(0.1f);
            if (step == 1) input.QueueTouchInput(touch);
            if (step == 3) input.SetSpecialCommand(KW::SpecialCommand_Confirm);
            layout.Update(step == 4 ? 2.5f : 0.1f, &input);
            input.EndFrame();
        }
        // The drawing walk (no GL context: the render layer records only)
        // and the hit rectangles touches are tested against.
        layout.Render();
        if (KW::Layout_Animation* current = layout.CurrentAnimation())
            for (uint32_t i = 0; i < current->ItemCount(); ++i) current->ItemAt(i)->HitTest(10, 10, nullptr);
        layout.Reset();
    }
    return 0;
}
