#pragma once
// What more than one login test needs: an in-memory credential store, a store record the assistant
// window accepts, and removing a keyring entry a test made.
#include "credentials/credential_store.h"

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <qt6keychain/keychain.h>

namespace logintest {

// A credential store held in memory, which can be told to refuse like an absent keyring, or to
// report itself locked or missing as a keyring does when asked first.
class MemoryStore : public credentials::CredentialStore {
public:
    std::optional<QString> readPassword(const QString& loginId) override {
        ++reads;
        if (unavailable)
            throw credentials::CredentialStoreError("the credential store is not available");
        const auto it = passwords.find(loginId);
        return it == passwords.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void writePassword(const QString& loginId, const QString& password) override {
        ++writes;
        if (onWrite)
            onWrite();
        if (unavailable)
            throw credentials::CredentialStoreError("the credential store is not available");
        passwords[loginId] = password;
    }

    // A store that never answers a read made without waiting (a keyring stuck on an unlock prompt).
    void readPasswordLater(const QString& loginId, QObject* context,
                           std::function<void(credentials::PasswordAnswer)> done) override {
        if (!silent)
            credentials::CredentialStore::readPasswordLater(loginId, context, std::move(done));
    }

    void checkLater(QObject* context, std::function<void(credentials::StoreCheck)> done) override {
        ++checks;
        const credentials::StoreCheck check{
            state, state == credentials::StoreState::Usable ? QString() : QStringLiteral("not usable")};
        QTimer::singleShot(0, context, [done = std::move(done), check] { done(check); });
    }

    std::map<QString, QString> passwords;
    bool unavailable = false;
    bool silent = false;
    credentials::StoreState state = credentials::StoreState::Usable;
    int checks = 0;
    int reads = 0;
    int writes = 0;
    std::function<void()> onWrite;
};

inline constexpr const char* kStoreRecord = R"({"pos_use": false, "saving_method": 0, "saving_way": "3",
    "min_use_point": 0, "max_use_point": 10000, "home_button_use": false,
    "tablet_division": "sales", "status": "n", "account": 57})";

inline void delete_keyring_entry(const QString& id) {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(credentials::KeychainStore::kService));
    job.setAutoDelete(false);
    job.setKey(id);
    QEventLoop wait;
    QObject::connect(&job, &QKeychain::Job::finished, &wait, &QEventLoop::quit);
    job.start();
    wait.exec();
}

} // namespace logintest
