// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the render layer's sources only.
#pragma once

#include <cstring>

#include "render/RAL.h"

// Every GL call of the render layer goes through here: nothing reaches GL
// while there is no context, and the calls sent are counted.
#define KW_GL(call)                    \
    do {                               \
        if (KW::RAL::glContext) {      \
            ++KW::RAL::gl_call_count;  \
            call;                      \
        }                              \
    } while (0)

namespace KW {

inline void SetIdentity(float* m) {
    memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

}  // namespace KW
