#pragma once
// One thread, one cooperative loop: the wxWidgets/Qt GUI pump runs as a task on an asio io_context
// beside the program's timed tasks.
#include <asio.hpp>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/window.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace tidewheel {

using Loop = asio::io_context;
using TaskBody = asio::awaitable<void>;
using TaskFactory = std::function<TaskBody()>;
// Handlers bound to wx events get their own copy of the event (the original lives only during dispatch).
using EventTaskFactory = std::function<TaskBody(std::shared_ptr<wxEvent>)>;

// True when the operating system names itself "Darwin".
extern const bool IS_MAC;

// The thread's default loop: every caller on one thread gets the same object.
Loop& default_loop();

// A running task: its owner, whether it is done, and how it ended.
class Task : public std::enable_shared_from_this<Task> {
public:
    const void* obj = nullptr; // owner, compared by identity

    bool done() const { return m_done; }
    bool cancelled() const { return m_cancelled; }
    std::exception_ptr failure() const { return m_failure; } // set when it ended with another failure
    void cancel();                                           // requests cancellation; no-op once done
    void add_done_callback(std::function<void(std::shared_ptr<Task>)> callback);

private:
    friend std::shared_ptr<Task> create_task(Loop&, TaskBody);
    void start(TaskBody body);
    void finish(std::exception_ptr outcome);

    struct State;
    std::shared_ptr<State> m_state;
    bool m_done = false;
    bool m_cancelled = false;
    std::exception_ptr m_failure;
};
using TaskPtr = std::shared_ptr<Task>;

// Creates a task on the loop; its first step runs at a later turn, never inside this call.
// Done callbacks run at the loop's turn after the task has ended.
TaskPtr create_task(Loop& loop, TaskBody body);

// A flag that tasks can wait for.
class Flag {
public:
    explicit Flag(Loop& loop);
    void set();
    bool is_set() const { return m_set; }
    TaskBody wait();

private:
    asio::steady_timer m_timer;
    bool m_set = false;
};

// A timed sleep on the current task's loop.
TaskBody sleep_for(std::chrono::steady_clock::duration duration);

// Runs the loop until the given task body has ended. A failure that escapes a callback is
// reported on the error stream and the loop goes on; a failure of the body itself is rethrown,
// a cancelled body ends in asio::system_error (operation_aborted).
void run_until_complete(Loop& loop, TaskBody body);

class TidewheelApp : public wxApp {
public:
    // Makes this object wx's current application and starts the toolkit (without its main loop);
    // throws std::runtime_error with wx's reason when the toolkit cannot start (no display).
    explicit TidewheelApp(bool warn_on_cancel_callback = false, Loop* loop = nullptr);
    ~TidewheelApp() override;

    Loop& loop;
    std::map<wxWindow*, std::map<wxEventType, std::vector<EventTaskFactory>>> BoundObjects;
    std::map<const void*, std::set<TaskPtr>> RunningTasks;
    bool exiting = false;
    bool warn_on_cancel_callback = false;

    // The pump task. wxApp's own MainLoop (int, virtual) takes the name, so the task body is
    // MainLoopTask and MainLoop() runs it on `loop` until it ends, in place of wx's blocking loop.
    TaskBody MainLoopTask();
    int MainLoop() override;
    void ExitMainLoop() override;

    void StartCoroutine(TaskBody body, const void* obj);
    void StartCoroutine(TaskFactory factory, const void* obj);
    void OnTaskCompleted(TaskPtr task);

    // Binds an event type of a window (given as any wxObject: one that is not a wxWindow fails)
    // to a task-body factory; an empty factory fails as not a coroutine function.
    void AsyncBind(wxEventType eventType, EventTaskFactory async_callback, wxObject* object,
                   wxObject* source = nullptr, int id = wxID_ANY, int id2 = wxID_ANY);
    void OnEvent(wxEvent& event, wxWindow* window, wxEventType eventType);
    void OnDestroy(wxWindowDestroyEvent& event, wxWindow* window);

private:
    // Completion callbacks may outlive the application on the thread's loop; they check this first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Module-level forms: fail with "Create a 'TidewheelApp' first" unless wx's current application is
// a TidewheelApp, else forward to it.
void StartCoroutine(TaskBody body, const void* obj);
void StartCoroutine(TaskFactory factory, const void* obj);
void AsyncBind(wxEventType eventType, EventTaskFactory async_callback, wxObject* object,
               wxObject* source = nullptr, int id = wxID_ANY, int id2 = wxID_ANY);

// Shows a wx dialog without a modal loop; completes when the dialog ends (hidden, not destroyed).
TaskBody AsyncShowDialog(wxDialog* dialog);

} // namespace tidewheel
