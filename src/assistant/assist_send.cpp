// The send key: starts a tablet saving, or runs one phase of a hand saving or a point use.
#include "assistant/assist_main_window.h"

#include "api/endpoints.h"
#include "assistant/saving_texts.h"
#include "core/diagnostics.h"
#include "dialogs/message_boxes.h"
#include "tidewheel/loop.h"

using assistant::Route;

void AssistMainWindow::sendButton1(const QString& key) {
    Q_UNUSED(key);
    switch (route()) {
    case Route::TabletStamp:
        tidewheel::StartCoroutine(async_pos_saving(), this);
        break;
    case Route::TabletPoint:
        tidewheel::StartCoroutine(async_point_saving(), this);
        break;
    case Route::HandPointPhone:
        enterCountPhase(QStringLiteral("POINT"));
        break;
    case Route::HandPointAmount:
        pointSavingSend();
        break;
    case Route::PointUsePhone:
        pointUseLookup();
        break;
    case Route::PointUsePoints:
        pointUseSend();
        break;
    case Route::HandStampPhone:
        enterCountPhase(QStringLiteral("STAMP"));
        break;
    case Route::HandStampCount:
        stampSavingSend();
        break;
    case Route::Coupon:
        couponLookup();
        break;
    case Route::None:
        core::diagnostic("오류");
        break;
    }
}

// The phone phase of the two hand savings: a number of an accepted length moves on to the count.
void AssistMainWindow::enterCountPhase(const QString& phase) {
    if (!assistant::phone_length_accepted(route(), PHONE_NUMBER.size())) {
        status_label->setText(QStringLiteral("입력전화번호를 확인해주세요"));
        return;
    }
    PP_MODE = phase;
    changeText();
    status_label->setText(QStringLiteral("적립 전화번호 : ") + PHONE_NUMBER);
}

// Whatever a hand saving's answer was, the captions go back to the phone phase; the status line
// keeps the result.
void AssistMainWindow::resetToPhonePhase() {
    PP_MODE = "PHONE";
    changeText(QStringLiteral("Y"));
}

void AssistMainWindow::stampSavingSend() {
    if (STAMP_CNT <= 0)
        STAMP_CNT = 1;
    const api::Answer answer =
        api::saving(TOKEN.toStdString(), STAMP_CNT, PHONE_NUMBER.toStdString(), "Unexpected error7:");
    if (answer.status == 200)
        status_label->setText(assistant::stamps_saved(STAMP_CNT, PHONE_NUMBER));
    else
        dialogs::show_server_failure(widgetMain, QStringLiteral("스탬프 적립 요청 오류"));
    resetToPhonePhase();
}

void AssistMainWindow::pointSavingSend() {
    if (STAMP_CNT <= 0)
        STAMP_CNT = 1;
    const api::Answer answer =
        api::point_saving(TOKEN.toStdString(), STAMP_CNT, PHONE_NUMBER.toStdString(), "Unexpected error7:");
    if (answer.status == 200) {
        // The points are saved whatever the answer holds: it shows as done with what reads, the
        // typed points where staff typed points, and no figure that is not known.
        const auto deal = api::read_point_saving(answer.body);
        if (!deal.unread.empty())
            core::diagnostic("Unexpecteddd error8:", deal.unread);
        std::optional<QString> points;
        if (deal.deal_point)
            points = QString::fromStdString(*deal.deal_point);
        else if (m_store.points_typed)
            points = QString::number(STAMP_CNT);
        std::optional<QString> balance;
        if (deal.deal_af_point)
            balance = QString::fromStdString(*deal.deal_af_point);
        status_label->setText(assistant::points_saved(points, PHONE_NUMBER, balance));
    } else {
        dialogs::show_server_failure(widgetMain, QStringLiteral("포인트 적립 요청 오류"));
    }
    resetToPhonePhase();
}

// Whatever the look-up finds, the phase stays "POINT": points can be sent with the typed number.
void AssistMainWindow::pointUseLookup() {
    if (!assistant::phone_length_accepted(route(), PHONE_NUMBER.size())) {
        status_label->setText(QStringLiteral("입력전화번호를 확인해주세요"));
        return;
    }
    PP_MODE = "POINT";
    changeText();
    status_label->setText(QStringLiteral("사용 전화번호 : ") + PHONE_NUMBER);
    const api::Answer answer =
        api::point_info(TOKEN.toStdString(), PHONE_NUMBER.toStdString(), "Unexpected error 포인트 조회1:");
    if (answer.status != 200) {
        dialogs::show_server_failure(widgetMain, QStringLiteral("스탬프 적립 요청 오류"));
        return;
    }
    try {
        const auto info = api::read_point_info(answer.body);
        if (info.phone_number.empty()) {
            status_label->setText(
                QStringLiteral("사용요청 전화번호가 없습니다.\n고객 전화번호 입력 요청해주세요"));
        } else {
            label->setText(QStringLiteral("사용할 포인트 : "));
            label_2->setText(QString());
            PHONE_NUMBER = QString::fromStdString(info.phone_number);
            status_label->setText(
                assistant::points_looked_up(PHONE_NUMBER, QString::fromStdString(info.rem_point)));
        }
        status_label->repaint();
    } catch (const std::exception& e) {
        core::diagnostic("Unexpected error9 홈페이지미사용2:", e.what());
    }
}

void AssistMainWindow::pointUseSend() {
    // The bounds are read when they are needed; a record without them ends the handler here.
    if (!m_store.min_use_point || !m_store.max_use_point)
        throw api::ReadFailure("store record has no whole-number \"min_use_point\" and \"max_use_point\"");
    const long long minimum = *m_store.min_use_point;
    const long long maximum = *m_store.max_use_point;
    const auto check = assistant::check_use_points(STAMP_CNT, minimum, maximum);
    if (check != assistant::UsePointsCheck::Accepted) {
        stamp_count->setText(QString());
        STAMP_CNT = 0;
        label_2->setText(check == assistant::UsePointsCheck::BelowMinimum
                             ? QStringLiteral("최소사용포인트 : ") + QString::number(minimum)
                             : QStringLiteral("최대사용포인트 : ") + QString::number(maximum));
        return;
    }
    const api::Answer answer =
        api::point_using(TOKEN.toStdString(), STAMP_CNT, PHONE_NUMBER.toStdString(), "Unexpected error7:");
    const QString failureTitle = QStringLiteral("포인트 사용 요청 오류");
    if (answer.status == 200) {
        // The points are spent whatever the answer holds: a failure shown here would have staff
        // spend them again. The typed points stand in for a figure that does not read.
        const auto use = api::read_point_using(answer.body);
        if (!use.unread.empty())
            core::diagnostic("Unexpectedee error8:", use.unread);
        status_label->setText(
            assistant::points_used(PHONE_NUMBER, use.deal_point ? QString::fromStdString(*use.deal_point)
                                                                : QString::number(STAMP_CNT)));
    } else {
        dialogs::show_server_failure(widgetMain, failureTitle);
    }
    // A failed use is not offered for a retry: the number must be typed again.
    stamp_count->setText(QString());
    STAMP_CNT = 0;
    PHONE_NUMBER.clear();
    resetToPhonePhase();
}
