#pragma once

namespace windows {
// Registers the compiled-in images (":/images/...") with Qt; call before building any form.
// Needed because the resources live in a static library, whose initialisers a linker may drop.
void register_images();
} // namespace windows
