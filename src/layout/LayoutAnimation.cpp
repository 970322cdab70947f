#include "layout/LayoutAnimation.h"

#include "foundation/Hash.h"

namespace KW {

// An animation declared without a name is the layout's "main" animation.
Layout_Animation::Layout_Animation(const char* animationName)
    : name(animationName && *animationName ? animationName : "main"),
      name_hash(GenerateHashFromString(name.c_str())) {}

}  // namespace KW
