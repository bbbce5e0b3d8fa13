// What the status line says while a request waits.
#include "counter/wait_texts.h"

#include <gtest/gtest.h>

namespace {

// sending is the sentence for the request itself, seconds the time waited so far, and shown the
// whole status line expected from them.
struct WaitTextCase {
    const char* name;
    const char* sending;
    api::WaitPhase phase;
    long long seconds;
    const char* shown;
};

class WaitTextTest : public ::testing::TestWithParam<WaitTextCase> {};

TEST_P(WaitTextTest, SaysWhatAndHowLong) {
    const WaitTextCase& c = GetParam();
    EXPECT_EQ(counter::wait_text(QString::fromUtf8(c.sending), c.phase, c.seconds).toStdString(),
              std::string(c.shown));
}

using enum api::WaitPhase;
// While sending, the request's sentence loses its final full stop, if it has one, and gains the
// seconds in brackets. In the two checking phases that sentence is not used: the text names the
// server that gave no answer and the one being asked now, so CheckingBackup reports the main
// server as silent.
INSTANTIATE_TEST_SUITE_P(
    , WaitTextTest,
    ::testing::Values(WaitTextCase{"saving", "적립 요청 중입니다.", Sending, 12, "적립 요청 중입니다 (12초)"},
                      WaitTextCase{"point_use", "포인트 사용 요청 중입니다.", Sending, 1,
                                   "포인트 사용 요청 중입니다 (1초)"},
                      WaitTextCase{"look_up", "조회 중입니다.", Sending, 35, "조회 중입니다 (35초)"},
                      WaitTextCase{"no_full_stop", "취소 요청 중입니다", Sending, 2,
                                   "취소 요청 중입니다 (2초)"},
                      WaitTextCase{"primary_lost_its_answer", "적립 요청 중입니다.", CheckingBackup, 13,
                                   "주 서버 응답 없음 · 예비 서버에서 확인 중 (13초)"},
                      WaitTextCase{"backup_lost_its_answer", "적립 요청 중입니다.", CheckingPrimary, 30,
                                   "예비 서버 응답 없음 · 주 서버에서 확인 중 (30초)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
