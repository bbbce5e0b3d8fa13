#pragma once
// The question QtKeychain never asks before it reads or writes: can the session's Secret Service be
// used without the desktop asking for a password in a box of its own?
#include "credentials/store_state.h"

#include <QObject>
#include <QString>

#include <functional>

namespace credentials {

// Whether this process has a session bus, from its environment alone: an address other than
// "autolaunch:", or the bus socket in the user's runtime directory. Without either, libdbus and GIO
// start a bus of their own on the X display, and the first keyring call starts a keyring on it.
bool session_bus_set_up(const QString& address, const QString& runtimeDir);

// Whether QtKeychain keeps passwords in KWallet rather than in the Secret Service on this desktop
// (XDG_CURRENT_DESKTOP, a colon-separated list).
bool desktop_prefers_kwallet(const QString& currentDesktop);

// Asks the session bus whether a Secret Service runs (never starting one) and whether its default
// keyring is locked. `done` runs at a later turn of the event loop, unless context is gone by then.
// Where QtKeychain uses KWallet, which locks and asks in its own way, the answer is "usable" as
// before.
void check_secret_service(QObject* context, std::function<void(StoreCheck)> done);

} // namespace credentials
