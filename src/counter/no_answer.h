#pragma once
// What staff read when no status line came back for a request: either nothing reached a server (the
// change was not made, and may be made again) or a server took the request and its answer never
// came (the outcome is unknown, and sending it again could make it twice). Worded for each flow.
#include <QString>

#include <optional>
#include <string>

namespace counter {

enum class Flow {
    Saving,        // a hand stamp or point saving
    PointUse,      // a point use
    CouponUse,     // a coupon use from the coupon list
    Cancel,        // a saving's cancel from a history list, or the tablet request's cancel key
    LookUp,        // a customer's coupons, points or saving history
    TabletRequest, // a saving request sent to the customer tablet
    TabletWait,    // the polls for the customer's confirmation on the tablet
};

QString no_answer_text(Flow flow, bool notSent);
// A server took the change without a usable answer, and the look-up shows it was not made (and no
// other server made it): the same send makes it.
QString not_made_text(Flow flow);
// A server took the change without a usable answer and the look-up could not prove either way:
// not known yet, settled later; a use is not to be repeated until then.
QString unknown_text(Flow flow);
// The support telephone number of the build's settings, and the line every failure text that asks
// staff to call ends with: "\n지속 발생시 <number> 문의해주세요".
QString consulting_phone();
QString support_suffix();

// The text of the server-failure box: the support number built in once.
QString server_failure_text();
// A refusal's text with the server's own reason beneath it, labelled as the server's, so that staff
// see it is a refusal and why (no reason: the text as it is). Shown as plain text only.
QString with_refusal_reason(const QString& text, const std::optional<std::string>& reason);

// Shown, repainted at once, while a change is on its way: a request can hold the window for a while.
QString sending_text(Flow flow);

} // namespace counter
