#pragma once
// An event that carries the time it was posted, for measuring how long input waits for the pump.
#include <QEvent>

#include <chrono>

class StampedEvent : public QEvent {
public:
    static inline const QEvent::Type kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    explicit StampedEvent(std::chrono::steady_clock::time_point stamp)
        : QEvent(kType)
        , stamp(stamp) {}
    std::chrono::steady_clock::time_point stamp;
};
