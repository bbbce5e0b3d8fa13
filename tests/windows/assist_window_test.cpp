// The login window as staff see it and as the server sees it: the form, the prefill from the
// remembered login, the login request, its failures, and the hand-over to the assistant window.
#include "api/server_request.h"
#include "base/process.h"
#include "base/settings.h"
#include "credentials/login_fixtures.h"
#include "journal/journal.h"
#include "support/fake_server.h"
#include "support/stream_capture.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"
#include "windows/assist_window.h"
#include "windows/images.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <iostream>
#include <memory>
#include <sstream>

// Drives the login widget against a local scripted server and an in-memory password store, then
// checks the widgets, the recorded requests, the files written and the printed lines. For each
// test or data row, init makes a fresh server, store and settings directory; the test then
// prepares files and answers, and open builds and shows the window. That order matters, because
// the window reads the remembered login as it opens. Ends of the process are caught by a hook and
// collected as statuses. The application object and the working directory, and with it the journal
// file, are shared by the whole run, so the journal check depends on running before any login.
Q_DECLARE_METATYPE(credentials::StoreState)

using testsupport::FakeServer;
using testsupport::ScriptedAnswer;

namespace {

// The diagnostic lines and the error stream, while alive.
struct CapturedStreams {
    // Both streams are held because a failed login can write to each: with no server reachable,
    // the "Unexpected error1: " line goes to out and further text to err.
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
};

// The number is built from data and size, so it needs no terminating zero. Expected texts take it
// from the settings, and a changed number does not break the tests.
QString phone() {
    return QString::fromUtf8(base::settings().consulting_phone.data(),
                             base::settings().consulting_phone.size());
}

// Where Tab goes from w: the next widget in the focus chain that takes focus by Tab.
QWidget* nextTabStop(QWidget* w) {
    // The walk ends when the chain comes round to w, so a window with no other tab stop returns w
    // itself and does not loop for ever. Widgets whose policy lacks TabFocus, such as the labels,
    // are stepped over.
    QWidget* next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// A message box with a parent is still a window of its own, so it is found among the top-level
// widgets. Hidden boxes are passed over, and null means that none is on screen.
QMessageBox* shownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class AssistWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first init. QTEST_MAIN has already made the QApplication by then, so
    // widgets and pictures can be used here.
    void initTestCase() {
        windows::register_images();
        // The assistant window starts its tasks through the loop application, so one must exist.
        m_app = std::make_unique<tidewheel::TidewheelApp>();
        // The assistant window keeps files in the working directory; keep them out of the tree.
        QVERIFY(m_cwd.isValid());
        // The journal is looked up by a relative name, so it lands in this directory. The
        // directory is kept between tests: a journal made by one login is still there for the next
        // test.
        QVERIFY(QDir::setCurrent(m_cwd.path()));
        // Closing the login window would otherwise end the test process itself. The hook stores
        // the status instead, so a test can tell "not ended" (empty list) from "ended with 0" (one
        // element, 0).
        base::set_end_process_hook([this](int status) { m_endStatuses.push_back(status); });
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<FakeServer>();
        // The second address refuses connections, so only the fake server can answer, and its
        // record holds every request that got through.
        api::set_server_urls({m_server->base_url(), refusedUrl()});
        m_store = std::make_shared<logintest::MemoryStore>();
        m_endStatuses.clear();
    }

    void cleanup() {
        // Each deletion takes the box out of the top-level list, so the loop moves on to the next
        // one and ends when none is visible. It also clears boxes left by a test that stopped at a
        // failed check.
        while (QMessageBox* box = shownBox())
            delete box;
        // The window object goes before the widget it was built on, since it holds pointers to
        // that widget's fields. The server goes last, so it outlives both.
        m_window.reset();
        // m_widget is a QPointer: if the widget is already gone it reads as null, and deleting
        // null does nothing.
        delete m_widget.data();
        m_server.reset();
    }

    // The journal is the assistant's: before a login neither its file nor SQLite is opened (this runs
    // before any login of this process).
    void the_login_window_opens_no_journal() {
        // Qt Test runs the slots in the order they are declared. This one has to stay ahead of the
        // tests that log in, because they leave a journal file in the shared directory and load
        // SQLite for the rest of the process.
        open();
        QVERIFY(m_widget->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(QString::fromLatin1(journal::kJournalFile)));
        // RTLD_NOLOAD only asks whether the library is already in the process and never loads it,
        // so the check does not cause what it looks for. Null means not loaded.
        QCOMPARE(::dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    }

    // Each row names a widget by its object name and gives its exact class, its rectangle as x, y,
    // width and height, and its text at opening with no remembered login.
    void form_widgets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("text");
        QTest::newRow("login button") << "login_button"
                                      << "QPushButton" << QRect(80, 80, 75, 23) << "로그인";
        QTest::newRow("id label") << "login_id_text_2"
                                  << "QLabel" << QRect(20, 25, 56, 12) << "로그인ID";
        QTest::newRow("password label") << "login_pw_text_2"
                                        << "QLabel" << QRect(20, 55, 56, 12) << "비밀번호";
        QTest::newRow("support number") << "label_3"
                                        << "QLabel" << QRect(10, 110, 241, 41) << phone();
        QTest::newRow("id field") << "login_id_input"
                                  << "QLineEdit" << QRect(110, 20, 131, 20) << "";
        QTest::newRow("password field") << "login_pw_input"
                                        << "QLineEdit" << QRect(110, 50, 131, 20) << "";
        // The note starts empty and gets its text only after the store's state is known. Its lower
        // edge is at 150 + 16 = 166, inside the window's height of 170.
        QTest::newRow("keyring note") << "keyring_note"
                                      << "QLabel" << QRect(10, 150, 244, 16) << "";
    }

    void form_widgets() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, rect);
        QFETCH(QString, text);
        open();
        auto* w = m_widget->findChild<QWidget*>(name);
        QVERIFY(w);
        // The class name is compared exactly, so a subclass with its own meta-object would fail
        // here even though findChild accepts it.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
        QCOMPARE(w->geometry(), rect);
        // Reading the text as a property lets one line serve buttons, labels and line edits, which
        // share no base class with a text method.
        QCOMPARE(w->property("text").toString(), text);
    }

    void form_window() {
        open();
        QCOMPARE(m_widget->objectName(), QString("login"));
        QCOMPARE(m_widget->size(), QSize(264, 170));
        QCOMPARE(m_widget->windowTitle(), QString("QuorvelAssist"));
        QVERIFY(m_widget->isWindow());
        const Qt::WindowFlags flags = m_widget->windowFlags();
        // The flags are tested one by one, so other flags may be set too. On failure the message
        // gives the missing flag in hexadecimal.
        for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint,
                                    Qt::WindowStaysOnTopHint, Qt::WindowMaximizeButtonHint})
            QVERIFY2(flags.testFlag(hint), qPrintable(QString::number(int(hint), 16)));
        QCOMPARE(m_widget->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(m_widget->windowOpacity(), 1.0);
        QVERIFY(!m_widget->windowIcon().isNull());
        QCOMPARE(m_window->login_pw_input->echoMode(), QLineEdit::Password);
        QCOMPARE(m_window->login_id_input->echoMode(), QLineEdit::Normal);
        QCOMPARE(m_window->label_3->styleSheet(), QString("color: #c33;\nfont-weight: bold;"));
        QCOMPARE(m_window->label_3->alignment(), Qt::AlignCenter);
        QCOMPARE(m_window->login_button->styleSheet(),
                 QString("Padding: 1px;\nBorder-radius: 5px;\nBackground: #393;\nColor: #fefefe;"));
        // Tab order: ID, password, button, and round again; the labels and the window take no focus.
        QCOMPARE(nextTabStop(m_window->login_id_input), m_window->login_pw_input);
        QCOMPARE(nextTabStop(m_window->login_pw_input), m_window->login_button);
        QCOMPARE(nextTabStop(m_window->login_button), m_window->login_id_input);
    }

    // The file holds the ID, then "=", and in the older form the password after it. Rows differ in
    // what the file says, what the store holds and whether the store can be read.
    void prefill_data() {
        QTest::addColumn<QByteArray>("file"); // "-" for no file
        QTest::addColumn<QString>("stored");  // "-" for nothing stored under "store01"
        QTest::addColumn<bool>("storeUp");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("no file") << QByteArray("-") << "kept" << true << ""
                                 << "";
        QTest::newRow("id from file, password from store")
            << QByteArray("store01=") << "kept" << true << "store01"
            << "kept";
        QTest::newRow("nothing stored") << QByteArray("store01=") << "-" << true << "store01"
                                        << "";
        // The store still holds "kept" here, so the empty password field comes from the store
        // being unavailable and not from a missing entry. The ID is filled all the same, since it
        // comes from the file.
        QTest::newRow("store unavailable") << QByteArray("store01=") << "kept" << false << "store01"
                                           << "";
        // A password in the file wins over the one in the store: the field shows "old", not
        // "kept".
        QTest::newRow("older form") << QByteArray("store01=old") << "kept" << true << "store01"
                                    << "old";
        // Only the part between the first and the second "=" is taken, so "store01=ab=cd" gives
        // "ab". The store is empty in this row and cannot supply the text.
        QTest::newRow("older form, password with =")
            << QByteArray("store01=ab=cd") << "-" << true << "store01"
            << "ab";
        // The length 5 is passed because the data has a zero byte, at which a plain C string would
        // end. Bytes that are not valid text must leave both fields empty, even though there is an
        // "=" among them.
        QTest::newRow("binary file") << QByteArray("\xff\x00\xfe=\x01", 5) << "-" << true << ""
                                     << "";
    }

    void prefill() {
        QFETCH(QByteArray, file);
        QFETCH(QString, stored);
        QFETCH(bool, storeUp);
        QFETCH(QString, id);
        QFETCH(QString, password);
        if (file != "-")
            writeConf(file);
        if (stored != "-")
            m_store->passwords["store01"] = stored;
        m_store->unavailable = !storeUp;
        CapturedStreams streams;
        open();
        // The ID must be there as soon as open returns, so it is compared once. The password may
        // come from the store on a later turn of the event loop, so the next check retries while
        // running the loop.
        QCOMPARE(m_window->login_id_input->text(), id);
        QTRY_COMPARE(m_window->login_pw_input->text(), password);
    }

    // The window is usable before the credential store answers, and what staff type wins.
    void stored_password_arrives_after_the_window_shows_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("typed"); // into the password field before the answer
        QTest::addColumn<QString>("password");
        QTest::newRow("answer fills the field") << false << ""
                                                << "kept";
        QTest::newRow("typed first, typed stays") << false << "mine"
                                                  << "mine";
        QTest::newRow("store never answers") << true << ""
                                             << "";
        QTest::newRow("store never answers, typing works") << true << "mine"
                                                           << "mine";
    }

    // No event loop turn happens between open and the typing, so the typed text is in the field
    // before the store's answer is delivered.
    void stored_password_arrives_after_the_window_shows() {
        QFETCH(bool, silent);
        QFETCH(QString, typed);
        QFETCH(QString, password);
        writeConf("store01=");
        m_store->passwords["store01"] = "kept";
        m_store->silent = silent;
        open();
        QCOMPARE(m_window->login_pw_input->text(), QString()); // nothing waited for
        if (!typed.isEmpty())
            QTest::keyClicks(m_window->login_pw_input, typed);
        QTest::qWait(50); // the in-memory store answers at the next turn; this outlasts it
        QCOMPARE(m_window->login_pw_input->text(), password);
    }

    // A keyring that is locked or missing is not read: the desktop would ask for its password in a
    // box over the fields. The line under the support number says so, whole, and the window works.
    void store_that_cannot_be_used_data() {
        // A column of this type is possible because StoreState is declared as a metatype at the
        // top; QFETCH needs the same.
        QTest::addColumn<credentials::StoreState>("state");
        QTest::addColumn<QByteArray>("file"); // "-" for no file
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("password");
        QTest::newRow("usable") << credentials::StoreState::Usable << QByteArray("store01=") << ""
                                << "kept";
        QTest::newRow("locked") << credentials::StoreState::Locked << QByteArray("store01=")
                                << "키링이 잠겨 있어 비밀번호를 기억하지 않습니다"
                                << "";
        QTest::newRow("locked, first start") << credentials::StoreState::Locked << QByteArray("-")
                                             << "키링이 잠겨 있어 비밀번호를 기억하지 않습니다"
                                             << "";
        QTest::newRow("missing") << credentials::StoreState::Missing << QByteArray("store01=")
                                 << "키링이 없어 비밀번호를 기억하지 않습니다"
                                 << "";
        // The older form needs no store to fill the field, so the password appears although the
        // keyring is locked. The note is still shown, as a new password would not be remembered.
        QTest::newRow("older form, locked") << credentials::StoreState::Locked << QByteArray("store01=old")
                                            << "키링이 잠겨 있어 비밀번호를 기억하지 않습니다"
                                            << "old";
    }

    void store_that_cannot_be_used() {
        QFETCH(credentials::StoreState, state);
        QFETCH(QByteArray, file);
        QFETCH(QString, note);
        QFETCH(QString, password);
        if (file != "-")
            writeConf(file);
        // The store holds a password in every row, so an empty field together with zero reads
        // shows that it was left alone, not that it had nothing to give.
        m_store->passwords["store01"] = "kept";
        m_store->state = state;
        CapturedStreams streams;
        open();
        // The state is asked for once, on a later turn of the loop. Waiting for this and then for
        // the note puts the check of reads after the window has acted on the state.
        QTRY_COMPARE(m_store->checks, 1);
        QTRY_COMPARE(m_window->keyring_note->text(), note);
        QTRY_COMPARE(m_window->login_pw_input->text(), password);
        if (state != credentials::StoreState::Usable)
            QCOMPARE(m_store->reads, 0);
        QCOMPARE(m_window->keyring_note->textFormat(), Qt::PlainText);
        // A style sheet can change the font, and it is applied only when the widget is polished.
        // Measuring before that could use the wrong font and give a wrong width.
        m_window->keyring_note->ensurePolished();
        QVERIFY2(m_window->keyring_note->fontMetrics().horizontalAdvance(note) <=
                     m_window->keyring_note->width(),
                 "the note does not fit its line");
    }

    void the_id_field_has_the_focus_when_the_window_opens() {
        open();
        // QApplication::focusWidget returns a widget only while its window is active, so the test
        // activates the window and waits before it asks.
        m_widget->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_widget.data()));
        QCOMPARE(QApplication::focusWidget(), m_window->login_id_input);
    }

    // A restart with the login remembered logs in with Enter alone: the filled password field takes
    // the focus. Whatever staff typed first keeps the focus where they put it.
    void focus_after_the_prefill_data() {
        QTest::addColumn<QByteArray>("file"); // "-" for no file
        QTest::addColumn<bool>("silent");     // the store never answers
        QTest::addColumn<QString>("typedId"); // typed into the ID field before the answer
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("requests"); // login requests made by Enter in the focused field
        QTest::newRow("stored password arrives") << QByteArray("store01=") << false << ""
                                                 << "login_pw_input" << 1;
        QTest::newRow("store never answers") << QByteArray("store01=") << true << ""
                                             << "login_id_input" << 0;
        // The typed "x" is added to the ID field while the store's answer is on its way. The focus
        // stays there, so Enter sends nothing; compare the first row, where it moves and Enter
        // sends one request.
        QTest::newRow("ID typed before the answer") << QByteArray("store01=") << false << "x"
                                                    << "login_id_input" << 0;
        QTest::newRow("older form, password in the file") << QByteArray("store01=old") << false << ""
                                                          << "login_pw_input" << 1;
        QTest::newRow("no file") << QByteArray("-") << false << ""
                                 << "login_id_input" << 0;
    }

    void focus_after_the_prefill() {
        QFETCH(QByteArray, file);
        QFETCH(bool, silent);
        QFETCH(QString, typedId);
        QFETCH(QString, focused);
        QFETCH(int, requests);
        if (file != "-")
            writeConf(file);
        m_store->passwords["store01"] = "kept";
        m_store->silent = silent;
        // The answer is a refusal, so Enter in the password field counts as one request without
        // going on to the assistant window. The box it raises is removed by cleanup.
        m_server->on("POST", "token-auth/", {400, "{}"});
        open();
        if (!typedId.isEmpty()) // before any turn of the event loop, so before the store's answer
            QTest::keyClicks(m_window->login_id_input, typedId);
        m_widget->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_widget.data()));
        QTest::qWait(50); // the in-memory store answers at the next turn; this outlasts it
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), focused);
        CapturedStreams streams;
        QTest::keyClick(focus, Qt::Key_Return);
        QCOMPARE(int(m_server->requests().size()), requests);
    }

    // The form is encoded from UTF-8: the two Korean letters become three escaped bytes each and
    // the space becomes "+". In the password "p&w=%+", the characters &, =, % and + are escaped as
    // %26, %3D, %25 and %2B; unescaped, the & would start another field.
    void login_request_bytes() {
        m_server->on("POST", "token-auth/", {401, R"({"detail":"no"})"});
        open();
        m_window->login_id_input->setText(QStringLiteral("상점 1"));
        m_window->login_pw_input->setText(QStringLiteral("p&w=%+"));
        CapturedStreams streams;
        m_window->login_click();
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), std::size_t(1));
        const auto& r = requests.front();
        QCOMPARE(r.method, std::string("POST"));
        QCOMPARE(r.target, std::string("/api/v1/token-auth/"));
        QCOMPARE(r.body, std::string("username=%EC%83%81%EC%A0%90+1&password=p%26w%3D%25%2B"));
        QCOMPARE(r.header("Content-type"), std::string("application/x-www-form-urlencoded; charset=UTF-8"));
        // No token exists before the login, so the request must not carry an authorization header.
        QVERIFY(!r.has_header("Authorization"));
    }

    void enter_keys_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("requests");
        QTest::newRow("Enter in password field logs in") << "login_pw_input" << 1;
        QTest::newRow("Enter in id field does nothing") << "login_id_input" << 0;
        QTest::newRow("Enter on the login button logs in") << "login_button" << 1;
    }

    // The key is sent straight to the named widget, so the result does not depend on which one has
    // the focus. Both fields are filled in each row, so a count of 0 is not due to an empty field.
    void enter_keys() {
        QFETCH(QString, field);
        QFETCH(int, requests);
        m_server->on("POST", "token-auth/", {400, "{}"});
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("pw");
        CapturedStreams streams;
        QTest::keyClick(m_widget->findChild<QWidget*>(field), Qt::Key_Return);
        QCOMPARE(int(m_server->requests().size()), requests);
    }

    void wrong_password_shows_the_login_error() {
        m_server->on("POST", "token-auth/", {400, R"({"non_field_errors":["x"]})"});
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("wrong");
        // The click returns with the box still open, which is what lets the following lines
        // inspect it. A box that ran its own loop would hold the test here.
        QTest::mouseClick(m_window->login_button, Qt::LeftButton);

        QMessageBox* box = shownBox();
        QVERIFY(box);
        QCOMPARE(box->text(),
                 "아이디 또는 비밀번호 오류입니다.\n잘못입력하신게 아니면\n" + phone() + " 문의해주세요");
        QCOMPARE(box->windowTitle(), QString("로그인 오류"));
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->parentWidget(), m_widget.data());
        QCOMPARE(box->windowModality(), Qt::ApplicationModal); // shown without waiting, yet blocking
        QVERIFY(m_widget->isVisible());
        // What staff typed stays in both fields, so they can correct it and try again.
        QCOMPARE(m_window->login_id_input->text(), QString("store01"));
        QCOMPARE(m_window->login_pw_input->text(), QString("wrong"));
        QVERIFY(!m_window->mainWindow);
        QVERIFY(m_endStatuses.empty());
    }

    void no_server_leaves_the_window_as_it_was() {
        // This replaces the addresses set by init: now both refuse the connection, and no answer
        // of any kind comes back.
        api::set_server_urls({refusedUrl(), refusedUrl()});
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("pw");
        CapturedStreams streams;
        m_window->login_click();
        // Unlike a wrong password, an unreachable server raises no box; the failure shows only in
        // the printed lines.
        QVERIFY(!shownBox());
        QVERIFY(m_widget->isVisible());
        QCOMPARE(m_window->login_pw_input->text(), QString("pw"));
        QVERIFY(streams.out.text().starts_with("Unexpected error1: "));
        QVERIFY2(!streams.err.text().empty(), "the failure goes to the error stream");
        QVERIFY(!QFile::exists(confPath()));
        QVERIFY(m_endStatuses.empty());
    }

    // The server says 200 in each row, so success is not judged by the status alone: the body must
    // be JSON with a token that is a string. The number 42 is refused, not converted.
    void unreadable_login_answer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>");
        QTest::newRow("no token") << QByteArray(R"({"key":"abc"})");
        QTest::newRow("token not a string") << QByteArray(R"({"token":42})");
    }

    void unreadable_login_answer() {
        QFETCH(QByteArray, body);
        m_server->on("POST", "token-auth/", {200, body.toStdString()});
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("pw");
        CapturedStreams streams;
        m_window->login_click();
        QVERIFY2(streams.out.text().starts_with("Unexpected error2: "), streams.out.text().c_str());
        QVERIFY(m_widget->isVisible());
        QVERIFY(!shownBox());
        QVERIFY(!m_window->mainWindow);
        // Nothing is remembered from a login that gave no usable token: neither the file nor the
        // store is touched.
        QVERIFY(!QFile::exists(confPath()));
        QVERIFY(m_store->passwords.empty());
    }

    void successful_login_hands_over() {
        // Starts from the older form, to show that a login replaces it: the file ends as
        // "store01=", with the old password gone and the new one only in the store.
        writeConf("store01=oldsecret");
        m_server->on("POST", "token-auth/", {200, R"({"token":"tok-123","user":1})"});
        m_server->on("GET", "stores/me/", {200, logintest::kStoreRecord});
        open();
        QCOMPARE(m_window->login_pw_input->text(), QString("oldsecret"));
        // The new password contains "=", which the older file form would have cut to "new". The
        // store has to give it back whole.
        m_window->login_pw_input->setText("new=secret");
        bool assistantShown = false;
        // Called by the store at the moment of a write, so it records whether the assistant window
        // was up just then. A check after the login could not tell which of the two came first.
        m_store->onWrite = [&] {
            assistantShown = m_window->mainWindow && m_window->mainWindow->widgetMain->isVisible();
        };
        CapturedStreams streams;
        m_window->login_click();

        QCOMPARE(m_window->TOKEN, QString("tok-123"));
        QVERIFY(!m_widget->isVisible());
        QVERIFY(m_window->mainWindow);
        QCOMPARE(m_window->mainWindow->TOKEN, QString("tok-123"));
        QVERIFY(m_window->mainWindow->widgetMain->isVisible());
        QVERIFY2(QFile::exists(QString::fromLatin1(journal::kJournalFile)),
                 "the journal opens at the hand-over");
        QCOMPARE(readConf(), QByteArray("store01="));
        QTRY_COMPARE(m_store->passwords["store01"], QString("new=secret"));
        QVERIFY2(assistantShown, "the password is stored only once the assistant window is up");
        // The login widget is closed here as well, but after a successful login that must leave
        // the list of statuses empty, or the assistant would end along with it.
        QVERIFY2(m_endStatuses.empty(), "the hand-over's close must not end the process");
        QVERIFY(!shownBox());
        const std::string printed = streams.out.text() + streams.err.text();
        // Both streams are searched as one text, so neither the token nor the password may reach
        // either of them.
        QVERIFY(printed.find("tok-123") == std::string::npos);
        QVERIFY(printed.find("new=secret") == std::string::npos);
        m_window->mainWindow->widgetMain->hide();
    }

    void locked_store_is_not_written_at_login_data() {
        QTest::addColumn<credentials::StoreState>("state");
        QTest::newRow("locked") << credentials::StoreState::Locked;
        QTest::newRow("missing") << credentials::StoreState::Missing;
    }

    void locked_store_is_not_written_at_login() {
        QFETCH(credentials::StoreState, state);
        m_server->on("POST", "token-auth/", {200, R"({"token":"tok"})"});
        m_server->on("GET", "stores/me/", {200, logintest::kStoreRecord});
        m_store->state = state;
        CapturedStreams streams;
        // The streams are captured before the window opens, so a line printed at the opening is
        // kept as well as one printed at the login.
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("pw");
        m_window->login_click();
        QVERIFY(m_window->mainWindow);
        // The ID is remembered even when the password cannot be, so the next start still fills the
        // ID field.
        QCOMPARE(readConf(), QByteArray("store01="));
        QTRY_VERIFY2(streams.out.text().find("password not remembered:") != std::string::npos,
                     streams.out.text().c_str());
        // Checked after the printed line has come, when the decision not to write has been made;
        // before it, a count of 0 would prove nothing.
        QCOMPARE(m_store->writes, 0);
        QVERIFY(!shownBox());
        m_window->mainWindow->widgetMain->hide();
    }

    // The server's answers are good here, so the failure can only come from saving the login. The
    // user must end up where they began: login window visible, a box with the reason, and no
    // assistant window.
    void failed_hand_over_brings_the_login_window_back() {
        // The remembered login cannot be written: a directory stands where the file goes.
        QVERIFY(QDir(m_dir->path()).mkdir("QuorvelAssistconf"));
        m_server->on("POST", "token-auth/", {200, R"({"token":"tok"})"});
        m_server->on("GET", "stores/me/", {200, logintest::kStoreRecord});
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("pw");
        CapturedStreams streams;
        m_window->login_click();

        QVERIFY2(streams.out.text().starts_with("Unexpected error2: "), streams.out.text().c_str());
        QVERIFY(m_widget->isVisible());
        QMessageBox* box = shownBox();
        QVERIFY(box);
        QCOMPARE(box->text(), "로그인 정보를 저장하지 못했습니다.\n지속 발생시 " + phone() + " 문의해주세요");
        QVERIFY(!m_window->mainWindow);
        QVERIFY(m_endStatuses.empty());
        QCOMPARE(m_store->checks, 1); // asked once, for the prefill; never for a write
        // Closing the login window that came back ends the process as before a login.
        delete box;
        m_widget->close();
        QCOMPARE(m_endStatuses, std::vector<int>{0});
    }

    // The token is given but the store record fails with 500, so the hand-over breaks after the
    // login itself has succeeded. The outcome for staff is the same as when the login cannot be
    // saved.
    void unavailable_assistant_brings_the_login_window_back() {
        m_server->on("POST", "token-auth/", {200, R"({"token":"tok"})"});
        m_server->on("GET", "stores/me/", {500, "{}"});
        open();
        m_window->login_id_input->setText("store01");
        m_window->login_pw_input->setText("pw");
        CapturedStreams streams;
        m_window->login_click();

        QVERIFY2(streams.out.text().find("Unexpected error2: ") != std::string::npos,
                 streams.out.text().c_str());
        QVERIFY(m_widget->isVisible());
        QMessageBox* box = shownBox();
        QVERIFY(box);
        QVERIFY(!box->text().isEmpty());
        QVERIFY(!m_window->mainWindow);
        QVERIFY(m_endStatuses.empty());
    }

    // The failed attempt comes first to show that it does not switch off the rule that closing the
    // login window ends the process with status 0.
    void closing_before_login_ends_the_process() {
        m_server->on("POST", "token-auth/", {400, "{}"});
        open();
        CapturedStreams streams;
        m_window->login_click(); // a failed attempt changes nothing here
        // The box is a child of the login widget and blocks input to it, so it is taken away
        // before the close. If none were shown, deleting null would be harmless.
        delete shownBox();
        QVERIFY(m_endStatuses.empty());
        m_widget->close();
        QCOMPARE(m_endStatuses, std::vector<int>{0});
    }

    // Pictures for the documentation, saved when QUORVEL_SCREENSHOT_DIR is set: the window as it
    // opens with a remembered login, and the box of a wrong password.
    void screenshot() {
        writeConf("store01=");
        m_store->passwords["store01"] = "secret";
        m_server->on("POST", "token-auth/", {400, "{}"});
        open();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.data()));
        // Taken before the login attempt, so the first picture shows the window as it opened. The
        // size check runs even when no pictures are to be saved.
        const QPixmap window = m_widget->grab();
        QCOMPARE(window.size(), QSize(264, 170));

        CapturedStreams streams;
        m_window->login_click();
        QMessageBox* box = shownBox();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QPixmap error = box->grab();

        const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        // An unset variable and an empty one read the same here, and in both cases nothing is
        // written.
        if (!dir.isEmpty()) {
            QVERIFY(window.save(QDir(dir).filePath("login.png")));
            QVERIFY(error.save(QDir(dir).filePath("login-error.png")));
        }
    }

private:
    // Ends in the same "/api/v1/" as the paths the server records, so it differs from a working
    // address only in the port, where nothing accepts connections.
    static std::string refusedUrl() {
        return "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
    }

    QString confPath() const { return m_dir->filePath("QuorvelAssistconf"); }

    // Must be called before open to have an effect on the prefill. A failed check in here leaves
    // only this helper; the test is marked as failed but its remaining lines still run.
    void writeConf(const QByteArray& bytes) const {
        QFile f(confPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // A missing file and an empty one both give an empty array. Tests that expect "store01="
    // therefore fail in either case, and those that need to know that no file exists ask
    // QFile::exists.
    QByteArray readConf() const {
        QFile f(confPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Call once per test, after files, store and server answers are set. It does not run the event
    // loop itself, so tests can act before the store's answer arrives.
    void open() {
        m_widget = new QWidget;
        m_window = std::make_unique<windows::AssistWindow>(
            m_widget, m_app->loop, windows::AssistWindow::Storage{m_store, confPath()});
        m_widget->show();
    }

    // Declared first, so it is destroyed last and outlives the windows that were given its loop.
    std::unique_ptr<tidewheel::TidewheelApp> m_app;
    QTemporaryDir m_cwd;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeServer> m_server;
    std::shared_ptr<logintest::MemoryStore> m_store;
    // Made without a parent, so the test has to delete it; the QPointer turns null if something
    // else does so first.
    QPointer<QWidget> m_widget;
    std::unique_ptr<windows::AssistWindow> m_window;
    // Filled by the hook, which is set once for the whole run, and emptied by init, so each test
    // sees only its own closes.
    std::vector<int> m_endStatuses;
};

// Makes the QApplication and then runs the private slots, with init and cleanup around each test
// and each data row.
QTEST_MAIN(AssistWindowTest)
#include "assist_window_test.moc"
