// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's one rule for reading a text as a yes/no value.
//
// Settings, layout variables and desktop options all use it: true when the
// first character is '1', 'J', 'j', 'Y' or 'y' (ja, yes), or when the whole
// text is "true" in any case; false for everything else, including the empty
// text and texts starting with '0'.
#pragma once

#include <strings.h>

namespace KW {

inline bool TextIsTrue(const char* text) {
    if (!text) return false;
    switch (text[0]) {
        case '1': case 'J': case 'j': case 'Y': case 'y': return true;
        default: return strcasecmp(text, "true") == 0;
    }
}

}  // namespace KW
