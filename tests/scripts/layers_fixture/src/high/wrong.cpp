#include "high/good.h"

namespace {
int counter = 0;
}

// Code of this folder under a lower layer's name.
namespace low {
int count() {
    return counter;
}
} // namespace low

// A class the lower layer does not have.
namespace low {
class Window;
}

// A class outside every namespace.
class Loose {};
