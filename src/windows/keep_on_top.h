#pragma once
// The keep-on-top task: the assistant stays above the point-of-sale program, which takes the top on
// every sale, by being raised and activated again at each interval (base::timing()).
#include "loop/loop_fwd.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace windows {

// Runs until `alive` expires (its owner gone) or it is cancelled; a window deleted on its own ends
// it with a diagnostic line.
loop::TaskBody keep_on_top(QPointer<QWidget> window, Qt::WindowFlags flags, std::weak_ptr<void> alive);

} // namespace windows
