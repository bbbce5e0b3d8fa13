#pragma once
// The remembered login: "ID=" in a small file of the working directory, the password in the
// credential store under that ID. Files of the older form "ID=password" are still read.
#include "credentials/credential_store.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace credentials {

struct LoginFields {
    QString id;
    QString password;
};

// The file's first line, split at every "=": the first piece is the ID, the second (non-empty only
// in the older form) a password. nullopt when the bytes are not a line of text we wrote: a first
// line longer than kMaxLine, or bytes that are not UTF-8 text.
struct ParsedLine {
    QString id;
    QString legacyPassword;
};
inline constexpr qsizetype kMaxLine = 4096;
std::optional<ParsedLine> parse_remembered_line(const QByteArray& bytes);

class RememberedLoginFile {
public:
    explicit RememberedLoginFile(QString path = QStringLiteral("./QuorvelAssistconf"));

    // The parsed first line; nullopt when the file is absent, unreadable or not ours.
    std::optional<ParsedLine> read() const;
    // Replaces the file with "ID=" (UTF-8, no line end), never a password. Throws std::runtime_error.
    void write(const QString& loginId) const;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// The one line the login window shows under the support number when the credential store cannot
// be used; empty when it can.
QString store_note(StoreState state);

// What the login window prefills, and what a successful login leaves behind.
class RememberedLogin {
public:
    RememberedLogin(RememberedLoginFile file, CredentialStore& store);

    // The file's part of what the login window prefills, at once: the ID, and the password of a
    // file of the older form. Never fails: whatever cannot be read leaves its field empty.
    LoginFields loadFile() const;
    // The store's part, without waiting. First asks whether the store can be used: when it
    // cannot, `unusable` gets why (and one diagnostic line says so), and nothing is read, since the
    // desktop would ask for the keyring's password over the login window. When it can and the file
    // named an ID without a password, asks for that password and calls `fill` with it when the store
    // has one.
    void loadStoredPassword(const LoginFields& fields, QObject* context, std::function<void(QString)> fill,
                            std::function<void(const StoreCheck&)> unusable);
    // Rewrites the file with the ID alone. Throws std::runtime_error when it cannot.
    void rememberId(const QString& loginId) const;
    // Stores the password without waiting, when the store can be used then; otherwise, or when the
    // write fails, one diagnostic line says that the password was not remembered.
    void rememberPassword(const QString& loginId, const QString& password, QObject* context);

private:
    RememberedLoginFile m_file;
    CredentialStore& m_store;
};

} // namespace credentials
