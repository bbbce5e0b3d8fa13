/*
 * Keeps the login between runs in two places: the ID in a one-line file, the password in the
 * credential store under that ID. At start the file is read at once and gives the fields; these
 * then decide whether the store is asked for a password, after a check that it can be used. After
 * a login the ID is written straight to the file, while the password goes through the same check
 * before it is stored. Store failures end as diagnostic lines, file write failures as exceptions.
 */
#include "credentials/remembered_login.h"

#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <stdexcept>

namespace credentials {

std::optional<ParsedLine> parse_remembered_line(const QByteArray& bytes) {
    // The cap counts the bytes before the line feed, a carriage return included. With no line
    // feed, 4096 bytes pass and 4097 are refused; a line feed at index 4096 still passes.
    qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        if (bytes.size() > kMaxLine)
            return std::nullopt;
        end = bytes.size();
    } else if (end > kMaxLine) {
        return std::nullopt;
    }
    QByteArray line = bytes.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\0'))
        return std::nullopt;

    // Stateless makes a character cut off at the end of the line an error instead of a remainder
    // kept for a next call. The error can be asked for only after the text has been converted.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    if (utf8.hasError())
        return std::nullopt;

    // "shop1=a=b" gives the ID "shop1" and the password "a", the rest being dropped. value() gives
    // an empty string for a missing piece, so "shop1" alone is an ID without a password.
    const QStringList pieces = text.split(u'=');
    ParsedLine parsed;
    parsed.id = pieces.value(0);
    parsed.legacyPassword = pieces.value(1);
    return parsed;
}

RememberedLoginFile::RememberedLoginFile(QString path)
    : m_path(std::move(path)) {}

std::optional<ParsedLine> RememberedLoginFile::read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the cap tells a too-long line from one that just fits.
    const QByteArray head = file.read(kMaxLine + 1);
    // An empty file is no failure: it goes on to the parser and comes back as two empty fields.
    if (head.isEmpty() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    return parse_remembered_line(head);
}

void RememberedLoginFile::write(const QString& loginId) const {
    // Written aside and renamed, so a failed write leaves the previous login in place.
    QSaveFile file(m_path);
    // A working directory that refuses new files but lets this one be rewritten still works.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + m_path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const QByteArray line = loginId.toUtf8() + '=';
    // Nothing replaces the old file until commit() succeeds, and a short write skips that call.
    if (file.write(line) != line.size() || !file.commit())
        throw std::runtime_error("cannot write " + m_path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

RememberedLogin::RememberedLogin(RememberedLoginFile file, CredentialStore& store)
    : m_file(std::move(file))
    , m_store(store) {}

namespace {
// Judges by the fields alone, without asking the store: an ID is needed as the key, and a password
// from an older file takes precedence.
bool store_holds_password(const LoginFields& fields) {
    return fields.password.isEmpty() && !fields.id.isEmpty();
}
} // namespace

LoginFields RememberedLogin::loadFile() const {
    const std::optional<ParsedLine> line = m_file.read();
    if (!line)
        return {};
    return LoginFields{line->id, line->legacyPassword};
}

void RememberedLogin::loadStoredPassword(const LoginFields& fields, QObject* context,
                                         std::function<void(QString)> fill,
                                         std::function<void(const StoreCheck&)> unusable) {
    // The callbacks capture the store and not this object, so it is the store that must outlive a
    // pending check.
    CredentialStore& store = m_store;
    m_store.checkLater(context, [&store, context, fields, fill = std::move(fill),
                                 unusable = std::move(unusable)](const StoreCheck& check) {
        if (check.state != StoreState::Usable) {
            base::diagnostic(base::tags::kStoreNotUsed, check.reason.toStdString());
            unusable(check);
            return;
        }
        // Comes after the state test, so that an unusable store is reported even when there is no
        // password to ask for.
        if (!store_holds_password(fields))
            return;
        // When nothing is stored, neither branch runs and the password field stays as it was.
        store.readPasswordLater(fields.id, context, [fill](const PasswordAnswer& answer) {
            if (!answer.error.isEmpty())
                base::diagnostic(base::tags::kPasswordUnread, answer.error.toStdString());
            else if (answer.password)
                fill(*answer.password);
        });
    });
}

// On an older "ID=password" file this also removes the password, so the next start turns to the
// store for it.
void RememberedLogin::rememberId(const QString& loginId) const {
    m_file.write(loginId);
}

void RememberedLogin::rememberPassword(const QString& loginId, const QString& password, QObject* context) {
    CredentialStore& store = m_store;
    // The ID and password are captured by copy, because the caller's strings may be gone when the
    // check answers.
    m_store.checkLater(context, [&store, context, loginId, password](const StoreCheck& check) {
        if (check.state != StoreState::Usable) {
            base::diagnostic(base::tags::kPasswordKept, check.reason.toStdString());
            return;
        }
        store.writePasswordLater(loginId, password, context, [](const QString& error) {
            if (!error.isEmpty())
                base::diagnostic(base::tags::kPasswordKept, error.toStdString());
        });
    });
}

QString store_note(StoreState state) {
    switch (state) {
    case StoreState::Usable:
        break;
    case StoreState::Locked:
        return QStringLiteral("키링이 잠겨 있어 비밀번호를 기억하지 않습니다");
    case StoreState::Missing:
        return QStringLiteral("키링이 없어 비밀번호를 기억하지 않습니다");
    }
    return {};
}

} // namespace credentials
