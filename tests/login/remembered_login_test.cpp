// The remembered-login file and its pairing with the credential store.
#include "login/remembered_login.h"
#include "login_fixtures.h"
#include "support/stream_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using login::LoginFields;
using login::RememberedLogin;
using login::RememberedLoginFile;
using logintest::MemoryStore;

namespace {

// One row of the parser table. When understood is false, id and legacyPassword are not compared,
// so those rows leave them empty.
struct LineCase {
    const char* name;
    QByteArray bytes;
    bool understood;
    QString id;
    QString legacyPassword;
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter in its
// messages; without it a case would appear as a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, SplitsTheFirstLineAtEveryEquals) {
    const LineCase& c = GetParam();
    const auto parsed = login::parse_remembered_line(c.bytes);
    ASSERT_EQ(parsed.has_value(), c.understood);
    // The assertion above has already confirmed that a refusal was expected, so there is nothing
    // left to compare.
    if (!parsed)
        return;
    EXPECT_EQ(parsed->id, c.id);
    EXPECT_EQ(parsed->legacyPassword, c.legacyPassword);
}

// One byte below the cap, so that adding "=" gives a line of exactly kMaxLine bytes, the longest
// the table expects to be accepted; kMaxLine + 1 bytes must be refused.
const QByteArray kLongId(login::kMaxLine - 1, 'a');

// Text after a second equals is dropped: "store01=se=cret" gives id "store01" and password "se".
// An empty file counts as understood with empty fields, unlike invalid UTF-8 or a NUL byte, which
// are refused. The NUL row passes its length, 6, because the bytes would otherwise end at "st".
// Case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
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
                      LineCase{"line_over_the_cap", QByteArray(login::kMaxLine + 1, 'a'), false, "", ""},
                      LineCase{"line_over_the_cap_then_newline",
                               QByteArray(login::kMaxLine + 10, 'a') + "\nx=", false, "", ""},
                      LineCase{"invalid_utf8", "\xFF\xFE\x80=", false, "", ""},
                      LineCase{"nul_byte", QByteArray("st\0re=", 6), false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// GoogleTest constructs this anew for each test, so the directory and the store start out fresh
// every time.
class RememberedLoginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return dir.filePath("QuorvelAssistconf"); }

    // A failed assertion here returns from this helper only; the calling test carries on.
    void writeFile(const QByteArray& bytes) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The marker keeps a file that cannot be opened distinct from an empty one.
    QByteArray fileBytes() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Builds a new RememberedLogin on each call, so the fields must come from the file and the
    // store, not from an object that an earlier remember() used.
    LoginFields load() { return RememberedLogin(RememberedLoginFile(path()), store).load(); }

    QTemporaryDir dir;
    MemoryStore store;
};

using CaptureStdout = testsupport::CoutCapture;

// The equals sign in the stored password shows that it comes back whole, while a password in the
// file is cut at its next equals.
TEST_F(RememberedLoginTest, CurrentFormTakesThePasswordFromTheStore) {
    writeFile("store01=");
    store.passwords["store01"] = "pw=1";
    const LoginFields f = load();
    EXPECT_EQ(f.id, "store01");
    EXPECT_EQ(f.password, "pw=1");
}

TEST_F(RememberedLoginTest, CurrentFormWithoutStoredPasswordLeavesItEmpty) {
    writeFile("store01=");
    store.passwords["other"] = "x";
    const LoginFields f = load();
    EXPECT_EQ(f.id, "store01");
    EXPECT_EQ(f.password, "");
}

TEST_F(RememberedLoginTest, OlderFormPasswordWinsOverTheStore) {
    writeFile("store01=fromfile");
    store.passwords["store01"] = "fromstore";
    EXPECT_EQ(load().password, "fromfile");
}

// The store holds a password even though it is unavailable, so the last check can show that the
// message does not reveal it.
TEST_F(RememberedLoginTest, UnavailableStoreStillGivesTheIdAndSaysSo) {
    writeFile("store01=");
    store.passwords["store01"] = "hidden-secret";
    store.unavailable = true;
    CaptureStdout out;
    const LoginFields f = load();
    EXPECT_EQ(f.id, "store01");
    EXPECT_EQ(f.password, "");
    EXPECT_NE(out.text().find("not read"), std::string::npos) << out.text();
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

// Since 131 is odd, the pattern runs through all 256 byte values before repeating: 0, 131, 6 and
// so on. The first line therefore starts with a NUL byte followed by 0x83, which cannot begin a
// UTF-8 character.
TEST_F(RememberedLoginTest, HugeBinaryFileGivesEmptyFields) {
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
    RememberedLogin(RememberedLoginFile(path()), store).remember(QStringLiteral("상점01"), "new=secret");
    // The literal is in two pieces because a hex escape takes in every hex digit after it: joined,
    // \x90 and 01 would be read as \x9001.
    EXPECT_EQ(fileBytes(), QByteArray("\xEC\x83\x81\xEC\xA0\x90"
                                      "01="));
    EXPECT_EQ(store.passwords[QStringLiteral("상점01")], "new=secret");
    // And it reads back the same way.
    const LoginFields f = load();
    EXPECT_EQ(f.id, QStringLiteral("상점01"));
    EXPECT_EQ(f.password, "new=secret");
}

// An unavailable store is only reported, and the id is still written; a file that cannot be
// written makes remember() throw instead.
TEST_F(RememberedLoginTest, RememberWithUnavailableStoreKeepsTheIdOnly) {
    store.unavailable = true;
    CaptureStdout out;
    EXPECT_NO_THROW(RememberedLogin(RememberedLoginFile(path()), store).remember("store01", "topsecret"));
    EXPECT_EQ(fileBytes(), "store01=");
    EXPECT_NE(out.text().find("not remembered"), std::string::npos) << out.text();
    EXPECT_EQ(out.text().find("topsecret"), std::string::npos);
}

// The parent directory does not exist, so the file cannot be created. The file has to be written
// first: with the reverse order a password would stay in the store although remember() threw.
TEST_F(RememberedLoginTest, FileThatCannotBeWrittenFailsBeforeTheStoreIsTouched) {
    RememberedLoginFile file(dir.filePath("no-such-dir/QuorvelAssistconf"));
    RememberedLogin remembered(file, store);
    EXPECT_THROW(remembered.remember("store01", "pw"), std::runtime_error);
    EXPECT_TRUE(store.passwords.empty());
}

} // namespace
