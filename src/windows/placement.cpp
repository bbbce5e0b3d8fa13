#include "windows/placement.h"

#include <algorithm>
#include <limits>

namespace windows {
namespace {

// The start of a span of `length` that begins at `wanted`, moved into [low, high) as far as it
// fits; a span longer than the range starts at `low`, so that its start (title bar, first entries)
// stays visible.
int clamp_span(int wanted, int length, int low, int high) {
    return std::max(low, std::min(wanted, high - length));
}

// How far apart two spans are along one axis: 0 where they overlap.
long long gap(int start, int length, int otherStart, int otherLength) {
    const long long end = static_cast<long long>(start) + length;
    const long long otherEnd = static_cast<long long>(otherStart) + otherLength;
    return std::max({0LL, otherStart - end, start - otherEnd});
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

QRect keep_on_screen(const QRect& frame, const QRect& screen) {
    const QSize size = frame.size().boundedTo(screen.size());
    return {clamp_span(frame.x(), size.width(), screen.x(), screen.x() + screen.width()),
            clamp_span(frame.y(), size.height(), screen.y(), screen.y() + screen.height()), size.width(),
            size.height()};
}

std::optional<QRect> screen_of(const QRect& frame, const QList<QRect>& screens) {
    std::optional<QRect> best;
    long long bestShared = 0;
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(frame);
        const long long area = static_cast<long long>(shared.width()) * shared.height();
        if (!shared.isEmpty() && area > bestShared) {
            best = screen;
            bestShared = area;
        }
    }
    if (best)
        return best;
    long long nearest = std::numeric_limits<long long>::max();
    for (const QRect& screen : screens) {
        const long long dx = gap(frame.x(), frame.width(), screen.x(), screen.width());
        const long long dy = gap(frame.y(), frame.height(), screen.y(), screen.height());
        if (dx * dx + dy * dy < nearest) {
            best = screen;
            nearest = dx * dx + dy * dy;
        }
    }
    return best;
}

QSize fit_scrolling(const QSize& content, const QSize& room, int scrollBar) {
    bool down = content.height() > room.height();
    const bool across = content.width() + (down ? scrollBar : 0) > room.width();
    // The bar across takes height of its own, which may leave too little for the contents.
    down = down || content.height() + (across ? scrollBar : 0) > room.height();
    return QSize(content.width() + (down ? scrollBar : 0), content.height() + (across ? scrollBar : 0))
        .boundedTo(room);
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

} // namespace windows
