#pragma once
// Whether the credential store can be used now: asked of the desktop's Secret Service before a
// store is read (secret_service.h) and answered by every store (credential_store.h).
#include <QString>

namespace credentials {

// Whether the store can be used now without the desktop opening a box of its own: reading from a
// locked keyring, or writing where no keyring is set up, makes the desktop ask for the keyring's
// password in a window that takes the keyboard from whatever staff are typing into.
enum class StoreState {
    Usable,
    Locked,
    Missing, // no store, or none that answers
};

struct StoreCheck {
    StoreState state = StoreState::Usable;
    QString reason; // why it cannot be used, for the diagnostic line
};

} // namespace credentials
