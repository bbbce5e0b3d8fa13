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
namespace {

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

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<TidewheelApp> app;
    wxFrame* host = nullptr;
};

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
    auto stopper = [](std::function<bool()> done) -> TaskBody {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            co_await sleep_for(1ms);
        app().ExitMainLoop();
    };
    create_task(app().loop, stopper(std::move(done)));
    app().exiting = false;
    app().MainLoop();
}

// Runs ready loop work without the pump and without waiting.
void drain() {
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

class StartInsideHandler : public testing::TestWithParam<HandlerCase> {};

TEST_P(StartInsideHandler, FirstStepComesAfterTheHandler) {
    int owner = 0;
    bool ran = false;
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

TaskBody ends(Ending ending) {
    co_await sleep_for(ending == Ending::Cancelled ? std::chrono::milliseconds(3600000) : 1ms);
    if (ending == Ending::Failure)
        throw std::runtime_error("owned task broke");
}

class OwnerSet : public testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerSet, KeepsOnlyFailedTasksAndThePumpGoesOn) {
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
    if (ending == Ending::Failure) {
        EXPECT_EQ(owned.size(), 1u);
        EXPECT_TRUE(owned.contains(task));
        const auto first = errors.find("owned task broke");
        EXPECT_NE(first, std::string::npos) << errors;
        EXPECT_EQ(first, errors.rfind("owned task broke")) << errors;
    } else {
        EXPECT_TRUE(owned.empty());
        EXPECT_EQ(errors.find("owned task broke"), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, OwnerSet,
                         testing::Values(OwnerCase{"Result", Ending::Result},
                                         OwnerCase{"Cancelled", Ending::Cancelled},
                                         OwnerCase{"Failure", Ending::Failure}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tidewheel
