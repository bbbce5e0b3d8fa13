// The three look-ups that open list windows: coupons on the send key, saving history on the
// top-right button of a store without a homepage. They run the same steps with the data below.
#include "assistant/assist_main_window.h"

#include "api/endpoints.h"
#include "api/list_readers.h"
#include "core/diagnostics.h"
#include "dialogs/message_boxes.h"
#include "lists/list_window.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace {

struct Lookup {
    api::Answer (*request)(const std::string& token, std::string_view phone, const api::Tag& tag);
    api::Tag requestTag;
    bool echoAnswer; // the coupon look-up writes the answer and its count to standard output
    QString (*foundText)(const QString& phone);
    QString (*emptyText)(const QString& phone);
    QString failureTitle;
    const char* readTag;
    bool keptOnTop; // raised, kept above other windows like the assistant and given the focus
};

const Lookup COUPONS{&api::coupons,
                     std::string("Unexpected error7:"),
                     true,
                     [](const QString& phone) { return QStringLiteral("쿠폰조회 전화번호 : ") + phone; },
                     [](const QString& phone) {
                         return QStringLiteral("전화번호 : ") + phone +
                                QStringLiteral(" 보유 쿠폰이 없습니다.");
                     },
                     QStringLiteral("쿠폰 조회 요청 오류"),
                     "Unexpectedbbb error8:",
                     true};

const Lookup STAMPS{&api::pos_stamp,
                    std::nullopt,
                    false,
                    [](const QString&) { return QStringLiteral("적립내역조회"); },
                    [](const QString&) { return QStringLiteral("스탬프 적립내역이 없습니다."); },
                    QStringLiteral("스탬프 적립 요청 오류"),
                    "Unexpected error9 홈페이지미사용2:",
                    false};

const Lookup POINTS{&api::pos_point, std::string("Unexpected error 홈페이지미사용 포인트1:"), false,
                    [](const QString&) { return QStringLiteral("적립내역조회"); },
                    [](const QString&) { return QStringLiteral("포인트 적립내역이 없습니다."); },
                    // The stamp title on purpose: the point history shares it.
                    QStringLiteral("스탬프 적립 요청 오류"), "Unexpected error9 홈페이지미사용2:", false};

// Sends the look-up and opens a window of the given kind when it finds entries; the handle moves to
// the new window only. Returns nothing: every outcome is on screen or on standard output.
template <class Window>
void runLookup(AssistMainWindow& assistant, const Lookup& lookup, QPointer<Window>& handle) {
    api::Answer answer;
    try {
        answer = lookup.request(assistant.TOKEN.toStdString(), assistant.entry.PHONE_NUMBER().toStdString(),
                                lookup.requestTag);
    } catch (const std::exception& e) {
        // Neither server answered: the look-up ends without a word on screen.
        std::cerr << e.what() << std::endl;
        return;
    }
    try {
        if (answer.status != 200) {
            dialogs::show_server_failure(assistant.widgetMain, lookup.failureTitle);
            return;
        }
        const nlohmann::json value = api::parse_json_object(answer.body);
        if (lookup.echoAnswer)
            core::diagnostic(value.dump());
        const double count = api::lookup_count(value);
        if (lookup.echoAnswer)
            core::diagnostic(value.at("count").dump());
        if (count <= 0) {
            assistant.status_label->setText(lookup.emptyText(assistant.entry.PHONE_NUMBER()));
            assistant.status_label->repaint();
            return;
        }
        assistant.status_label->setText(lookup.foundText(assistant.entry.PHONE_NUMBER()));
        assistant.status_label->repaint();
        // Owned here until it is finished; an unreadable entry releases it unseen.
        auto window = std::make_unique<Window>();
        handle = window.get();
        window->setToken(assistant.TOKEN);
        window->add_button(api::lookup_results(value));
        if (lookup.keptOnTop) {
            window->setWindowFlags(assistant.windowFlag | Qt::WindowStaysOnTopHint);
            window->raise();
            window->show();
            window->activateWindow();
        } else {
            window->show();
        }
        window.release(); // from now on it releases itself when closed
    } catch (const std::exception& e) {
        core::diagnostic(lookup.readTag, e.what());
    }
}

} // namespace

void AssistMainWindow::couponLookup() {
    runLookup(*this, COUPONS, coupon_list);
}

void AssistMainWindow::stampHistory() {
    runLookup(*this, STAMPS, visit_list);
}

void AssistMainWindow::pointHistory() {
    runLookup(*this, POINTS, deal_list);
}
