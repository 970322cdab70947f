// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/GLObject.h"

namespace KW {

void GLObject::ApplyParameters(const ResourceParameter*, unsigned) {}

}  // namespace KW
