#include "tidewheel/tidewheel.h"

#include "base/platform.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/menuitem.h>

#include <iostream>
#include <sstream>
#include <string_view>

namespace tidewheel {

using namespace loop;

const bool IS_MAC = base::os_name() == "Darwin";

namespace {

constexpr auto kPumpPause = std::chrono::milliseconds(5);

// Keeps the toolkit's start-up errors, which would otherwise go to a log window that never shows.
// wxEntryStart may delete this target, so what it keeps lives outside it.
class StartupLog : public wxLog {
public:
    explicit StartupLog(std::string& reason)
        : m_reason(reason) {}

protected:
    // The record, not the text: the text carries a time stamp and a level prefix.
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning) {
            if (!m_reason.empty())
                m_reason += '\n';
            m_reason += message.utf8_string();
        }
    }

private:
    std::string& m_reason;
};

char kProgramName[] = "QuorvelAssist";
char* kArgv[] = {kProgramName, nullptr};

// wxEntryStart deletes the current application object when the toolkit cannot start, which
// would be this object while it is still being constructed; a stand-in takes that first try.
// The toolkit stays initialised across the stand-in's cleanup, so the second start is cheap.
void start_toolkit_or_throw() {
    std::string reason;
    delete wxLog::SetActiveTarget(new StartupLog(reason));
    wxApp::SetInstance(new wxApp);
    int argc = 1;
    const bool started = wxEntryStart(argc, kArgv);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    if (!started)
        throw std::runtime_error(reason.empty() ? "the GUI toolkit could not start" : reason);
    wxEntryCleanup();
}

std::string describe(const wxWindow* window) {
    std::ostringstream text;
    text << '<' << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << " '"
         << window->GetName().utf8_string() << "' at " << static_cast<const void*>(window) << '>';
    return text.str();
}

std::string describe(const Task& task) {
    std::ostringstream text;
    text << "<Task at " << static_cast<const void*>(&task) << " owned by " << task.obj << '>';
    return text.str();
}

// True when Qt takes its events from GLib's default main context, the one that wx's GTK loop
// drains: then a drained wx queue leaves no Qt event pending either, and a second pass through the
// context would only cost a poll per cycle on an idle program. Checked per cycle because the Qt
// application may come and go while the pump runs.
bool qt_shares_wx_queue() {
#if defined(__WXGTK__)
    const auto* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib") &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
#else
    return false;
#endif
}

// Qt's GLib dispatchers (Qt 6.4 at least) keep the flags of their latest processEvents() call
// for the sources of window-system events, and apply them whenever wx's drain dispatches those
// sources. Where Qt shares wx's context the pump itself never calls processEvents(), so a nested
// loop that excluded user input (a credential-store wait, any QEventLoop::ExcludeUserInputEvents)
// would leave keyboard, mouse and close requests queued for good. Any processEvents() call but our
// own means such a loop has run; one pass of our own with AllEvents then resets the flags.
class NestedLoopWatch {
public:
    NestedLoopWatch() = default;
    NestedLoopWatch(const NestedLoopWatch&) = delete;
    NestedLoopWatch& operator=(const NestedLoopWatch&) = delete;
    ~NestedLoopWatch() { QObject::disconnect(m_awake); }

    void resetInputFlagsIfNeeded() {
        follow(QAbstractEventDispatcher::instance());
        if (!m_nestedLoopRan)
            return;
        m_nestedLoopRan = false;
        m_ownPass = true;
        m_ownPassSeen = false;
        QCoreApplication::processEvents();
        m_ownPass = false;
    }

private:
    // The dispatcher goes with the Qt application, which may come and go while the pump runs.
    void follow(QAbstractEventDispatcher* dispatcher) {
        if (dispatcher == m_dispatcher)
            return;
        QObject::disconnect(m_awake);
        m_dispatcher = dispatcher;
        if (dispatcher)
            m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { onAwake(); });
    }

    // Our own non-blocking pass says awake once, first; anything after that is a loop nested in it.
    void onAwake() {
        if (m_ownPass && !m_ownPassSeen) {
            m_ownPassSeen = true;
            return;
        }
        m_nestedLoopRan = true;
    }

    QPointer<QAbstractEventDispatcher> m_dispatcher;
    QMetaObject::Connection m_awake;
    bool m_nestedLoopRan = true; // a loop may have run before the pump started
    bool m_ownPass = false;
    bool m_ownPassSeen = false;
};

// Qt's own loop never runs, so its queued work is delivered here, deferred deletions included
// (deleteLater() outside exec() waits for an explicit DeferredDelete pass).
void deliver_qt_events(NestedLoopWatch& watch) {
    if (!QCoreApplication::instance())
        return;
    if (!qt_shares_wx_queue())
        QCoreApplication::processEvents();
    else
        watch.resetInputFlagsIfNeeded();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TidewheelApp& current_app() {
    auto* app = dynamic_cast<TidewheelApp*>(wxApp::GetInstance());
    if (!app)
        throw std::runtime_error("Create a 'TidewheelApp' first");
    return *app;
}

} // namespace

TidewheelApp::TidewheelApp(bool warn_on_cancel_callback, Loop* loop)
    : loop(loop ? *loop : default_loop())
    , warn_on_cancel_callback(warn_on_cancel_callback) {
    // wx on GTK fails to start when no display can be opened. Asking first spares the stand-in's
    // start and clean-up, which cost as much again as the real start, on every start that will
    // succeed. Where the answer is not known, the stand-in takes its try as before.
    if (!base::display_known_to_open())
        start_toolkit_or_throw();
    wxApp::SetInstance(this);
    int argc = 1;
    if (!wxEntryStart(argc, kArgv)) {
        // Only a display lost since the check gets here, and wx has deleted this object.
        std::cerr << "tidewheel: the GUI toolkit failed on its second start" << std::endl;
        std::abort();
    }
    CallOnInit();
    SetExitOnFrameDelete(true);
}

TidewheelApp::~TidewheelApp() {
    *m_alive = false;
    if (wxApp::GetInstance() != this)
        return;
    OnExit();
    CleanUp();
    // wxEntryCleanup deletes the current application object; this one is already on its way out.
    wxApp::SetInstance(nullptr);
    wxEntryCleanup();
}

TaskBody TidewheelApp::MainLoopTask() {
    wxGUIEventLoop eventLoop;
    wxEventLoopActivator activator(&eventLoop);
    asio::steady_timer pause(loop);
    NestedLoopWatch nestedLoops;
    while (!exiting) {
        if (IS_MAC) {
            eventLoop.DispatchTimeout(0);
        } else {
            while (eventLoop.Pending())
                eventLoop.Dispatch();
        }
        deliver_qt_events(nestedLoops);
        pause.expires_after(kPumpPause);
        co_await pause.async_wait(asio::use_awaitable);
        ProcessPendingEvents();
        eventLoop.ProcessIdle();
    }
}

int TidewheelApp::MainLoop() {
    run_until_complete(loop, MainLoopTask());
    return 0;
}

void TidewheelApp::ExitMainLoop() {
    exiting = true;
}

void TidewheelApp::StartCoroutine(TaskBody body, const void* obj) {
    auto task = create_task(loop, std::move(body));
    task->add_done_callback([this, alive = std::weak_ptr<bool>(m_alive)](TaskPtr ended) {
        if (auto flag = alive.lock(); flag && *flag)
            OnTaskCompleted(std::move(ended));
    });
    task->obj = obj;
    RunningTasks[obj].insert(std::move(task));
}

void TidewheelApp::StartCoroutine(TaskFactory factory, const void* obj) {
    StartCoroutine(factory(), obj);
}

void TidewheelApp::OnTaskCompleted(TaskPtr task) {
    // A failed task is over as much as any other: kept, it would pin its frame's task object for the
    // program's life, one per failed request. It still goes to the loop to be reported.
    RunningTasks[task->obj].erase(task);
    if (task->failure())
        std::rethrow_exception(task->failure());
}

void TidewheelApp::AsyncBind(wxEventType eventType, EventTaskFactory async_callback, wxObject* object,
                             wxObject* source, int id, int id2) {
    if (!async_callback)
        throw std::runtime_error("async_callback is not a coroutine function");
    auto* window = dynamic_cast<wxWindow*>(object);
    if (!window)
        throw std::runtime_error("object must be a wx.Window");
    if (!BoundObjects.contains(window)) {
        BoundObjects[window];
        window->Bind(
            wxEVT_DESTROY, [this, window](wxWindowDestroyEvent& event) { OnDestroy(event, window); },
            window->GetId());
    }
    BoundObjects[window][eventType].push_back(std::move(async_callback));
    if (auto* sourceWindow = dynamic_cast<wxWindow*>(source))
        id = sourceWindow->GetId();
    else if (auto* sourceItem = dynamic_cast<wxMenuItem*>(source))
        id = sourceItem->GetId();
    window->Bind(
        wxEventTypeTag<wxEvent>(eventType),
        [this, window, eventType](wxEvent& event) { OnEvent(event, window, eventType); }, id, id2);
}

void TidewheelApp::OnEvent(wxEvent& event, wxWindow* window, wxEventType eventType) {
    auto bound = BoundObjects.find(window);
    if (bound == BoundObjects.end())
        return;
    // A handler may bind more on this window while we go through the list.
    const auto handlers = bound->second[eventType];
    for (const auto& handler : handlers)
        StartCoroutine(handler(std::shared_ptr<wxEvent>(event.Clone())), static_cast<const void*>(window));
}

void TidewheelApp::OnDestroy(wxWindowDestroyEvent& event, wxWindow* window) {
    if (auto running = RunningTasks.find(window); running != RunningTasks.end()) {
        for (const auto& task : running->second) {
            if (task->done())
                continue;
            task->cancel();
            if (warn_on_cancel_callback)
                std::cerr << "cancelling callback" << describe(window) << describe(*task) << std::endl;
        }
    }
    BoundObjects.erase(window);
    // Other destroy handlers of the window still need to hear of it.
    event.Skip();
}

void AsyncBind(wxEventType eventType, EventTaskFactory async_callback, wxObject* object, wxObject* source,
               int id, int id2) {
    current_app().AsyncBind(eventType, std::move(async_callback), object, source, id, id2);
}

namespace {

void end_dialog(wxDialog* dialog, Flag& ended, int code) {
    dialog->SetReturnCode(code);
    dialog->Hide();
    ended.set();
}

// Handler bodies take their state by value: a bound factory can be dropped while its task runs.
TaskBody dialog_closed(wxDialog* dialog, std::shared_ptr<Flag> ended) {
    ended->set();
    dialog->Hide();
    co_return;
}

TaskBody dialog_button(wxDialog* dialog, std::shared_ptr<Flag> ended, std::shared_ptr<wxEvent> event) {
    const int id = event->GetId();
    if (id == dialog->GetAffirmativeId()) {
        if (dialog->Validate() && dialog->TransferDataFromWindow())
            end_dialog(dialog, *ended, id);
    } else if (id == wxID_APPLY) {
        if (dialog->Validate())
            dialog->TransferDataFromWindow();
    } else if (id == dialog->GetEscapeId() || (id == wxID_CANCEL && dialog->GetEscapeId() == wxID_ANY)) {
        end_dialog(dialog, *ended, wxID_CANCEL);
    } else {
        event->Skip();
    }
    co_return;
}

} // namespace

TaskBody AsyncShowDialog(wxDialog* dialog) {
    auto ended = std::make_shared<Flag>(current_app().loop);
    AsyncBind(
        wxEVT_CLOSE_WINDOW,
        [dialog, ended](std::shared_ptr<wxEvent>) { return dialog_closed(dialog, ended); }, dialog);
    AsyncBind(
        wxEVT_BUTTON,
        [dialog, ended](std::shared_ptr<wxEvent> event) {
            return dialog_button(dialog, ended, std::move(event));
        },
        dialog);
    dialog->Show();
    co_await ended->wait();
}

} // namespace tidewheel

// The loop declares these (it cannot name TidewheelApp, a layer above it); they forward to the
// running application.
void loop::StartCoroutine(TaskBody body, const void* obj) {
    tidewheel::current_app().StartCoroutine(std::move(body), obj);
}

void loop::StartCoroutine(TaskFactory factory, const void* obj) {
    tidewheel::current_app().StartCoroutine(std::move(factory), obj);
}

void loop::cancel_owned_tasks(const void* obj) {
    auto* app = dynamic_cast<tidewheel::TidewheelApp*>(wxApp::GetInstance());
    if (!app)
        return;
    if (const auto owned = app->RunningTasks.find(obj); owned != app->RunningTasks.end())
        for (const auto& task : owned->second)
            task->cancel();
}
