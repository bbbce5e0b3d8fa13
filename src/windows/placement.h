#pragma once
// Where the program's windows open: a list window beside the assistant window whose key opened it,
// where staff are already looking, and every window wholly on a screen, scrolling where it is
// taller than the screen. Rectangles only, no widgets.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace windows {

// The top-left corner for a window whose frame is `size`, beside `anchor` (the assistant window's
// frame) on `screen` (the available area of the screen that holds the anchor). The right side when
// the window fits there, else the left; when neither side has room, the side with more room, the
// window then overlapping the anchor rather than leaving the screen. The top is the anchor's, moved
// up or down as far as the screen needs. A window larger than the screen starts at its top-left.
QPoint place_beside(const QRect& anchor, const QSize& size, const QRect& screen);

// The frame moved as little as it takes to lie wholly on `screen`, and first cut down to the
// screen's size where it is larger. A frame already on it is returned as it is.
QRect keep_on_screen(const QRect& frame, const QRect& screen);

// Of the available areas of the attached screens, the one the frame is on: the one that holds the
// largest part of it, or, where it is on none (a screen since removed), the nearest. Nothing when no
// screen is attached.
std::optional<QRect> screen_of(const QRect& frame, const QList<QRect>& screens);

// The client size of a scrolling window whose contents want `content`, where `room` is the most
// the screen leaves for the client area: the contents' own size where they fit; else cut to the
// room in that direction, and wider or taller by `scrollBar` in the other for the bar that then
// shows, as far as the room allows.
QSize fit_scrolling(const QSize& content, const QSize& room, int scrollBar);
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

} // namespace windows
