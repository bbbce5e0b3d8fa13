// The requests the keys' decisions name, and what their answers show; the model takes the outcome
// back and decides what the captions and the entry line show next.
#include "assistant/assist_main_window.h"

#include "api/endpoints.h"
#include "api/readers.h"
#include "assistant/saving_texts.h"
#include "core/diagnostics.h"
#include "dialogs/message_boxes.h"
#include "tidewheel/loop.h"

using assistant::Request;

void AssistMainWindow::request(const assistant::Decision& d) {
    paint(d);
    switch (d.request) {
    case Request::TabletStampSaving:
        tidewheel::StartCoroutine(async_pos_saving(d), this);
        break;
    case Request::TabletPointSaving:
        tidewheel::StartCoroutine(async_point_saving(d), this);
        break;
    case Request::StampSaving:
        stampSavingSend(d);
        break;
    case Request::PointSaving:
        pointSavingSend(d);
        break;
    case Request::PointInfo:
        pointUseLookup(d);
        break;
    case Request::PointUsing:
        pointUseSend(d);
        break;
    case Request::Coupons:
        couponLookup();
        break;
    case Request::CancelStampRequest: // the cancel key's, made by cancelSaving
    case Request::CancelPointRequest:
    case Request::None:
        break;
    }
}

// The key carries no request id: the server withdraws the store's pending request.
void AssistMainWindow::cancelSaving(const assistant::Decision& d) {
    if (d.request == Request::None)
        return;
    paint(d);
    const std::string token = TOKEN.toStdString();
    const api::Answer answer = d.request == Request::CancelStampRequest
                                   ? api::pos_cancel_saving_count(token, d.count, "Unexpected error5:")
                                   : api::req_point_saving_cancel_count(token, d.count, "Unexpected error5:");
    paint(entry.cancelAnswered(answer.status == 200));
}

// Whatever a hand saving's answer was, the captions go back to the phone phase; the status line
// keeps the result.
void AssistMainWindow::stampSavingSend(const assistant::Decision& d) {
    const api::Answer answer =
        api::saving(TOKEN.toStdString(), d.count, d.phone.toStdString(), "Unexpected error7:");
    if (answer.status == 200)
        status_label->setText(assistant::stamps_saved(d.count, d.phone));
    else
        dialogs::show_server_failure(widgetMain, QStringLiteral("스탬프 적립 요청 오류"));
    paint(entry.handSavingEnded());
}

void AssistMainWindow::pointSavingSend(const assistant::Decision& d) {
    const api::Answer answer =
        api::point_saving(TOKEN.toStdString(), d.count, d.phone.toStdString(), "Unexpected error7:");
    if (answer.status == 200) {
        // The points are saved whatever the answer holds: it shows as done with what reads, the
        // typed points where staff typed points, and no figure that is not known.
        const auto deal = api::read_point_saving(answer.body);
        if (!deal.unread.empty())
            core::diagnostic("Unexpecteddd error8:", deal.unread);
        std::optional<QString> points;
        if (deal.deal_point)
            points = QString::fromStdString(*deal.deal_point);
        else if (entry.rules().pointsTyped)
            points = QString::number(d.count);
        std::optional<QString> balance;
        if (deal.deal_af_point)
            balance = QString::fromStdString(*deal.deal_af_point);
        status_label->setText(assistant::points_saved(points, d.phone, balance));
    } else {
        dialogs::show_server_failure(widgetMain, QStringLiteral("포인트 적립 요청 오류"));
    }
    paint(entry.handSavingEnded());
}

void AssistMainWindow::pointUseLookup(const assistant::Decision& d) {
    const api::Answer answer =
        api::point_info(TOKEN.toStdString(), d.phone.toStdString(), "Unexpected error 포인트 조회1:");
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
            paint(entry.customerFound(QString::fromStdString(info.phone_number)));
            status_label->setText(
                assistant::points_looked_up(entry.PHONE_NUMBER(), QString::fromStdString(info.rem_point)));
        }
        status_label->repaint();
    } catch (const std::exception& e) {
        core::diagnostic("Unexpected error9 홈페이지미사용2:", e.what());
    }
}

void AssistMainWindow::pointUseSend(const assistant::Decision& d) {
    const api::Answer answer =
        api::point_using(TOKEN.toStdString(), d.count, d.phone.toStdString(), "Unexpected error7:");
    const QString failureTitle = QStringLiteral("포인트 사용 요청 오류");
    if (answer.status == 200) {
        // The points are spent whatever the answer holds: a failure shown here would have staff
        // spend them again. The typed points stand in for a figure that does not read.
        const auto use = api::read_point_using(answer.body);
        if (!use.unread.empty())
            core::diagnostic("Unexpectedee error8:", use.unread);
        status_label->setText(assistant::points_used(
            d.phone, use.deal_point ? QString::fromStdString(*use.deal_point) : QString::number(d.count)));
    } else {
        dialogs::show_server_failure(widgetMain, failureTitle);
    }
    paint(entry.pointUseEnded());
}
