/*
 * Builds the line shown while a request waits: the phase chooses the words, and the elapsed
 * seconds follow in brackets.
 */
#include "counter/wait_texts.h"

namespace counter {

QString wait_text(const QString& sending, api::WaitPhase phase, long long seconds) {
    QString text;
    switch (phase) {
    case api::WaitPhase::Sending:
        text = sending.trimmed();
        // The seconds take the full stop's place: "적립 요청 중입니다 (12초)".
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        break;
    case api::WaitPhase::CheckingBackup:
        // The two checking phases ignore sending and name the silent server and the one asked now.
        text = QStringLiteral("주 서버 응답 없음 · 예비 서버에서 확인 중");
        break;
    case api::WaitPhase::CheckingPrimary:
        text = QStringLiteral("예비 서버 응답 없음 · 주 서버에서 확인 중");
        break;
    }
    return text + QStringLiteral(" (") + QString::number(seconds) + QStringLiteral("초)");
}

} // namespace counter
