// KW::ResourceParameter: one named parameter of a res.xml entry, handed to
// the payload (texture, font, sound, ...) before it is created.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

namespace KW {

struct ResourceParameter {
    uint32_t name = 0;        // hash of the parameter name; 0 marks an empty slot
    uint32_t value_hash = 0;  // hash of the value text, for keyword values
    TString value;            // the text, for numbers and colours
};

constexpr unsigned kResourceParameterCount = 8;

}  // namespace KW
