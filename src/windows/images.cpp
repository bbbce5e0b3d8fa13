/*
 * Initialises the image resource once, outside any namespace, as Q_INIT_RESOURCE requires.
 */
#include "windows/images.h"

#include <QtCore/QtGlobal>

static void init_images_resource() {
    Q_INIT_RESOURCE(images);
}

namespace windows {
void register_images() {
    static const bool once = (init_images_resource(), true);
    (void)once;
}
} // namespace windows
