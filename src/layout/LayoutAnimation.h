// KW::Layout_Animation: one named animation of a layout.
//
// An animation moves and fades the layout's items over time through keyed
// branches. This is its frame of record (name, timing); the items, branches
// and keys it drives are filled in by the layout file loader.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

namespace KW {

class Layout_Animation {
public:
    explicit Layout_Animation(const char* name);

    // Back to the start: time 0.
    void Reset() { current_time = 0; }

    uint32_t NameHash() const { return name_hash; }
    const TString& Name() const { return name; }

    float max_start_time = 0;
    float start_delay = 0;
    float current_time = 0;

private:
    TString name;
    uint32_t name_hash;
};

}  // namespace KW
