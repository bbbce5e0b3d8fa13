// The remembered-login file and its pairing with the credential store.
#include "credentials/remembered_login.h"
#include "login_fixtures.h"
#include "support/stream_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using credentials::LoginFields;
using credentials::RememberedLogin;
using credentials::RememberedLoginFile;
using logintest::MemoryStore;

namespace {

// One file content and what parsing should make of it. The id and legacyPassword of a row are
// compared only when understood is true.
struct LineCase {
    const char* name;
    QByteArray bytes;
    bool understood;
    QString id;
    QString legacyPassword;
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in
// failures; without it the row would appear as a dump of raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, SplitsTheFirstLineAtEveryEquals) {
    const LineCase& c = GetParam();
    // An empty optional means the line was refused. That differs from an empty file, which is
    // understood and gives an empty ID.
    const auto parsed = credentials::parse_remembered_line(c.bytes);
    ASSERT_EQ(parsed.has_value(), c.understood);
    if (!parsed)
        return;
    EXPECT_EQ(parsed->id, c.id);
    EXPECT_EQ(parsed->legacyPassword, c.legacyPassword);
}

// One byte short of the cap, so that adding the equals sign gives a line of exactly kMaxLine
// bytes, the longest one accepted.
const QByteArray kLongId(credentials::kMaxLine - 1, 'a');

// Only the first two pieces of the line count: store01=se=cret yields the password "se" and drops
// "cret". A line over the cap is refused whole, not cut, even when a line break follows. The NUL
// row passes its length of 6 because a QByteArray made from a plain literal would end at the NUL
// and never test it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(LineCase{"current_form", "store01=", true, "store01", ""},
                      LineCase{"older_form", "store01=secret", true, "store01", "secret"},
                      LineCase{"older_form_password_with_equals", "store01=se=cret", true, "store01", "se"},
                      LineCase{"korean_id", "\xEC\x83\x81\xEC\xA0\x90=", true, QStringLiteral("상점"), ""},
                      LineCase{"empty_file", "", true, "", ""},
                      LineCase{"no_equals_is_taken_as_id", "store01", true, "store01", ""},
                      LineCase{"only_first_line", "store01=\nother=pw", true, "store01", ""},
                      LineCase{"windows_line_end", "store01=pw\r\n", true, "store01", "pw"},
                      LineCase{"line_at_the_cap", kLongId + "=", true, QString::fromLatin1(kLongId), ""},
                      LineCase{"line_over_the_cap", QByteArray(credentials::kMaxLine + 1, 'a'), false, "",
                               ""},
                      LineCase{"line_over_the_cap_then_newline",
                               QByteArray(credentials::kMaxLine + 10, 'a') + "\nx=", false, "", ""},
                      LineCase{"invalid_utf8", "\xFF\xFE\x80=", false, "", ""},
                      LineCase{"nul_byte", QByteArray("st\0re=", 6), false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs what the store and the remembered login posted for a later turn of the event loop.
void settle() {
    // The application object keeps references to argc and argv, so these have to live as long as
    // it does. Being static, it is created on the first call and shared by later ones, as Qt
    // allows only one per process.
    static int argc = 1;
    static char name[] = "remembered_login_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // One pass is not enough to rely on, because a callback may post another: the store's check
    // answers from a zero timer, and the read or write follows from that answer.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

class RememberedLoginTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running with an unusable directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return dir.filePath("QuorvelAssistconf"); }

    // The file is closed when the function returns, so the code under test sees all the bytes.
    void writeFile(const QByteArray& bytes) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The marker keeps a file that cannot be opened apart from one that is empty.
    QByteArray fileBytes() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // What the login window ends up prefilled with, once the store has answered.
    LoginFields load() {
        // Loading takes two steps: the file gives the ID, and an older form's password, at once;
        // the store's password arrives later through the callback.
        RememberedLogin remembered(RememberedLoginFile(path()), store);
        LoginFields fields = remembered.loadFile();
        QObject context;
        remembered.loadStoredPassword(
            fields, &context, [&](const QString& password) { fields.password = password; },
            [](const credentials::StoreCheck&) {});
        // The callback writes into the local fields, so the event loop has to run before they are
        // returned; without this the store's password would never be seen.
        settle();
        return fields;
    }

    // GoogleTest builds a new fixture for each test, so neither files nor stored passwords carry
    // over.
    QTemporaryDir dir;
    MemoryStore store;
};

using CaptureStdout = testsupport::CoutCapture;

TEST_F(RememberedLoginTest, CurrentFormTakesThePasswordFromTheStore) {
    writeFile("store01=");
    // The equals sign in this password shows that the splitting applies to the file's line and not
    // to what the store returns.
    store.passwords["store01"] = "pw=1";
    const LoginFields f = load();
    EXPECT_EQ(f.id, "store01");
    EXPECT_EQ(f.password, "pw=1");
}

TEST_F(RememberedLoginTest, CurrentFormWithoutStoredPasswordLeavesItEmpty) {
    writeFile("store01=");
    // An entry under another ID must not be used in place of the missing one.
    store.passwords["other"] = "x";
    const LoginFields f = load();
    EXPECT_EQ(f.id, "store01");
    EXPECT_EQ(f.password, "");
}

// Both places hold a password and they differ, so the result shows which one was taken.
TEST_F(RememberedLoginTest, OlderFormPasswordWinsOverTheStore) {
    writeFile("store01=fromfile");
    store.passwords["store01"] = "fromstore";
    EXPECT_EQ(load().password, "fromfile");
}

TEST_F(RememberedLoginTest, UnavailableStoreStillGivesTheIdAndSaysSo) {
    writeFile("store01=");
    store.passwords["store01"] = "hidden-secret";
    // The store still reports itself usable, so the failure comes from the read itself, after the
    // check has passed.
    store.unavailable = true;
    CaptureStdout out;
    const LoginFields f = load();
    EXPECT_EQ(f.id, "store01");
    EXPECT_EQ(f.password, "");
    EXPECT_NE(out.text().find("not read"), std::string::npos) << out.text();
    // The diagnostic may give a reason but must not contain the password.
    EXPECT_EQ(out.text().find("hidden-secret"), std::string::npos);
}

TEST_F(RememberedLoginTest, FilesThatCannotBeUsedGiveEmptyFields) {
    // Missing file.
    EXPECT_EQ(load().id, "");
    // A directory where the file should be: it cannot be read.
    ASSERT_TRUE(QDir(dir.path()).mkdir("QuorvelAssistconf"));
    const LoginFields f = load();
    EXPECT_EQ(f.id, "");
    EXPECT_EQ(f.password, "");
}

TEST_F(RememberedLoginTest, HugeBinaryFileGivesEmptyFields) {
    // Eight mebibytes of a pattern that repeats every 256 bytes. It starts 0, 131, 6, so the first
    // line holds a NUL and then a byte that cannot begin a UTF-8 character.
    QByteArray junk(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131) & 0xff);
    writeFile(junk);
    const LoginFields f = load();
    EXPECT_EQ(f.id, "");
    EXPECT_EQ(f.password, "");
}

TEST_F(RememberedLoginTest, RememberRewritesOlderFormWithoutThePassword) {
    writeFile("store01=oldsecret");
    QObject context;
    RememberedLogin remembered(RememberedLoginFile(path()), store);
    // The two halves are remembered separately: this call rewrites the file at once with only the
    // ID and an equals sign, and the next hands the password to the store, which is written during
    // settle.
    remembered.rememberId(QStringLiteral("상점01"));
    remembered.rememberPassword(QStringLiteral("상점01"), "new=secret", &context);
    settle();
    // The literal is split because a hex escape takes in every hex digit after it, so the 01 would
    // otherwise become part of the last byte.
    EXPECT_EQ(fileBytes(), QByteArray("\xEC\x83\x81\xEC\xA0\x90"
                                      "01="));
    EXPECT_EQ(store.passwords[QStringLiteral("상점01")], "new=secret");
    // And it reads back the same way.
    const LoginFields f = load();
    EXPECT_EQ(f.id, QStringLiteral("상점01"));
    EXPECT_EQ(f.password, "new=secret");
}

TEST_F(RememberedLoginTest, FileThatCannotBeWrittenThrows) {
    // The parent directory does not exist, so the file cannot be created there; the failure has to
    // reach the caller as an exception.
    RememberedLogin remembered(RememberedLoginFile(dir.filePath("no-such-dir/QuorvelAssistconf")), store);
    EXPECT_THROW(remembered.rememberId("store01"), std::runtime_error);
}

// The store is asked whether it can be used before anything is read from it or written to it: a
// locked or missing keyring is neither, and one line says why.
struct StoreCase {
    const char* name;
    credentials::StoreState state;
    bool unavailable; // usable by its own account, yet every read and write fails
    QByteArray file;  // "-" for no file
    QString filled;   // what the password field gets from the store ("-": nothing)
    // How often the store is read, counting attempts that fail.
    int reads;
    const char* said; // the diagnostic line's start, "" for none
    QString note;     // what the login window shows
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

const QString kLockedNote = QStringLiteral("키링이 잠겨 있어 비밀번호를 기억하지 않습니다");
const QString kMissingNote = QStringLiteral("키링이 없어 비밀번호를 기억하지 않습니다");

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StoreStates : public RememberedLoginTest, public ::testing::WithParamInterface<StoreCase> {};

// The steps of load() are repeated here because this test also needs the callback for an unusable
// store, which load() ignores.
TEST_P(StoreStates, LoadReadsOnlyAUsableStore) {
    const StoreCase& c = GetParam();
    if (c.file != "-")
        writeFile(c.file);
    store.passwords["store01"] = "kept-secret";
    store.state = c.state;
    store.unavailable = c.unavailable;
    RememberedLogin remembered(RememberedLoginFile(path()), store);
    QObject context;
    // A dash means the callback never ran, which an empty string could not tell from an empty
    // password being filled in.
    QString filled = "-";
    std::optional<credentials::StoreState> unusable;
    CaptureStdout out;
    remembered.loadStoredPassword(
        remembered.loadFile(), &context, [&](const QString& password) { filled = password; },
        [&](const credentials::StoreCheck& check) { unusable = check.state; });
    settle();
    EXPECT_EQ(filled, c.filled);
    EXPECT_EQ(store.reads, c.reads);
    // A callback that was not called counts as Usable, so the usable rows also fail if the store
    // is reported locked or missing.
    EXPECT_EQ(unusable.value_or(credentials::StoreState::Usable), c.state);
    EXPECT_EQ(credentials::store_note(c.state), c.note);
    // Only the start is compared, since the reason follows it. Rows with an empty said require
    // complete silence instead.
    if (*c.said) {
        EXPECT_TRUE(out.text().starts_with(c.said)) << out.text();
    } else {
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(out.text().find("kept-secret"), std::string::npos);
}

// A usable store is read only when there is an ID without a password: no file and the older form
// both give 0 reads. The failing store is read once and fills nothing, yet has no note, because
// the note depends on the state alone. A locked store is reported even with no file.
INSTANTIATE_TEST_SUITE_P(
    Load, StoreStates,
    ::testing::Values(
        StoreCase{"usable", credentials::StoreState::Usable, false, "store01=", "kept-secret", 1, "", ""},
        StoreCase{"usable_no_file", credentials::StoreState::Usable, false, "-", "-", 0, "", ""},
        StoreCase{"usable_older_form", credentials::StoreState::Usable, false, "store01=old", "-", 0, "", ""},
        StoreCase{"usable_yet_failing", credentials::StoreState::Usable, true, "store01=", "-", 1,
                  "remembered password not read:", ""},
        StoreCase{"locked", credentials::StoreState::Locked, false, "store01=", "-", 0,
                  "credential store not used:", kLockedNote},
        StoreCase{"locked_no_file", credentials::StoreState::Locked, false, "-", "-", 0,
                  "credential store not used:", kLockedNote},
        StoreCase{"missing", credentials::StoreState::Missing, false, "store01=", "-", 0,
                  "credential store not used:", kMissingNote}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    credentials::StoreState state;
    bool unavailable;
    // Attempts, not successes: the memory store counts a write before it throws, so the failing
    // row expects 1 write and nothing stored.
    int writes;
    bool stored;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordWrites : public RememberedLoginTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PasswordWrites, OnlyAUsableStoreIsWritten) {
    const WriteCase& c = GetParam();
    store.state = c.state;
    store.unavailable = c.unavailable;
    QObject context;
    CaptureStdout out;
    // This temporary object is gone at the end of the statement, before settle runs the posted
    // work. The pending write therefore has to manage without it, while the store and the context
    // outlive it.
    RememberedLogin(RememberedLoginFile(path()), store).rememberPassword("store01", "topsecret", &context);
    settle();
    EXPECT_EQ(store.writes, c.writes);
    EXPECT_EQ(store.passwords.count("store01"), c.stored ? 1u : 0u);
    if (c.stored) {
        EXPECT_EQ(out.text(), "");
    } else {
        EXPECT_TRUE(out.text().starts_with("password not remembered:")) << out.text();
    }
    EXPECT_EQ(out.text().find("topsecret"), std::string::npos);
    // Remembering a password must not create the file, whatever the store's state.
    EXPECT_FALSE(QFile::exists(path())) << "the file is rememberId's";
}

// A locked or missing store gets no write at all, while one that claims to be usable is tried
// once. The three rows that store nothing must each say so.
INSTANTIATE_TEST_SUITE_P(
    Remember, PasswordWrites,
    ::testing::Values(WriteCase{"usable", credentials::StoreState::Usable, false, 1, true},
                      WriteCase{"usable_yet_failing", credentials::StoreState::Usable, true, 1, false},
                      WriteCase{"locked", credentials::StoreState::Locked, false, 0, false},
                      WriteCase{"missing", credentials::StoreState::Missing, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
