#pragma once

// The layer the legacy Tk windows drive Tcl/Tk through. A Session is one interpreter with Tk loaded,
// made and used on one thread (the Tk thread); every command runs as a list of values, never as a
// script pasted together from text, so a TikTok name, a gift name, a path or a log line is never
// read as Tcl. C++ callbacks become Tcl commands through one trampoline: an exception that escapes
// one goes to Tk's background error report and the window keeps running.
//
//   tk::Session tk;                                       // throws NoDisplay without an X display
//   tk.call({"ttk::label", ".l", "-text", name});         // name is one value, whatever it holds
//   tk.call({"ttk::button", ".b", "-command", tk.command([&] { ... })});
//   std::string id = tk.after(300, [&] { poll(); });
//   tk.post_fn(".")([] { ... });                          // from any thread, runs on the Tk thread
//   tk.main_loop();                                       // until "." is destroyed
//
// Nothing here is thread-safe except the functions that post_fn returns.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace ostrel::tk {

// A Tk command failed; what() is Tcl's own error text.
class TclError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tk could not start: "The Tk window needs a display: " and Tk's own text.
class NoDisplay : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value of a command: a text, a number or a list of values. Holds its own reference.
class Arg {
public:
    Arg(const char* text);
    Arg(std::string_view text);
    Arg(const std::string& text) : Arg(std::string_view(text)) {}
    Arg(int value);
    Arg(long long value);
    Arg(double value);
    Arg(Tcl_Obj* obj);  // takes a reference of its own
    Arg(const Arg& other);
    Arg& operator=(const Arg& other);
    ~Arg();

    // A Tcl list of the values (a font {"Segoe UI" 10 bold}, a padding pair).
    static Arg list(std::initializer_list<Arg> items);
    static Arg list(const std::vector<std::string>& items);

    Tcl_Obj* obj() const { return obj_; }

private:
    Tcl_Obj* obj_;
};

using Args = std::vector<Arg>;

class Session {
public:
    // Tcl_CreateInterp, Tcl_Init and Tk_Init on the calling thread, which becomes the Tk thread.
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Tcl_Interp* interp() const { return interp_; }

    // Runs one command; returns its result text. Throws TclError.
    std::string call(std::initializer_list<Arg> args);
    std::string call(const Args& args);
    // The result split as a Tcl list.
    std::vector<std::string> call_list(std::initializer_list<Arg> args);

    // A C++ function as a new Tcl command (named "::ostrel::<stem><n>"); it gets the command's
    // arguments after its name. The trampoline hands an escaping exception to Tk's background error
    // report. The command lives until delete_command or the session's end.
    std::string command(std::function<void(const std::vector<std::string>& args)> fn,
                        std::string_view stem = "cb");
    std::string command(std::function<void()> fn, std::string_view stem = "cb");
    void delete_command(const std::string& name);

    // Global Tk variables (what -textvariable names).
    void set_var(const std::string& name, std::string_view value);
    std::string get_var(const std::string& name);
    // fn runs after each write of the variable; returns the trace's command, which trace_remove
    // takes off the variable again (a window's trace must go with the window).
    std::string trace_write(const std::string& name, std::function<void()> fn);
    void trace_remove(const std::string& name, const std::string& command);

    // A one-shot timer `ms` from now; returns the "after" id. The callback runs through the
    // trampoline and its command is removed once it ran or was cancelled.
    std::string after(int ms, std::function<void()> fn);
    void after_cancel(const std::string& id);
    // Runs `step` every `ms` until it returns true (a wait for a bridge future on the Tk thread).
    // Each timer carries the step itself, so a finished wait leaves nothing behind.
    void poll_until(int ms, std::function<bool()> step);
    // The pending "after" ids.
    std::vector<std::string> after_ids();

    // A function any thread may call (as long as the process lives): each call queues fn to the Tk
    // thread, where it runs unless the window `path` no longer exists (or the session has ended).
    // The stand-in of a 0 ms timer armed from another thread, which Tk does not allow.
    std::function<void(std::function<void()>)> post_fn(std::string path);

    bool exists(const std::string& path);
    // Whether this session still lives, for an object that may outlive it (Tk thread).
    std::function<bool()> liveness() const;
    // The label `path` wraps its text at the width its geometry manager gives it (it must fill
    // that width: sticky ew, fill x), `first_px` until it is first placed, so a long text takes more
    // lines instead of widening the window or running past its edge.
    void wrap_text(const std::string& path, int first_px = 400);
    // The wrapping label `path` (already placed by grid or pack, with its own -pady) keeps the room
    // of its tallest text while its width stays: a text with fewer lines leaves the rest of the
    // room below it as padding, so nothing under the label moves up (a wider or narrower label
    // starts over). With `lines`, the label holds the room of that many lines from the start and
    // shows no more: a longer text shows its head ending "...", the whole text in a tip while the
    // pointer is over it; so a text of any length moves nothing below it. Call keep_room_now after
    // each text change; the label's own resizes apply it.
    void keep_room(const std::string& path, int lines = 0);
    // Applies the kept room of `path` to the text it was just given (nothing for a label that keeps
    // none).
    void keep_room_now(const std::string& path);
    // The whole text of label `path`: the one it was given, also when it shows only its head.
    std::string full_text(const std::string& path);
    // A fresh child path of `parent` (".f3", ".top.b12").
    std::string child(const std::string& parent, std::string_view stem);
    // Runs every pending event and idle callback ("update").
    void update();
    // Handles events until "." is destroyed.
    void main_loop();

    // Runs fn; an exception becomes a Tcl background error (the trampoline's guard).
    void guarded(const std::function<void()>& fn);

private:
    struct Shared;
    Tcl_Interp* interp_ = nullptr;
    std::shared_ptr<Shared> shared_;
    std::uint64_t next_id_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Message boxes (tk_messageBox), one function for all, with a test answerer.

struct Box {
    std::string parent;  // the window concerned ("" for none)
    std::string title;
    std::string message;
    std::string icon = "info";     // info, warning, error, question
    std::string type = "ok";       // ok, okcancel, yesno, yesnocancel
    std::string default_answer{};  // "" for Tk's own default
};

// Shows the box and returns the answer ("ok", "yes", "no", "cancel"). With an answerer set, the
// answerer is asked instead and nothing is shown. With VELMORA_TK_PRINT_BOXES "1" (process tests
// under a virtual display) the title and the text are written to standard error, each on a line, and
// the default answer (else the first of the type) is returned.
std::string message_box(Session* session, const Box& box);
// Test hook: answers every box from now on; empty: boxes show again.
void set_box_answerer(std::function<std::string(const Box&)> answerer);

// A box without a window of our own: a Tk box when a display is there (the session made and ended
// around it), else the title and the text on standard error.
void box_alone(const Box& box);

}  // namespace ostrel::tk
