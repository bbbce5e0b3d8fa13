// The keypad: digits, clear and delete build the value of the current route; the cancel key
// withdraws a tablet saving request.
#include "assistant/assist_main_window.h"

#include "api/endpoints.h"
#include "assistant/format_phone.h"
#include "assistant/saving_texts.h"
#include "core/diagnostics.h"

#include <limits>

using assistant::Route;

namespace {
const QString BLACK_STATUS = QStringLiteral("Color: #000000;");
const QString MAX_STAMPS = QStringLiteral("최대100개에요\n다시 입력하세요.");
} // namespace

// Combinations that no flow produces but that the delete key still treats as a count.
bool AssistMainWindow::countDeleteRoute() const {
    return (PP_MODE == "STAMP" || PP_MODE == "POINT") &&
           ((!posUse() && (P_MODE == "STAMP_SAVE" || P_MODE == "POINT_SAVE")) || P_MODE == "POINT_USE");
}

void AssistMainWindow::showCount() {
    stamp_count->setText(QString::number(STAMP_CNT));
}

void AssistMainWindow::setGuardedStatus(const QString& text) {
    try {
        status_label->setText(text);
    } catch (const std::exception& e) {
        core::diagnostic("Unexpected error1:", e.what());
    }
}

// A tap of the send key has sent the count on the line (the line still shows it until the request
// ends): a key typed after it starts the next count from nothing.
void AssistMainWindow::beginNextEntryIfTaken() {
    if (!m_entryTaken)
        return;
    m_entryTaken = false;
    ++m_entry;
    STAMP_CNT = 0;
}

void AssistMainWindow::pushButton(const QString& key) {
    status_label->setStyleSheet(BLACK_STATUS);
    if (key == "clear" || key == "del" || (key.size() == 1 && key[0].isDigit()))
        beginNextEntryIfTaken();
    if (key.size() == 1 && key[0].isDigit() && key[0].unicode() < 128) {
        appendDigit(key[0].unicode() - '0');
    } else if (key == "clear") {
        stamp_count->setText(QString());
        STAMP_CNT = 0;
        PHONE_NUMBER.clear();
        if (P_MODE != "POINT_USE") {
            status_label->setText(QString());
            status_label->repaint();
        }
    } else if (key == "del") {
        const Route r = route();
        if (r == Route::TabletStamp || r == Route::TabletPoint)
            dropCountDigit();
        else if (assistant::types_phone(r))
            dropPhoneDigit();
        else if (r == Route::HandStampCount || assistant::types_unbounded_count(r) || countDeleteRoute())
            dropCountDigit();
        else if (r == Route::Coupon)
            dropPhoneDigit();
    } else if (key == "cancel") {
        cancelSaving();
    }
}

// A count kept across a mode switch may be as long as the unbounded point routes allow, so every
// route refuses the digit that would take it past the integer's range, instead of wrapping it.
bool AssistMainWindow::appendCountDigit(int d) {
    if (STAMP_CNT > (std::numeric_limits<long long>::max() - d) / 10)
        return false;
    STAMP_CNT = STAMP_CNT * 10 + d;
    showCount();
    return true;
}

void AssistMainWindow::appendDigit(int d) {
    const QString digit = QString::number(d);
    // Bounded counts: the tablet-confirmed saving takes at most 99 stamps and amounts below 9,999,999.
    const auto boundedCount = [&](long long bound, const QString& refusal) {
        if (!appendCountDigit(d))
            return;
        setGuardedStatus(QString());
        if (STAMP_CNT >= bound) {
            stamp_count->setText(QString());
            STAMP_CNT = 0;
            status_label->setText(refusal);
        }
        status_label->repaint();
    };

    const Route r = route();
    if (r == Route::TabletStamp) {
        boundedCount(100, MAX_STAMPS);
    } else if (r == Route::TabletPoint) {
        boundedCount(9999999, QStringLiteral("최대매출 9,999,999까지\n다시 입력하세요."));
    } else if (assistant::types_phone(r)) {
        PHONE_NUMBER += digit;
        status_label->setText(QString());
        if (PHONE_NUMBER.size() > 12) {
            PHONE_NUMBER = QStringLiteral("010") + digit;
            stamp_count->setText(QStringLiteral("010-") + digit);
        } else {
            stamp_count->setText(QString::fromStdString(assistant::format_phone(PHONE_NUMBER.toStdString())));
        }
    } else if (r == Route::HandStampCount) {
        if (STAMP_CNT == 0) {
            STAMP_CNT = d;
            showCount();
            setGuardedStatus(QStringLiteral("키 입력 중 : ") + digit);
        } else {
            if (!appendCountDigit(d))
                return;
            if (STAMP_CNT >= 100) {
                stamp_count->setText(QString());
                STAMP_CNT = 0;
                status_label->setText(MAX_STAMPS);
            }
        }
        status_label->repaint();
    } else if (assistant::types_unbounded_count(r)) {
        appendCountDigit(d);
    } else if (r == Route::Coupon) {
        PHONE_NUMBER += digit;
        status_label->setText(QString());
        setPhoneNumber(digit);
    } else {
        core::diagnostic("오류");
    }
}

void AssistMainWindow::setPhoneNumber(const std::optional<QString>& key) {
    if (PHONE_NUMBER.size() >= 12 && key) {
        PHONE_NUMBER = QStringLiteral("010") + *key;
        stamp_count->setText(QStringLiteral("010-") + *key);
        return;
    }
    stamp_count->setText(QString::fromStdString(assistant::format_phone(PHONE_NUMBER.toStdString())));
}

void AssistMainWindow::dropCountDigit() {
    STAMP_CNT = STAMP_CNT >= 10 ? STAMP_CNT / 10 : 0;
    showCount();
}

void AssistMainWindow::dropPhoneDigit() {
    if (PHONE_NUMBER.size() > 1)
        PHONE_NUMBER.chop(1);
    else
        PHONE_NUMBER.clear();
    setPhoneNumber();
}

// The key carries no request id: the server withdraws the store's pending request. The key shows
// only in the two tablet saving modes.
void AssistMainWindow::cancelSaving() {
    if (P_MODE != "STAMP_SAVE" && P_MODE != "POINT_SAVE")
        return;
    status_label->setText(QStringLiteral("적립요청취소전송 중"));
    status_label->repaint();
    const std::string token = TOKEN.toStdString();
    const api::Answer answer =
        P_MODE == "STAMP_SAVE" ? api::pos_cancel_saving_count(token, STAMP_CNT, "Unexpected error5:")
                               : api::req_point_saving_cancel_count(token, STAMP_CNT, "Unexpected error5:");
    if (answer.status == 200) {
        status_label->setText(QStringLiteral("적립요청취소전송 완료"));
        status_label->repaint();
        stamp_count->setText(QString());
        STAMP_CNT = 0;
    } else {
        status_label->setText(QStringLiteral("서버 문제로 적립요청취소 실패입니다.\n지속 발생시 ") +
                              assistant::consulting_phone() + QStringLiteral(" 문의해주세요"));
        status_label->repaint();
    }
}
