#pragma once
// The keypad's rules, free of widgets: the mode the top buttons chose, the phase of the entry, the
// typed phone number and count, and the store's rules. Each key is one operation that works the
// route out once and returns a Decision: what the captions, the entry line and the status line
// show, and which request the window is to make with which values. The window makes it and hands
// the outcome back through the operations below the keys.
#include "counter/mode_route.h"
#include "counter/mode_texts.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace counter {

// What the store record says about the keypad.
struct StoreRules {
    bool posUse = false;                  // savings are confirmed on the customer tablet
    int savingMethod = -1;                // 0 stamps, 1 points; anything else switches no mode
    bool pointsTyped = false;             // saving_way "2": points are typed, not a sales amount
    std::optional<long long> minUsePoint; // the point-use bounds, both included
    std::optional<long long> maxUsePoint;
};

enum class Request {
    None,
    TabletStampSaving,  // count (0: nothing typed), entry
    TabletPointSaving,  // count (0: nothing typed), entry
    StampSaving,        // count, phone
    PointSaving,        // count, phone
    PointInfo,          // phone
    PointUsing,         // count, phone
    Coupons,            // phone
    CancelStampRequest, // count
    CancelPointRequest, // count
};

struct Decision {
    std::optional<ModeTexts> captions; // the labels, the entry line and the send key of the route
    std::optional<QString> label;      // then these, where they differ from the captions
    std::optional<QString> label_2;
    std::optional<QString> entry;
    std::optional<QString> status;
    bool repaint = false;      // the status line is painted at once (a request may hold the thread)
    bool unknownRoute = false; // no rule covers the mode and phase: written as "오류"
    Request request = Request::None;
    long long count = 0;
    QString phone;
    std::uint64_t entryId = 0; // which entry the count was taken from (tablet requests)
};

class EntryModel {
public:
    explicit EntryModel(StoreRules rules = {});

    // The names the windows and the server's fields have always used.
    QString P_MODE() const { return mode_name(m_mode); }
    QString PP_MODE() const { return phase_name(m_phase); }
    long long STAMP_CNT() const { return m_count; }
    const QString& PHONE_NUMBER() const { return m_phone; }
    Mode mode() const { return m_mode; }
    Route route() const { return route_of(m_rules.posUse, m_mode, m_phase); }
    const StoreRules& rules() const { return m_rules; }

    // A key by the name the window gives it: "0".."9", "clear", "del", "send" and "cancel"; any
    // other name decides nothing.
    Decision key(const QString& name);

    // The keys.
    Decision digit(int d);
    Decision clear();
    Decision del();
    Decision send();
    Decision cancel();
    // The top buttons: "적립" (or "최소화") starts the saving mode, "사용" the use mode.
    Decision save();
    Decision use();

    // The captions of the route as they stand, or after starting the entry over ("010", no count).
    Decision captions() const;
    Decision restart();

    // What the window reports back after a request.
    // Either hand saving once a server took it, whatever its answer: phone phase. A saving that
    // reached no server keeps its entry, so that the same send makes it.
    Decision handSavingEnded();
    // The point look-up named the customer, and their balance where it read: a use above it is
    // refused before it is sent.
    Decision customerFound(const QString& phone, std::optional<long long> balance = std::nullopt);
    Decision pointUseEnded(); // whatever the answer: the number must be typed again
    Decision cancelAnswered(bool done);
    Decision cancelNotAnswered(const QString& text);
    // A tablet request has ended (the server took the count): the line empties if it still shows it.
    Decision tabletEntrySpent(std::uint64_t entryId);
    // No server answered a tablet request: the next tap sends the line again, if it still shows it.
    void tabletEntryUnsent(std::uint64_t entryId);

    // Puts the entry in a given state by its names, as a window restored from elsewhere (benches).
    void restore(const QString& P_MODE, const QString& PP_MODE, long long STAMP_CNT,
                 const QString& PHONE_NUMBER);

private:
    Decision phoneDigit(int d, qsizetype longest);
    QString setPhoneNumber(std::optional<int> key = std::nullopt, qsizetype longest = 11);
    void refuseAt(Decision& out, long long bound, const QString& refusal);
    Decision countDigit(int d);
    Decision boundedDigit(int d, long long bound, const QString& refusal);
    Decision handStampDigit(int d);
    bool appendCount(int d);
    Decision enterCountPhase(Phase phase, const QString& statusPrefix);
    Decision pointUseSend();
    void beginNextEntryIfTaken();
    std::optional<ModeTexts> textsFor(const QString& phone) const;

    StoreRules m_rules;
    Mode m_mode = Mode::StampSave;
    Phase m_phase = Phase::Phone;
    long long m_count = 0;
    QString m_phone = QStringLiteral("010");
    std::optional<long long>
        m_balance; // of the customer the point look-up named, until the entry starts over
    // The entry the line shows, and whether a tap has sent it. Keys after a tap begin a new entry
    // instead of adding to the count already sent, and a request empties the line after it ends
    // only while the line still shows the entry it took.
    std::uint64_t m_entry = 0;
    bool m_entryTaken = false;
};

} // namespace counter
