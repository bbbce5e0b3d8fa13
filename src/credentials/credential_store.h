#pragma once
// Where the remembered password lives: the platform's per-user credential store, or (in tests) memory.
#include "credentials/store_state.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace credentials {

// The store could not be used (absent, locked, refused, or it did not answer in time). The text
// names the reason only, never the secret.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an asynchronous read brings: the password (nullopt when none is stored), or why there is none.
struct PasswordAnswer {
    std::optional<QString> password;
    QString error; // non-empty when the store could not be used
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The password stored for the login ID; nullopt when none is stored. Throws CredentialStoreError.
    virtual std::optional<QString> readPassword(const QString& loginId) = 0;
    // The same without waiting: `done` runs at a later turn of the event loop, unless context is gone
    // by then; a store that never answers never runs it. This one reads synchronously, then posts.
    virtual void readPasswordLater(const QString& loginId, QObject* context,
                                   std::function<void(PasswordAnswer)> done);
    // Stores the password for the login ID, replacing an earlier one. Throws CredentialStoreError.
    virtual void writePassword(const QString& loginId, const QString& password) = 0;
    // The same without waiting: `done` gets an empty text, or why the password was not stored, as
    // readPasswordLater's. This one writes synchronously, then posts.
    virtual void writePasswordLater(const QString& loginId, const QString& password, QObject* context,
                                    std::function<void(QString)> done);
    // Whether the store can be used, without touching what it holds; `done` as readPasswordLater's.
    // This one is always usable.
    virtual void checkLater(QObject* context, std::function<void(StoreCheck)> done);
};

// The OS keyring through QtKeychain, never falling back to a plaintext file. The synchronous calls
// wait on a local event loop, bounded by the time-out. checkLater asks the session's Secret Service
// whether its default keyring is unlocked, never starting one: QtKeychain's own calls would start a
// keyring, or even a session bus on the display, whose password box then takes the login's keys.
class KeychainStore : public CredentialStore {
public:
    static constexpr const char* kService = "QuorvelAssist";
    explicit KeychainStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    std::optional<QString> readPassword(const QString& loginId) override;
    // The keyring's job runs on its own; nothing waits for it, so no nested loop runs at start-up.
    void readPasswordLater(const QString& loginId, QObject* context,
                           std::function<void(PasswordAnswer)> done) override;
    void writePassword(const QString& loginId, const QString& password) override;
    void writePasswordLater(const QString& loginId, const QString& password, QObject* context,
                            std::function<void(QString)> done) override;
    void checkLater(QObject* context, std::function<void(StoreCheck)> done) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace credentials
