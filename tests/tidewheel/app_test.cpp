// The loop application: task ownership, the pump, wx bindings and dialogs. One application per
// process (wx cannot run two at once), created with the Qt application by a global environment.
#include "tidewheel/tidewheel.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/validate.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tidewheel {

using namespace loop;
namespace {

// googletest runs SetUp before the first test and TearDown after the last. The Qt application is
// made first and destroyed last, with the wx one inside its lifetime and the host frame inside
// that; the reverse order in TearDown keeps it so.
class AppEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qt = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<TidewheelApp>();
        // Windows under test are its children, so that destroying them never deletes the last frame.
        host = new wxFrame(nullptr, wxID_ANY, "host");
    }
    void TearDown() override {
        delete host;
        app.reset();
        qt.reset();
    }

    // QApplication keeps using argc and argv for its whole life, so they are members that outlive
    // it rather than locals of SetUp.
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<TidewheelApp> app;
    wxFrame* host = nullptr;
};

// googletest takes ownership of the environment, so this pointer is only borrowed. Registration
// happens during static initialisation, but app() and host() work only between SetUp and TearDown.
AppEnvironment* const environment =
    static_cast<AppEnvironment*>(testing::AddGlobalTestEnvironment(new AppEnvironment));

TidewheelApp& app() {
    return *environment->app;
}

wxFrame* host() {
    return environment->host;
}

// Runs the pump until `done` holds (checked every few ms), then ends it through ExitMainLoop.
void pump_until(std::function<bool()> done) {
    // The condition is passed as a parameter, since a coroutine keeps its parameters in its own
    // frame while captures stay in the lambda object.
    auto stopper = [](std::function<bool()> done) -> TaskBody {
        // After 20 s the pump ends even if the condition never held, so a broken test fails at its
        // expectations instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            co_await sleep_for(1ms);
        app().ExitMainLoop();
    };
    create_task(app().loop, stopper(std::move(done)));
    // The flag is cleared before each run because the tests share one application, which an
    // earlier ExitMainLoop may have told to end.
    app().exiting = false;
    app().MainLoop();
}

// Runs ready loop work without the pump and without waiting.
void drain() {
    // Ten rounds, so that work queued by one poll can run in a later one. A long sleep, such as
    // the hour in DestroyedWindow, simply stays pending.
    for (int i = 0; i < 10; ++i) {
        app().loop.restart();
        app().loop.poll();
    }
}

TaskBody marks(bool& ran) {
    ran = true;
    co_return;
}

// A plain Qt object that hands each posted QEvent::User to a callback.
class Receiver : public QObject {
public:
    std::function<void()> onUser = [] {};
    int received = 0;

    void post(int count = 1) {
        for (int i = 0; i < count; ++i)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    // Anything but QEvent::User goes to QObject, which among others handles the deferred delete
    // that deleteLater() posts. The count goes up before the callback, so a callback that reads it
    // sees the current event included.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++received;
        onUser();
        return true;
    }
};

TEST(Construction, IsTheToolkitsApplicationOnTheDefaultLoop) {
    EXPECT_EQ(wxApp::GetInstance(), &app());
    EXPECT_EQ(&app().loop, &default_loop());
    EXPECT_TRUE(app().GetExitOnFrameDelete());
    EXPECT_FALSE(app().warn_on_cancel_callback);
}

struct HandlerCase {
    const char* name;
    // Makes the handler run inside the pump: a Qt posted event or a queued wx event.
    std::function<void(std::function<void()>)> schedule;
};

// googletest prints a parameter through PrintTo when it finds one; without it a failure would show
// the raw bytes of the case.
void PrintTo(const HandlerCase& c, std::ostream* os) {
    *os << c.name;
}

class StartInsideHandler : public testing::TestWithParam<HandlerCase> {};

TEST_P(StartInsideHandler, FirstStepComesAfterTheHandler) {
    int owner = 0;
    bool ran = false;
    // Starts as true, so the test also fails if the handler never ran to take its sample.
    bool ranBeforeReturn = true;
    GetParam().schedule([&] {
        StartCoroutine(marks(ran), &owner);
        ranBeforeReturn = ran;
    });
    pump_until([&] { return ran; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranBeforeReturn);
}

INSTANTIATE_TEST_SUITE_P(Handlers, StartInsideHandler,
                         testing::Values(HandlerCase{"QtPostedEvent",
                                                     [](std::function<void()> handler) {
                                                         // On the heap, as the event is delivered after this
                                                         // function has returned. The handler runs inside the
                                                         // receiver's own event(), so the receiver is freed
                                                         // through deleteLater() instead of at once.
                                                         auto* receiver = new Receiver;
                                                         receiver->onUser = [receiver, handler] {
                                                             handler();
                                                             receiver->deleteLater();
                                                         };
                                                         receiver->post();
                                                     }},
                                         HandlerCase{"WxQueuedEvent",
                                                     [](std::function<void()> handler) {
                                                         host()->CallAfter(handler);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The factory must have been called by the time StartCoroutine returns, but the body it made waits
// for drain(). RunningTasks is keyed by the owner's address, so a plain int can serve as owner.
TEST(StartCoroutine, CallsAFactoryOnceWithoutRunningIt) {
    int owner = 0;
    int calls = 0;
    bool ran = false;
    StartCoroutine(TaskFactory([&] {
                       ++calls;
                       return marks(ran);
                   }),
                   &owner);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ran);
    ASSERT_EQ(app().RunningTasks[&owner].size(), 1u);
    EXPECT_EQ((*app().RunningTasks[&owner].begin())->obj, &owner);
    drain();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ran);
}

enum class Ending { Result, Cancelled, Failure };

struct OwnerCase {
    const char* name;
    Ending ending;
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

TaskBody ends(Ending ending) {
    // The hour's sleep (3600000 ms) makes sure that only cancel() ends the task in that case; the
    // others wake after 1 ms and return or throw.
    co_await sleep_for(ending == Ending::Cancelled ? std::chrono::milliseconds(3600000) : 1ms);
    if (ending == Ending::Failure)
        throw std::runtime_error("owned task broke");
}

class OwnerSet : public testing::TestWithParam<OwnerCase> {};

// However a task ends, it leaves its owner's set (a failed one too, or a program that keeps retrying
// grows the set for good); a failure is reported once and the pump goes on.
TEST_P(OwnerSet, EveryEndedTaskLeavesAndThePumpGoesOn) {
    const Ending ending = GetParam().ending;
    int owner = 0;
    StartCoroutine(ends(ending), &owner);
    const TaskPtr task = *app().RunningTasks.at(&owner).begin();

    // After the task has ended and a few more turns, a Qt event must still be dispatched.
    Receiver receiver;
    auto driver = [](TaskPtr task, Ending ending, Receiver& receiver) -> TaskBody {
        co_await sleep_for(1ms);
        if (ending == Ending::Cancelled)
            task->cancel();
        while (!task->done())
            co_await sleep_for(1ms);
        // One more turn after done() leaves room for the owner's set to be cleaned up and a
        // failure to be reported before the event that ends the pump is posted.
        co_await sleep_for(1ms);
        receiver.post();
    };
    create_task(app().loop, driver(task, ending, receiver));

    testing::internal::CaptureStderr();
    pump_until([&] { return receiver.received > 0; });
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(receiver.received, 1);
    EXPECT_EQ(task->cancelled(), ending == Ending::Cancelled);
    ASSERT_TRUE(app().RunningTasks.contains(&owner));
    const auto& owned = app().RunningTasks.at(&owner);
    EXPECT_TRUE(owned.empty());
    if (ending == Ending::Failure) {
        // The first and last occurrence being at the same position proves that the message was
        // written exactly once.
        const auto first = errors.find("owned task broke");
        EXPECT_NE(first, std::string::npos) << errors;
        EXPECT_EQ(first, errors.rfind("owned task broke")) << errors;
    } else {
        EXPECT_EQ(errors.find("owned task broke"), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, OwnerSet,
                         testing::Values(OwnerCase{"Result", Ending::Result},
                                         OwnerCase{"Cancelled", Ending::Cancelled},
                                         OwnerCase{"Failure", Ending::Failure}),
                         [](const auto& info) { return std::string(info.param.name); });

const wxEventType kPing = wxNewEventType();

// ProcessEvent calls the handlers before it returns, so the tasks are already started when ping()
// ends. The event carries the window's id, which the id filter of a binding compares.
void ping(wxWindow* window) {
    wxCommandEvent event(kPing, window->GetId());
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

// The body runs after ping() has returned and its local event is gone, which is why the event
// arrives as a shared_ptr.
TaskBody records(std::vector<int>& order, int mark, std::shared_ptr<wxEvent> event) {
    EXPECT_EQ(event->GetEventType(), kPing);
    order.push_back(mark);
    co_return;
}

TEST(AsyncBind, RefusesAnEmptyFactoryAndANonWindow) {
    wxObject notAWindow;
    struct Case {
        const char* text;
        EventTaskFactory factory;
        wxObject* object;
    };
    const EventTaskFactory good = [](std::shared_ptr<wxEvent>) -> TaskBody { co_return; };
    // The second case has both arguments wrong and expects the factory's message, which fixes the
    // order of the checks. A null object gets the same message as an object that is not a window.
    for (const Case& c : {Case{"async_callback is not a coroutine function", nullptr, host()},
                          Case{"async_callback is not a coroutine function", nullptr, &notAWindow},
                          Case{"object must be a wx.Window", good, &notAWindow},
                          Case{"object must be a wx.Window", good, nullptr}}) {
        try {
            AsyncBind(kPing, c.factory, c.object);
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    EXPECT_FALSE(app().BoundObjects.contains(host()));
}

TEST(AsyncBind, TwoBindingsStartBothHandlersOnceInOrder) {
    auto* panel = new wxPanel(host());
    std::vector<int> order;
    AsyncBind(
        kPing, [&](std::shared_ptr<wxEvent> event) { return records(order, 1, std::move(event)); }, panel);
    AsyncBind(
        kPing, [&](std::shared_ptr<wxEvent> event) { return records(order, 2, std::move(event)); }, panel);
    ASSERT_EQ(app().BoundObjects.at(panel).at(kPing).size(), 2u);

    ping(panel);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(app().RunningTasks.at(panel).size(), 2u);
    drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(app().RunningTasks.at(panel).empty());

    // An event that another window's id filter keeps out starts nothing.
    auto* other = new wxPanel(host());
    // The last argument names panel as the source, while ping(other) sends other's id; the ids
    // differ, so 3 is never recorded.
    AsyncBind(
        kPing, [&](std::shared_ptr<wxEvent> event) { return records(order, 3, std::move(event)); }, other,
        panel);
    ping(other);
    drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    delete other;
    delete panel;
}

TaskBody sleeps_an_hour(std::shared_ptr<wxEvent>) {
    co_await sleep_for(1h);
}

class DestroyedWindow : public testing::TestWithParam<bool> {};

TEST_P(DestroyedWindow, CancelsItsRunningTasks) {
    const bool warn = GetParam();
    app().warn_on_cancel_callback = warn;
    auto* panel = new wxPanel(host(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pinged");
    AsyncBind(kPing, sleeps_an_hour, panel);
    ping(panel);
    drain();
    const TaskPtr task = *app().RunningTasks.at(panel).begin();
    ASSERT_FALSE(task->done());

    testing::internal::CaptureStderr();
    // A child window is deleted inside Destroy(), so the warning falls within the capture. From
    // here on panel is only a map key and must not be dereferenced.
    panel->Destroy();
    const std::string errors = testing::internal::GetCapturedStderr();
    app().warn_on_cancel_callback = false;
    drain();

    EXPECT_TRUE(task->cancelled());
    EXPECT_FALSE(app().BoundObjects.contains(panel));
    ASSERT_TRUE(app().RunningTasks.contains(panel));
    EXPECT_TRUE(app().RunningTasks.at(panel).empty());
    if (warn) {
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // output begins with this text.
        EXPECT_EQ(errors.rfind("cancelling callback<wxPanel 'pinged'", 0), 0u) << errors;
        EXPECT_EQ(errors.find("cancelling callback"), errors.rfind("cancelling callback")) << errors;
    } else {
        EXPECT_EQ(errors.find("cancelling callback"), std::string::npos) << errors;
    }
    app().RunningTasks.erase(panel); // the address may come back for another window
}

INSTANTIATE_TEST_SUITE_P(Warning, DestroyedWindow, testing::Bool(),
                         [](const auto& info) { return info.param ? "Warns" : "Quiet"; });

TEST(Pump, ExitFromAHandlerFinishesTheCycleThenRestoresTheOuterLoop) {
    wxGUIEventLoop outer;
    wxEventLoopActivator activeOuter(&outer);

    bool stepRan = false;
    bool pendingRan = false;
    int idlesAfterExit = 0;
    bool exited = false;
    const auto countIdle = [&](wxIdleEvent& event) {
        // Adds 0 for an idle event before the exit and 1 for one after it; Skip() lets other idle
        // handlers run as well.
        idlesAfterExit += exited;
        event.Skip();
    };
    app().Bind(wxEVT_IDLE, countIdle);

    Receiver receiver;
    int owner = 0;
    receiver.onUser = [&] {
        if (exited)
            return; // the second event: the rest of the dispatch still runs
        exited = true;
        app().ExitMainLoop();
        // This task and the call below are queued after the exit was asked for, so they run only
        // if the pump finishes its cycle.
        StartCoroutine(marks(stepRan), &owner);
        host()->CallAfter([&] { pendingRan = true; });
    };
    receiver.post(2);
    app().exiting = false;
    app().MainLoop();
    app().Unbind(wxEVT_IDLE, countIdle);

    EXPECT_EQ(receiver.received, 2);
    EXPECT_TRUE(stepRan);    // the pump slept once more
    EXPECT_TRUE(pendingRan); // and processed pending events
    EXPECT_GE(idlesAfterExit, 1);
    EXPECT_EQ(wxEventLoopBase::GetActive(), &outer);
}

TEST(Pump, DeliversABurstOfQtEventsInOneCycle) {
    Receiver receiver;
    receiver.post(200);
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    bool deleted = false;
    auto* doomed = new QObject;
    QObject::connect(doomed, &QObject::destroyed, [&] { deleted = true; });
    doomed->deleteLater();

    // Idle processing ends each cycle: what the first one sees was delivered in the first cycle.
    int seenAtFirstIdle = -1;
    bool timerAtFirstIdle = false;
    bool deletedAtFirstIdle = false;
    const auto firstIdle = [&](wxIdleEvent& event) {
        if (seenAtFirstIdle < 0) {
            seenAtFirstIdle = receiver.received;
            timerAtFirstIdle = timerFired;
            deletedAtFirstIdle = deleted;
            app().ExitMainLoop();
        }
        event.Skip();
    };
    app().Bind(wxEVT_IDLE, firstIdle);
    app().exiting = false;
    app().MainLoop();
    app().Unbind(wxEVT_IDLE, firstIdle);

    EXPECT_EQ(seenAtFirstIdle, 200);
    EXPECT_TRUE(timerAtFirstIdle);
    EXPECT_TRUE(deletedAtFirstIdle);
}

// Counts what the dialog transfers from its window, and fails validation on demand.
class CountingValidator : public wxValidator {
public:
    CountingValidator(bool valid, int& transfers)
        : m_valid(valid)
        , m_transfers(transfers) {}
    // SetValidator keeps a clone, not the object passed in. The counter is a reference, so that
    // the clone and the test share one count, and it must outlive the dialog.
    wxObject* Clone() const override { return new CountingValidator(m_valid, m_transfers); }
    bool Validate(wxWindow*) override { return m_valid; }
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override {
        ++m_transfers;
        return true;
    }

private:
    bool m_valid;
    int& m_transfers;
};

constexpr int kClose = -1; // stands for closing the dialog instead of pressing a button

struct DialogCase {
    const char* name;
    std::vector<int> presses; // all but the last leave the dialog open
    // With wxID_ANY the Cancel button ends the dialog; with wxID_CLOSE that button does, and
    // Cancel leaves it open.
    int escapeId;
    bool valid;
    int returnCode;
    int transfers;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowDialog : public testing::TestWithParam<DialogCase> {};

TEST_P(ShowDialog, CompletesWithTheReturnCode) {
    const DialogCase& c = GetParam();
    auto* dialog = new wxDialog(host(), wxID_ANY, "dialog");
    int transfers = 0;
    auto* field = new wxPanel(dialog);
    field->SetValidator(CountingValidator(c.valid, transfers));
    dialog->SetEscapeId(c.escapeId);
    // 77 matches none of the expected button results, so the case that closes the dialog can show
    // that the code was left alone.
    dialog->SetReturnCode(77);

    // No real buttons are needed: the event is handed straight to the dialog's handlers with the
    // id a button would carry.
    auto press = [dialog](int id) {
        if (id == kClose) {
            dialog->Close();
            return;
        }
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(dialog);
        dialog->ProcessWindowEvent(event);
    };
    auto driver = [](wxDialog* dialog, const DialogCase& c, std::function<void(int)> press) -> TaskBody {
        // The dialog runs as a task beside this one, and the 1 ms sleeps give it turns to show
        // itself and to react to each press.
        auto shown = create_task(app().loop, AsyncShowDialog(dialog));
        co_await sleep_for(1ms);
        EXPECT_TRUE(dialog->IsShown());
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            press(c.presses[i]);
            co_await sleep_for(1ms);
            // Presses before the last must leave the dialog open: with Apply then OK, i = 0 gives
            // 1 < 2 and is checked, while i = 1 gives 2 < 2 and is not.
            if (i + 1 < c.presses.size()) {
                EXPECT_FALSE(shown->done()) << "after press " << i;
                EXPECT_TRUE(dialog->IsShown()) << "after press " << i;
            }
        }
        while (!shown->done())
            co_await sleep_for(1ms);
        EXPECT_FALSE(shown->failure());
    };
    run_until_complete(app().loop, driver(dialog, c, press));

    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->GetReturnCode(), c.returnCode);
    EXPECT_EQ(transfers, c.transfers);
    delete dialog;
    drain();
}

// Transfers are counted on Apply and on an accepted OK, so Apply then OK gives 2. With valid
// false, OK neither transfers nor closes, and Cancel has to end that case with a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Presses, ShowDialog,
    testing::Values(
        DialogCase{"Ok", {wxID_OK}, wxID_ANY, true, wxID_OK, 1},
        DialogCase{"OkRefusedByValidation", {wxID_OK, wxID_CANCEL}, wxID_ANY, false, wxID_CANCEL, 0},
        DialogCase{"ApplyTransfersAndStaysOpen", {wxID_APPLY, wxID_OK}, wxID_ANY, true, wxID_OK, 2},
        DialogCase{"Cancel", {wxID_CANCEL}, wxID_ANY, true, wxID_CANCEL, 0},
        DialogCase{"EscapeIdEndsAsCancel", {wxID_CLOSE}, wxID_CLOSE, true, wxID_CANCEL, 0},
        DialogCase{"CancelIsNoEscapeWhenAnotherIdIs", {wxID_CANCEL, wxID_OK}, wxID_CLOSE, true, wxID_OK, 1},
        DialogCase{"OtherButtonStaysOpen", {wxID_HELP, wxID_CANCEL}, wxID_ANY, true, wxID_CANCEL, 0},
        DialogCase{"CloseKeepsTheReturnCode", {kClose}, wxID_ANY, true, 77, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tidewheel
