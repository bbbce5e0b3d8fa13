#pragma once
// A layer naming one above it, even by a forward declaration.
namespace high {
class Window;
}
