#include "render/GLObject.h"

namespace KW {

void GLObject::ApplyParameters(const ResourceParameter*, unsigned) {}

}  // namespace KW
