// SPDX-License-Identifier: GPL-3.0-or-later
// res.xml from arbitrary bytes, plain or protected, into a registry whose
// data directory holds a few files, so items, parameters and aliases are
// really created; then the registry's whole life: loads (which fail: the
// files hold no real assets), purge, sleep, wake-up and clearing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/EngineResources.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "resources/Resources.h"

namespace {

void PrepareDataDirectory() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/fuzz-resxml-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return;
    for (const char* name : {"a.png", "b.jpg", "s.wav", "m.ogg", "f.ttf", "p.xml", "v.vox"}) {
        std::string path = std::string(dir) + "/" + name;
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fputs("not an asset", f);
            fclose(f);
        }
    }
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrepareDataDirectory();
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));
    if (!KW::TextCrypt::DeCrypt(text)) return 0;
    KW::Resources registry;
    KW::RegisterEngineResourceTypes(registry);
    registry.SetDisplaySize(1024, 768);
    KW::ResourceParser parser(registry);
    parser.Process(text);
    for (unsigned i = 0; i < registry.Count(); ++i) {
        KW::Resource* entry = registry.Get(i);
        if (registry.Find(entry->GetId()) == nullptr) __builtin_trap();
        registry.Load(entry);
    }
    registry.PurgeUnused();
    registry.Sleep();
    registry.WakeUp();
    registry.Clear();
    return 0;
}
