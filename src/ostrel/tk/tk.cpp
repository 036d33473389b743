#include "ostrel/tk/tk.hpp"

#include <tcl.h>
#include <tk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "ostrel/util/errors.hpp"

namespace ostrel::tk {

namespace {

std::mutex answerer_mu;
std::function<std::string(const Box&)> box_answerer;

Tcl_Obj* text_obj(std::string_view text) {
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

std::string obj_text(Tcl_Obj* obj) {
    int n = 0;
    const char* p = Tcl_GetStringFromObj(obj, &n);
    return std::string(p, static_cast<std::size_t>(n));
}

std::string result_text(Tcl_Interp* interp) { return obj_text(Tcl_GetObjResult(interp)); }

// Hands `message` to Tk's background error report (bgerror), which runs once the event loop is idle.
void report_background(Tcl_Interp* interp, const std::string& message) {
    Tcl_SetObjResult(interp, text_obj(message));
    Tcl_BackgroundException(interp, TCL_ERROR);
    Tcl_ResetResult(interp);
}

struct CommandData {
    Session* session;
    std::function<void(const std::vector<std::string>&)> fn;
};

int trampoline(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* data = static_cast<CommandData*>(cd);
    std::vector<std::string> args;
    args.reserve(objc > 1 ? static_cast<std::size_t>(objc - 1) : 0);
    for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
    // The callback may delete its own command (a one-shot timer), which frees `data`: run a copy.
    auto fn = data->fn;
    try {
        fn(args);
        Tcl_ResetResult(interp);
    } catch (...) {
        report_background(interp, error_message(std::current_exception()));
    }
    return TCL_OK;
}

void delete_data(ClientData cd) { delete static_cast<CommandData*>(cd); }

}  // namespace

// --- Arg -----------------------------------------------------------------------------------------

Arg::Arg(const char* text) : obj_(Tcl_NewStringObj(text, -1)) { Tcl_IncrRefCount(obj_); }
Arg::Arg(std::string_view text) : obj_(text_obj(text)) { Tcl_IncrRefCount(obj_); }
Arg::Arg(int value) : obj_(Tcl_NewIntObj(value)) { Tcl_IncrRefCount(obj_); }
Arg::Arg(long long value) : obj_(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))) {
    Tcl_IncrRefCount(obj_);
}
Arg::Arg(double value) : obj_(Tcl_NewDoubleObj(value)) { Tcl_IncrRefCount(obj_); }
Arg::Arg(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
Arg::Arg(const Arg& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }
Arg& Arg::operator=(const Arg& other) {
    Tcl_IncrRefCount(other.obj_);
    Tcl_DecrRefCount(obj_);
    obj_ = other.obj_;
    return *this;
}
Arg::~Arg() { Tcl_DecrRefCount(obj_); }

Arg Arg::list(std::initializer_list<Arg> items) {
    Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
    for (const Arg& a : items) Tcl_ListObjAppendElement(nullptr, l, a.obj());
    return Arg(l);
}

Arg Arg::list(const std::vector<std::string>& items) {
    Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
    for (const std::string& s : items) Tcl_ListObjAppendElement(nullptr, l, text_obj(s));
    return Arg(l);
}

// --- Session ---------------------------------------------------------------------------------------

struct Session::Shared {
    Tcl_ThreadId thread{};
    std::atomic<Session*> session{nullptr};
    std::map<std::string, std::string> timers;  // after id -> its command (Tk thread only)
};

namespace {

struct Posted {
    std::weak_ptr<void> alive;
    std::string path;
    std::function<void()> fn;
};

struct PostEvent {
    Tcl_Event header;
    Posted* posted;
};

// room($w): the label's width, the tallest height held at it, its own top and bottom padding. The
// padding below grows by what the present text needs less than the tallest; set only on a change,
// so the relayout it causes does not come back here with anything to do. A label given a number of
// lines (lines($w)) holds their room from the start, and shows at most that many: a longer text
// (full($w), whatever its length) shows its head ending "...", the whole text in a tip under the
// pointer, so no text moves what lies below the label, the first time either.
constexpr const char* KEEP_ROOM_PROC = R"tcl(
proc ::ostrel::keep_room {w} {
    variable room
    variable least
    if {![info exists room($w)] || ![winfo exists $w]} return
    lassign $room($w) width held top bottom
    set req [winfo reqheight $w]
    if {[winfo width $w] != $width} {
        set width [winfo width $w]
        set held 0
    }
    if {[info exists least($w)] && $least($w) > $held} {set held $least($w)}
    if {$req > $held} {set held $req}
    set room($w) [list $width $held $top $bottom]
    set pad [list $top [expr {$bottom + $held - $req}]]
    set mgr [winfo manager $w]
    set now [dict get [$mgr info $w] -pady]
    if {[llength $now] == 1} {set now [list $now $now]}
    if {$now ne $pad} {$mgr configure $w -pady $pad}
}
proc ::ostrel::fit {w} {
    variable full
    variable lines
    variable least
    variable shown
    if {![info exists lines($w)] || ![info exists full($w)] || ![winfo exists $w]} return
    set text $full($w)
    $w configure -text [join [lrepeat $lines($w) X] \n]
    set most [winfo reqheight $w]
    set least($w) $most
    $w configure -text $text
    set shown($w) $text
    if {[winfo reqheight $w] <= $most} return
    set lo 0
    set hi [string length $text]
    while {$hi - $lo > 1} {
        set mid [expr {($lo + $hi) / 2}]
        $w configure -text "[string range $text 0 [expr {$mid - 1}]]..."
        if {[winfo reqheight $w] <= $most} {set lo $mid} else {set hi $mid}
    }
    set shown($w) "[string trimright [string range $text 0 [expr {$lo - 1}]]]..."
    $w configure -text $shown($w)
}
proc ::ostrel::took_text {w} {
    variable full
    variable lines
    if {[info exists lines($w)] && [winfo exists $w]} {
        set full($w) [$w cget -text]
        fit $w
    }
    keep_room $w
}
proc ::ostrel::refit {w} {
    variable full
    variable shown
    # A text set straight on the label (not through took_text) is its new whole text.
    if {[info exists shown($w)] && [winfo exists $w] && [$w cget -text] ne $shown($w)} {
        set full($w) [$w cget -text]
    }
    fit $w
    keep_room $w
}
proc ::ostrel::tip_show {w} {
    variable full
    tip_hide
    if {![info exists full($w)] || ![winfo exists $w] || $full($w) eq [$w cget -text]} return
    toplevel .ostrel_tip -background #ffffe0 -borderwidth 1 -relief solid
    wm overrideredirect .ostrel_tip 1
    label .ostrel_tip.text -text $full($w) -background #ffffe0 -foreground #000000 -justify left \
        -wraplength 480
    pack .ostrel_tip.text -padx 4 -pady 2
    wm geometry .ostrel_tip +[expr {[winfo pointerx $w] + 12}]+[expr {[winfo pointery $w] + 16}]
}
proc ::ostrel::tip_hide {} {
    if {[winfo exists .ostrel_tip]} {destroy .ostrel_tip}
}
)tcl";

}  // namespace

Session::Session() : shared_(std::make_shared<Shared>()) {
    static std::once_flag found;
    std::call_once(found, [] { Tcl_FindExecutable(nullptr); });
    interp_ = Tcl_CreateInterp();
    if (Tcl_Init(interp_) != TCL_OK) {
        const std::string text = result_text(interp_);
        Tcl_DeleteInterp(interp_);
        throw TclError("Tcl could not start: " + text);
    }
    if (Tk_Init(interp_) != TCL_OK) {
        const std::string text = result_text(interp_);
        Tcl_DeleteInterp(interp_);
        throw NoDisplay("The Tk window needs a display: " + text);
    }
    Tcl_Eval(interp_, "namespace eval ::ostrel {}");
    Tcl_Eval(interp_, KEEP_ROOM_PROC);
    // The theme's disabled text (#a3a3a3 on #d9d9d9, 1.79:1) is hard to read: a darker grey keeps
    // a disabled control's caption readable (4.95:1) and still apart from the enabled black.
    Tcl_Eval(interp_, "ttk::style map . -foreground {disabled #595959}");
    shared_->thread = Tcl_GetCurrentThread();
    shared_->session = this;
}

Session::~Session() {
    shared_->session = nullptr;
    if (exists(".")) {
        try {
            call({"destroy", "."});
        } catch (const TclError&) {
        }
    }
    Tcl_DeleteInterp(interp_);
}

std::string Session::call(std::initializer_list<Arg> args) { return call(Args(args)); }

std::string Session::call(const Args& args) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(args.size());
    for (const Arg& a : args) objv.push_back(a.obj());
    const int rc = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    std::string result = result_text(interp_);
    if (rc != TCL_OK) throw TclError(result);
    return result;
}

std::vector<std::string> Session::call_list(std::initializer_list<Arg> args) {
    call(args);
    Tcl_Obj* result = Tcl_GetObjResult(interp_);
    Tcl_IncrRefCount(result);
    int n = 0;
    Tcl_Obj** items = nullptr;
    std::vector<std::string> out;
    if (Tcl_ListObjGetElements(interp_, result, &n, &items) == TCL_OK)
        for (int i = 0; i < n; ++i) out.push_back(obj_text(items[i]));
    Tcl_DecrRefCount(result);
    return out;
}

std::string Session::command(std::function<void(const std::vector<std::string>&)> fn, std::string_view stem) {
    std::string name = "::ostrel::" + std::string(stem) + std::to_string(++next_id_);
    auto* data = new CommandData{this, std::move(fn)};
    Tcl_CreateObjCommand(interp_, name.c_str(), trampoline, data, delete_data);
    return name;
}

std::string Session::command(std::function<void()> fn, std::string_view stem) {
    return command([fn = std::move(fn)](const std::vector<std::string>&) { fn(); }, stem);
}

void Session::delete_command(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

void Session::set_var(const std::string& name, std::string_view value) {
    if (!Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, text_obj(value), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
        throw TclError(result_text(interp_));
}

std::string Session::get_var(const std::string& name) {
    Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    return v ? obj_text(v) : std::string();
}

std::string Session::trace_write(const std::string& name, std::function<void()> fn) {
    const std::string cmd = command(std::move(fn), "trace");
    call({"trace", "add", "variable", "::" + name, "write", cmd});
    return cmd;
}

void Session::trace_remove(const std::string& name, const std::string& command) {
    call({"trace", "remove", "variable", "::" + name, "write", command});
    delete_command(command);
}

std::string Session::after(int ms, std::function<void()> fn) {
    auto shared = shared_;
    auto name = std::make_shared<std::string>();
    auto id = std::make_shared<std::string>();
    *name = command(
        [this, shared, name, id, fn = std::move(fn)] {
            shared->timers.erase(*id);
            delete_command(*name);
            fn();
        },
        "after");
    *id = call({"after", ms, *name});
    shared_->timers[*id] = *name;
    return *id;
}

void Session::poll_until(int ms, std::function<bool()> step) {
    after(ms, [this, ms, step = std::move(step)] {
        if (!step()) poll_until(ms, step);
    });
}

void Session::after_cancel(const std::string& id) {
    auto it = shared_->timers.find(id);
    if (it == shared_->timers.end()) return;
    const std::string name = it->second;
    shared_->timers.erase(it);
    call({"after", "cancel", id});
    delete_command(name);
}

std::vector<std::string> Session::after_ids() { return call_list({"after", "info"}); }

std::function<void(std::function<void()>)> Session::post_fn(std::string path) {
    std::weak_ptr<Shared> weak = shared_;
    const Tcl_ThreadId thread = shared_->thread;
    return [weak, thread, path = std::move(path)](std::function<void()> fn) {
        if (weak.expired()) return;
        auto* ev = reinterpret_cast<PostEvent*>(ckalloc(sizeof(PostEvent)));
        ev->header.proc = [](Tcl_Event* e, int) -> int {
            std::unique_ptr<Posted> posted(reinterpret_cast<PostEvent*>(e)->posted);
            auto alive = std::static_pointer_cast<Shared>(posted->alive.lock());
            Session* s = alive ? alive->session.load() : nullptr;
            if (!s || !s->exists(posted->path)) return 1;
            s->guarded(posted->fn);
            return 1;
        };
        ev->header.nextPtr = nullptr;
        ev->posted = new Posted{weak, path, std::move(fn)};
        Tcl_ThreadQueueEvent(thread, &ev->header, TCL_QUEUE_TAIL);
        Tcl_ThreadAlert(thread);
    };
}

bool Session::exists(const std::string& path) {
    try {
        return call({"winfo", "exists", path}) == "1";
    } catch (const TclError&) {
        return false;  // "." is gone: Tk's commands refuse
    }
}

std::function<bool()> Session::liveness() const {
    return [shared = shared_] { return shared->session.load() != nullptr; };
}

void Session::wrap_text(const std::string& path, int first_px) {
    call({path, "configure", "-wraplength", first_px});
    // A fixed script: %W and %w are the label's own path and width, no outside text. A few pixels
    // stay free for the label's own padding.
    call({"bind", path, "<Configure>",
          "if {%w > 16 && [%W cget -wraplength] != %w - 8} {%W configure -wraplength [expr {%w - 8}]}"});
}

void Session::keep_room(const std::string& path, int lines) {
    std::vector<std::string> pad =
        call_list({"dict", "get", call({call({"winfo", "manager", path}), "info", path}), "-pady"});
    if (pad.empty()) pad = {"0"};
    call({"set", "::ostrel::room(" + path + ")", Arg::list({"-1", "0", pad.front(), pad.back()})});
    // Fixed scripts: %W is the label's own path.
    if (lines > 0) {
        call({"set", "::ostrel::lines(" + path + ")", lines});
        call({"bind", path, "<Enter>", "+::ostrel::tip_show %W"});
        call({"bind", path, "<Leave>", "+::ostrel::tip_hide"});
        keep_room_now(path);
    }
    call({"bind", path, "<Configure>", "+::ostrel::refit %W"});
}

void Session::keep_room_now(const std::string& path) { call({"::ostrel::took_text", path}); }

std::string Session::full_text(const std::string& path) {
    if (call({"info", "exists", "::ostrel::full(" + path + ")"}) == "1") return call({"set", "::ostrel::full(" + path + ")"});
    return call({path, "cget", "-text"});
}

std::string Session::child(const std::string& parent, std::string_view stem) {
    return (parent == "." ? std::string() : parent) + "." + std::string(stem) + std::to_string(++next_id_);
}

void Session::update() { call({"update"}); }

void Session::main_loop() { Tk_MainLoop(); }

void Session::guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        report_background(interp_, error_message(std::current_exception()));
    }
}

// --- message boxes ---------------------------------------------------------------------------------

namespace {

std::string first_answer(const Box& box) {
    if (!box.default_answer.empty()) return box.default_answer;
    if (box.type == "yesno" || box.type == "yesnocancel") return "yes";
    return "ok";
}

bool print_boxes() {
    const char* v = std::getenv("VELMORA_TK_PRINT_BOXES");
    return v && std::string_view(v) == "1";
}

void print_box(const Box& box) {
    std::fprintf(stderr, "%s\n%s\n", box.title.c_str(), box.message.c_str());
    std::fflush(stderr);
}

std::function<std::string(const Box&)> current_answerer() {
    std::lock_guard lock(answerer_mu);
    return box_answerer;
}

}  // namespace

void set_box_answerer(std::function<std::string(const Box&)> answerer) {
    std::lock_guard lock(answerer_mu);
    box_answerer = std::move(answerer);
}

std::string message_box(Session* session, const Box& box) {
    if (auto answer = current_answerer()) return answer(box);
    if (print_boxes() || !session) {
        print_box(box);
        return first_answer(box);
    }
    Args args{"tk_messageBox", "-title", box.title, "-message", box.message,
              "-icon",         box.icon, "-type",   box.type};
    if (!box.default_answer.empty()) {
        args.emplace_back("-default");
        args.emplace_back(box.default_answer);
    }
    if (!box.parent.empty() && session->exists(box.parent)) {
        args.emplace_back("-parent");
        args.emplace_back(box.parent);
    }
    return session->call(args);
}

void box_alone(const Box& box) {
    if (auto answer = current_answerer()) {
        answer(box);
        return;
    }
    if (print_boxes()) {
        print_box(box);
        return;
    }
    try {
        Session s;
        s.call({"wm", "withdraw", "."});
        message_box(&s, box);
    } catch (const std::exception&) {
        print_box(box);
    }
}

}  // namespace ostrel::tk
