#pragma once
// One thread, one cooperative loop: the wxWidgets/Qt GUI pump runs as a task on an asio io_context
// beside the program's timed tasks.
#include "loop/loop.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/window.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tidewheel {

// Handlers bound to wx events get their own copy of the event (the original lives only during dispatch).
using EventTaskFactory = std::function<loop::TaskBody(std::shared_ptr<wxEvent>)>;

// True when the operating system names itself "Darwin".
extern const bool IS_MAC;

class TidewheelApp : public wxApp {
public:
    // Makes this object wx's current application and starts the toolkit (without its main loop);
    // throws std::runtime_error with wx's reason when the toolkit cannot start (no display).
    explicit TidewheelApp(bool warn_on_cancel_callback = false, loop::Loop* loop = nullptr);
    ~TidewheelApp() override;

    loop::Loop& loop;
    std::map<wxWindow*, std::map<wxEventType, std::vector<EventTaskFactory>>> BoundObjects;
    std::map<const void*, std::set<loop::TaskPtr>> RunningTasks;
    bool exiting = false;
    bool warn_on_cancel_callback = false;

    // The pump task. wxApp's own MainLoop (int, virtual) takes the name, so the task body is
    // MainLoopTask and MainLoop() runs it on `loop` until it ends, in place of wx's blocking loop.
    loop::TaskBody MainLoopTask();
    int MainLoop() override;
    void ExitMainLoop() override;

    void StartCoroutine(loop::TaskBody body, const void* obj);
    void StartCoroutine(loop::TaskFactory factory, const void* obj);
    void OnTaskCompleted(loop::TaskPtr task);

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

// Module-level form: fails with "Create a 'TidewheelApp' first" unless wx's current application is
// a TidewheelApp, else forwards to it.
void AsyncBind(wxEventType eventType, EventTaskFactory async_callback, wxObject* object,
               wxObject* source = nullptr, int id = wxID_ANY, int id2 = wxID_ANY);

// Shows a wx dialog without a modal loop; completes when the dialog ends (hidden, not destroyed).
loop::TaskBody AsyncShowDialog(wxDialog* dialog);

} // namespace tidewheel
