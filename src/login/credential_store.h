#pragma once
// Where the remembered password lives: the platform's per-user credential store, or (in tests) memory.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace login {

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
};

// The OS keyring through QtKeychain, never falling back to a plaintext file. Each call waits on a
// local event loop, bounded by the time-out: with a display but no session bus the keyring may show
// an unlock prompt that nobody answers, and the login must not hang on it.
class KeychainStore : public CredentialStore {
public:
    static constexpr const char* kService = "QuorvelAssist";
    explicit KeychainStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    std::optional<QString> readPassword(const QString& loginId) override;
    // The keyring's job runs on its own; nothing waits for it, so no nested loop runs at start-up.
    void readPasswordLater(const QString& loginId, QObject* context,
                           std::function<void(PasswordAnswer)> done) override;
    void writePassword(const QString& loginId, const QString& password) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace login
