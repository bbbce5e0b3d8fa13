#include "lists/placement.h"

#include <algorithm>

namespace lists {
namespace {

// The start of a span of `length` that begins at `wanted`, moved into [low, high) as far as it
// fits; a span longer than the range starts at `low`, so that its start (title bar, first entries)
// stays visible.
int clamp_span(int wanted, int length, int low, int high) {
    return std::max(low, std::min(wanted, high - length));
}

} // namespace

QPoint place_beside(const QRect& anchor, const QSize& size, const QRect& screen) {
    // Ends as x + width: QRect::right() is the last pixel inside, one short of where the next begins.
    const int screenEnd = screen.x() + screen.width();
    const int roomRight = screenEnd - (anchor.x() + anchor.width());
    const int roomLeft = anchor.x() - screen.x();

    int x;
    if (size.width() <= roomRight)
        x = anchor.x() + anchor.width();
    else if (size.width() <= roomLeft)
        x = anchor.x() - size.width();
    else if (roomRight >= roomLeft)
        x = screenEnd - size.width();
    else
        x = screen.x();

    return {clamp_span(x, size.width(), screen.x(), screenEnd),
            clamp_span(anchor.y(), size.height(), screen.y(), screen.y() + screen.height())};
}

QSize fit_beside(const QRect& anchor, const QSize& size, const QRect& screen, int minimumWidth) {
    const int room =
        std::max(screen.x() + screen.width() - (anchor.x() + anchor.width()), anchor.x() - screen.x());
    const int width =
        size.width() <= room ? size.width() : std::max(room, std::min(minimumWidth, size.width()));
    return QSize(width, size.height()).boundedTo(screen.size());
}

QRect place_client_beside(const QRect& anchorFrame, const QRect& anchorClient, const QSize& size,
                          const QRect& screen) {
    const QSize frameExtra(anchorFrame.width() - anchorClient.width(),
                           anchorFrame.height() - anchorClient.height());
    const QPoint frameAt = place_beside(anchorFrame, size + frameExtra, screen);
    return QRect(frameAt + (anchorClient.topLeft() - anchorFrame.topLeft()), size);
}

} // namespace lists
