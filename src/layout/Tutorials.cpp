#include "layout/Tutorials.h"

namespace KW {

Tutorials& Tutorials::Access() {
    static Tutorials instance;
    return instance;
}

}  // namespace KW
