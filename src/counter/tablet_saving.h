#pragma once
// The tablet-confirmed savings without widgets: the request to the store's tablet, the polls until
// the customer confirms, the time-out cancel and the result, told to a screen the window implements.
#include "base/clock.h"
#include "loop/loop_fwd.h"

#include <QString>

#include <memory>
#include <string>

namespace journal {
class Journal;
}

namespace counter {

enum class TabletKind { Stamps, Points };

// Where a tablet saving shows its steps. The task asks gone() after every wait and stops quietly
// once it says so; nothing else is called after that.
class TabletScreen {
public:
    virtual ~TabletScreen() = default;
    virtual bool gone() const = 0;
    virtual void status(const QString& text, bool repaint) = 0;
    virtual void statusRed() = 0;
    virtual void info(const QString& title, const QString& text) = 0;
    // The server took the count: the entry line empties if it still shows the entry taken.
    virtual void entrySpent() = 0;
    // No server answered: the count stays for the next tap.
    virtual void entryUnsent() = 0;
};

struct TabletSaving {
    TabletKind kind = TabletKind::Stamps;
    long long count = 0; // taken at the tap; 0 when nothing was typed
    std::string token;
    // The clock of a point request's "created".
    base::Clock clock;
    // Where the request and its confirmation are written; none: nothing is written.
    std::shared_ptr<journal::Journal> journal{};
};

// Ends with the failure when neither server answers the request, for the loop to report; every
// other outcome is on the screen or in a diagnostic line. The waits are base::timing()'s.
loop::TaskBody tablet_saving(TabletSaving saving, std::shared_ptr<TabletScreen> screen);

} // namespace counter
