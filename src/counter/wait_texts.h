#pragma once
// What the status line says while a request waits: what it is doing and for how long.
#include "api/waiting.h"

#include <QString>

namespace counter {

// sending: the text shown when the wait began ("적립 요청 중입니다."); seconds: how long it has
// lasted. "적립 요청 중입니다 (12초)"; after a lost answer, what is being checked where.
QString wait_text(const QString& sending, api::WaitPhase phase, long long seconds);

} // namespace counter
