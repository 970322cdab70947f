// SPDX-License-Identifier: GPL-3.0-or-later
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

// Sets name to value in an array of kResourceParameterCount slots: the slot
// already holding the name, else the first empty one; ignored when all slots
// hold other names.
void SetResourceParameter(ResourceParameter* slots, uint32_t name, const TString& value);

}  // namespace KW
