#pragma once
// Where a list window opens: beside the assistant window whose key opened it, where staff are
// already looking, and never off the screen. Rectangles only, no widgets.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace lists {

// The top-left corner for a window whose frame is `size`, beside `anchor` (the assistant window's
// frame) on `screen` (the available area of the screen that holds the anchor). The right side when
// the window fits there, else the left; when neither side has room, the side with more room, the
// window then overlapping the anchor rather than leaving the screen. The top is the anchor's, moved
// up or down as far as the screen needs. A window larger than the screen starts at its top-left.
QPoint place_beside(const QRect& anchor, const QSize& size, const QRect& screen);

// The same for a window not framed yet, whose client area is `size`: its frame is not known before
// the window manager has framed it, so the anchor's frame (by the same manager) stands in for its
// size and for where the client area starts inside it. Returns the client area to set; once the
// window exists, Qt places a move() as the client's position, frame or not.
QRect place_client_beside(const QRect& anchorFrame, const QRect& anchorClient, const QSize& size,
                          const QRect& screen);

// A frame `size` that may narrow (a window whose contents scroll) made to fit beside `anchor`: as
// wide as the wider side's room when it is wider than that, but never below `minimumWidth`; and never
// larger than the screen.
QSize fit_beside(const QRect& anchor, const QSize& size, const QRect& screen, int minimumWidth);

} // namespace lists
