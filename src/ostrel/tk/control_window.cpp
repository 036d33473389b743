/*
 * Builds the control window's Tk widgets, keeps them current from a repeating timer and runs the
 * window from process start to exit code. The constructor creates the widgets and arms the first
 * tick; each tick fetches a snapshot, lets _refresh rewrite the display from it and drains the log
 * queue. Snapshots are requested through the backend and collected on a later tick, so the Tk
 * thread does not wait for an answer. run_gui fixes the start-up order: instance lock, folder
 * check, Tk session, backend, window, descriptor handlers, and only then the backend's start and
 * the event loop.
 */
#include "ostrel/tk/control_window.hpp"

#include <tcl.h>

#include <exception>
#include <map>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/platform/close_signals.hpp"
#include "ostrel/platform/focus.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/tk/gift_settings.hpp"
#include "ostrel/tk/gui_log.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::tk {

namespace {

// Built on first use and then shared by the status labels, so they cannot drift apart in style.
const Arg& status_font() {
    static const Arg font = Arg::list({"Segoe UI", 10, "bold"});
    return font;
}

// Walks one key per step and gives an empty string when a step is missing, its parent is not an
// object, or the value found is not a string. With {"tiktok", "username"}, a numeric username
// reads as empty, just like an absent one, and nothing throws.
std::string text_at(const Json& cfg, std::initializer_list<const char*> path) {
    const Json* at = &cfg;
    for (const char* key : path) {
        if (!at->is_object() || !at->contains(key)) return {};
        at = &(*at)[key];
    }
    return at->is_string() ? at->get<std::string>() : std::string();
}

}  // namespace

// Covers both the TikTok states (upper case) and the Minecraft dot's own words (lower case); the
// lookup is case-sensitive. A word not in the table gets the same grey as DISCONNECTED.
std::string color_of(std::string_view state) {
    static const std::map<std::string_view, std::string_view> COLORS{
        {"DISCONNECTED", "#9e9e9e"}, {"CONNECTING", "#f0a500"}, {"RECONNECTING", "#f0a500"},
        {"CONNECTED", "#2e9d3a"},    {"ready", "#2e9d3a"},      {"starting", "#f0a500"},
        {"offline", "#d33a2c"}};
    auto it = COLORS.find(state);
    return std::string(it == COLORS.end() ? "#9e9e9e" : it->second);
}

MainWindow::MainWindow(Session& session, Backend& backend, Options options)
    : tk(session), b(backend), cfg(backend.config()), options_(std::move(options)) {
    // This window has no setup guide: the engine's texts about a missing piece say what to do
    // from here (the bridge starts after the window is made).
    setup_advice::set_front(setup_advice::Front::tk);
    // Defaults fill only the hooks the caller left empty. They capture this window's address, so
    // the window must not be moved or copied while they can be called.
    if (!options_.request_snapshot)
        options_.request_snapshot = [this] { return b.call(ops::engine::snapshot()); };
    if (!options_.engine_ready) options_.engine_ready = [this] { return b.has_controller(); };
    // The sink is registered before the widgets are built, so messages logged from here on wait in
    // the queue for the first drain. The destructor takes it out again.
    logq = std::make_shared<QueueLogHandler>();
    log::add_sink(logq);
    tk.call({"wm", "title", root, std::string(TITLE) + (b.simulate() ? "  [SIMULATION]" : "")});
    tk.call({"wm", "minsize", root, 640, 520});
    // Taking over WM_DELETE_WINDOW replaces Tk's default of destroying the window at once;
    // on_close now decides what the close button does.
    tk.call({"wm", "protocol", root, "WM_DELETE_WINDOW", tk.command([this] { on_close(); }, "close")});
    closing = false;
    resetting = false;
    reset_status.set("");
    _build();
    // The first tick comes POLL_MS later and needs a running event loop, so until then the window
    // shows the texts set in _build.
    _poll_id = tk.after(POLL_MS, [this] { poll(); });
}

MainWindow::~MainWindow() {
    log::remove_sink(logq);
    if (!_poll_id.empty()) {
        try {
            // A Tcl error is swallowed here because an exception leaving a destructor would end
            // the process.
            tk.after_cancel(_poll_id);
        } catch (const TclError&) {
        }
    }
}

// Widget options set after building go through here so that a text change is followed by
// keep_room_now. Captions of buttons that _build gave no keep_room, such as the pause button's,
// take this path as well.
void MainWindow::configure(const std::string& path, std::string_view option, const Arg& value) {
    tk.call({path, "configure", option, value});
    if (option == "-text") tk.keep_room_now(path);
}

void MainWindow::set_state(const std::string& path, bool enabled) {
    configure(path, "-state", enabled ? "normal" : "disabled");
}

// Hands back its second argument unchanged and shows the box only when it is false, so a caller
// can explain and leave in one statement, as sim_here does.
bool MainWindow::engine_here(const char* title, bool here) {
    if (!here) message_box(&tk, Box{root, title, engine_absent_text(b), "info"});
    return here;
}

std::string MainWindow::label_text(const std::string& path) { return tk.call({path, "cget", "-text"}); }

// The circle carries the tag "dot", which lets _set_dot recolour it without storing an item id. It
// spans 2 to 14 in a 16 pixel canvas, leaving a 2 pixel margin so the edge is not clipped.
std::string MainWindow::_dot(const std::string& parent) {
    const std::string c = tk.child(parent, "dot");
    tk.call({"canvas", c, "-width", 16, "-height", 16, "-highlightthickness", 0});
    tk.call({c, "create", "oval", 2, 2, 14, 14, "-fill", color_of("DISCONNECTED"), "-outline", "", "-tags",
             "dot"});
    return c;
}

void MainWindow::_set_dot(const std::string& canvas, const std::string& color) {
    tk.call({canvas, "itemconfigure", "dot", "-fill", color});
}

void MainWindow::_build() {
    // The pointer type admits only handlers without parameters or result; a handler of any other
    // shape needs its own lambda at its button.
    auto cmd = [this](void (MainWindow::*fn)(), std::string_view stem) {
        return tk.command([this, fn] { (this->*fn)(); }, stem);
    };
    const std::string outer = tk.child(".", "outer");
    tk.call({"ttk::frame", outer, "-padding", 8});
    tk.call({"pack", outer, "-fill", "both", "-expand", 1});
    auto section = [&](const std::string& path) {
        tk.call({"pack", path, "-fill", "x", "-padx", 8, "-pady", 4});
    };

    // TikTok
    const std::string tt = tk.child(outer, "tiktok");
    tk.call({"ttk::labelframe", tt, "-text", "TikTok"});
    section(tt);
    const std::string user_label = tk.child(tt, "user");
    tk.call({"ttk::label", user_label, "-text", "Username  @"});
    tk.call({"grid", user_label, "-row", 0, "-column", 0, "-sticky", "w", "-padx", 6, "-pady", 4});
    username = "::ostrel_username";
    const std::string name = text_at(*cfg, {"tiktok", "username"});
    // The configuration's placeholder name is shown as an empty field, while saved_username_ keeps
    // the configured text as it stands, placeholder included.
    tk.set_var(username, name == "YOUR_TIKTOK_USERNAME" ? std::string() : name);
    saved_username_ = name;
    user_entry = tk.child(tt, "entry");
    tk.call({"ttk::entry", user_entry, "-width", 28, "-textvariable", username});
    tk.call({"grid", user_entry, "-row", 0, "-column", 1, "-sticky", "w", "-pady", 4});
    save_btn = tk.child(tt, "save");
    tk.call(
        {"ttk::button", save_btn, "-text", "Save", "-command", tk.command([this] { on_save(); }, "save")});
    tk.call({"grid", save_btn, "-row", 0, "-column", 2, "-padx", 6});
    connect_btn = tk.child(tt, "connect");
    tk.call({"ttk::button", connect_btn, "-text", "Connect to TikTok", "-command",
             cmd(&MainWindow::on_connect, "connect")});
    tk.call({"grid", connect_btn, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-padx", 6,
             "-pady", 4});
    disconnect_btn = tk.child(tt, "disconnect");
    tk.call({"ttk::button", disconnect_btn, "-text", "Disconnect", "-command",
             cmd(&MainWindow::on_disconnect, "disconnect")});
    tk.call({"grid", disconnect_btn, "-row", 1, "-column", 2, "-padx", 6, "-pady", 4});
    set_state(disconnect_btn, false);  // nothing to end until a connection is made
    tt_dot = _dot(tt);
    tk.call({"grid", tt_dot, "-row", 2, "-column", 0, "-sticky", "e"});
    tt_label = tk.child(tt, "status");
    tk.call({"ttk::label", tt_label, "-text", "TikTok: Disconnected", "-font", status_font()});
    tk.call({"grid", tt_label, "-row", 2, "-column", 1, "-columnspan", 3, "-sticky", "ew", "-pady", 4});
    // Column 3 alone takes spare width. The status label spans columns 1 to 3 and so grows with
    // the window, while the entry and buttons keep their size.
    tk.call({"grid", "columnconfigure", tt, 3, "-weight", 1});

    // Minecraft
    const std::string mc = tk.child(outer, "minecraft");
    tk.call({"ttk::labelframe", mc, "-text", "Minecraft"});
    section(mc);
    mc_dot = _dot(mc);
    tk.call({"grid", mc_dot, "-row", 0, "-column", 0, "-padx", 6, "-pady", 4});
    mc_label = tk.child(mc, "status");
    tk.call({"ttk::label", mc_label, "-text", "Minecraft: checking...", "-font", status_font()});
    tk.call({"grid", mc_label, "-row", 0, "-column", 1, "-sticky", "ew"});
    server_btn = tk.child(mc, "server");
    tk.call({"ttk::button", server_btn, "-text", "Start server", "-command",
             cmd(&MainWindow::on_start_server, "server")});
    tk.call({"grid", server_btn, "-row", 0, "-column", 2, "-padx", 6});
    world_btn = tk.child(mc, "world");
    tk.call({"ttk::button", world_btn, "-text", "New World...", "-command",
             tk.command([this] { on_new_world(); }, "world")});
    tk.call({"grid", world_btn, "-row", 0, "-column", 3, "-padx", 6});
    tk.call({"grid", "columnconfigure", mc, 1, "-weight", 1});

    // Worlds
    const std::string worlds = tk.child(outer, "worlds");
    tk.call({"ttk::labelframe", worlds, "-text",
             "Worlds (Next World = instant fresh world, you stay connected)"});
    section(worlds);
    next_btn = tk.child(worlds, "next");
    tk.call({"ttk::button", next_btn, "-text", "Next World", "-width", 16, "-command",
             cmd(&MainWindow::on_next_world, "next")});
    tk.call(
        {"grid", next_btn, "-row", 0, "-column", 0, "-rowspan", 2, "-sticky", "ns", "-padx", 6, "-pady", 4});
    pool_label = tk.child(worlds, "pool");
    tk.call({"ttk::label", pool_label, "-text", "World pool: starting...", "-font", status_font()});
    tk.call({"grid", pool_label, "-row", 0, "-column", 1, "-sticky", "ew"});
    pool_detail = tk.child(worlds, "detail");
    tk.call({"ttk::label", pool_detail, "-text", "", "-foreground", "#555555"});
    tk.call({"grid", pool_detail, "-row", 1, "-column", 1, "-sticky", "ew"});
    tk.call({"grid", "columnconfigure", worlds, 1, "-weight", 1});

    // The controls row
    const std::string row = tk.child(outer, "controls");
    tk.call({"ttk::frame", row});
    section(row);
    pause_btn = tk.child(row, "pause");
    tk.call({"ttk::button", pause_btn, "-text", "Pause spawning and gifts", "-width", 26, "-command",
             cmd(&MainWindow::on_pause, "pause")});
    tk.call({"pack", pause_btn, "-side", "left"});
    clear_btn = tk.child(row, "clear");
    tk.call({"ttk::button", clear_btn, "-text", "Remove viewer mobs", "-command",
             cmd(&MainWindow::on_clear, "clear")});
    tk.call({"pack", clear_btn, "-side", "left", "-padx", 8});
    gifts_btn = tk.child(row, "gifts");
    tk.call({"ttk::button", gifts_btn, "-text", "Gift Settings", "-command",
             tk.command([this] { on_gift_settings(); }, "gifts")});
    tk.call({"pack", gifts_btn, "-side", "left"});
    stats = tk.child(row, "stats");
    // At least the width of the everyday counters, so only a long reason wraps.
    tk.call({"ttk::label", stats, "-text", "", "-width", -50});
    tk.call({"pack", stats, "-side", "left", "-padx", 8, "-fill", "x", "-expand", 1});
    // The status texts wrap within the width the rest of the window asks for: a long error or
    // reason adds lines instead of widening the window.
    // They hold the room of two lines (the pool's detail four, for a whole "taken" text) from the start and show no more,
    // the whole text in a tip: a status of any length (a New World's progress, a folder, a player's
    // name) moves nothing below it, the Simulated TikTok panel included.
    for (const std::string& l : {tt_label, mc_label, pool_label, stats}) {
        tk.wrap_text(l);
        tk.keep_room(l, 2);
    }
    tk.wrap_text(pool_detail);
    tk.keep_room(pool_detail, 4);

    // Without simulation sim_live_btn and sim_gift_box stay empty strings, which _refresh and
    // _sim_gifts test before touching them. The panel is packed before the activity pane, so it
    // sits above it and gets its space first in a short window.
    if (b.simulate()) _build_sim(outer);

    // Activity: a scrolled, read-only text pane.
    const std::string act = tk.child(outer, "activity");
    tk.call({"ttk::labelframe", act, "-text", "Activity"});
    tk.call({"pack", act, "-fill", "both", "-expand", 1, "-padx", 8, "-pady", 4});
    const std::string scrolled = tk.child(act, "scrolled");
    tk.call({"frame", scrolled});
    tk.call({"pack", scrolled, "-fill", "both", "-expand", 1});
    log = tk.child(scrolled, "text");
    const std::string bar = tk.child(scrolled, "bar");
    // The text widget does not exist yet, but its path is already known and Tk runs this command
    // only when the bar is moved.
    tk.call({"scrollbar", bar, "-command", Arg::list({log, "yview"})});
    // A disabled Tk text ignores inserts from code as well as typing, so whatever writes to it
    // must switch it to normal first and back afterwards.
    tk.call({"text", log, "-height", 14, "-state", "disabled", "-font", Arg::list({"Consolas", 9}), "-wrap",
             "word", "-yscrollcommand", Arg::list({bar, "set"})});
    // The bar is packed before the text: the packer serves widgets in order, so in a narrow window
    // the text shrinks and the bar stays visible.
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"pack", log, "-side", "left", "-fill", "both", "-expand", 1});
    tk.call({log, "tag", "configure", "err", "-foreground", "#c62828"});
    tk.call({log, "tag", "configure", "warn", "-foreground", "#a86b00"});
    tk.call({log, "tag", "configure", "good", "-foreground", "#1b7a2b"});
}

// Tk's timer fires once, so each tick has to arm the next. An exception is therefore held until
// that is done; thrown straight away, it would stop the display for good.
void MainWindow::poll() {
    if (closing) return;
    std::exception_ptr failed;
    try {
        _refresh();
        _drain_log();
    } catch (...) {
        failed = std::current_exception();
    }
    // The flag is read a second time because a close may have begun during this tick, and then no
    // new timer may be left behind.
    if (!closing) _poll_id = tk.after(POLL_MS, [this] { poll(); });
    // Reported after the next tick is armed: the trampoline hands it to Tk's error report.
    if (failed) std::rethrow_exception(failed);
}

// Keeps at most one request under way. Tick 1 asks; if tick 2 finds the answer ready, it takes it
// and asks for the next in the same call; if not, it leaves the request alone. A failed answer
// leaves snap_ at the last good state and sets snap_error_, which only a later successful answer
// clears.
void MainWindow::take_snapshot() {
    if (pending_ && pending_->ready()) {
        try {
            snap_ = pending_->take();
            snap_error_.clear();
        } catch (...) {
            // Every tick asks again: the same reason is logged once, not three times a second.
            const std::string why = error_text(std::current_exception());
            if (why != snap_error_) gui_log().error("The window cannot show the app's state: %s", why);
            snap_error_ = why;
        }
        // Dropped after success and failure alike, since an answer is taken once and the next
        // request needs the slot free.
        pending_.reset();
    }
    if (pending_) return;
    if (options_.engine_ready()) {
        ++snapshot_requests_;
        pending_ = options_.request_snapshot();
    } else {
        // Before the engine is ready the snapshot is made right here instead of being requested,
        // so _refresh already has a state to read during start-up.
        snap_ = std::make_shared<const Json>(snapshot_short(b));
    }
}

void MainWindow::bring_forward() {
    gui_log().debug("Focus request from a second start");
    // A minimised window has to be restored before raising it shows anything; -force takes the
    // focus even when another application holds it.
    tk.call({"wm", "deiconify", root});
    tk.call({"raise", root});
    tk.call({"focus", "-force", root});
}

// ---------------------------------------------------------------------------------------------

int hold_instance_lock(const std::filesystem::path& cfg_path) {
    // Messages go through box_alone because run_gui takes the lock before a Tk session or window
    // exists to own a box.
    return platform::hold_instance_lock(cfg_path, [](const std::string& text, bool error) {
        box_alone(Box{"", std::string(TITLE), text, error ? "error" : "info"});
    });
}

// Returns the lock's own non-zero code when the start is refused, 2 when the state folder cannot
// be written, 0 after a regular close and 1 when the event loop ends without one. The started hook
// runs once, after the backend's start and before the event loop.
int run_gui(const Json& cfg, bool simulate, bool start_server,
            const std::function<void(MainWindow&)>& started) {
    const std::filesystem::path cfg_path = text_at(cfg, {"_path"});
    if (const int refused = hold_instance_lock(cfg_path)) return refused;
    // As the console: a state folder that cannot be written refuses the start, before the first
    // save of the gift queue (at the latest, the closing one) would fail.
    try {
        modes::require_writable(ROOT() / "state", {"pending_jobs.json"}, "the gift queue");
    } catch (const UserError& e) {
        gui_log().error("%s", std::string(e.what()));
        box_alone(Box{"", std::string(TITLE), e.what(), "error"});
        return 2;
    }
    Session tk;
    BackendOptions bo;
    bo.simulate = simulate;
    bo.start_server = start_server;
    // The bridge and the window live until the process ends (the controller thread is detached).
    auto* backend = kept_for_life(new Backend(cfg, bo));
    // Needs the live session, since the constructor issues Tk commands at once, and the backend,
    // whose configuration fills the username field.
    auto* win = kept_for_life(new MainWindow(tk, *backend));

    // The focus request of a second start, served on the Tk thread.
    struct Handler {
        // Each handler sits on the heap because Tcl keeps its bare address; moving the owning
        // pointer into the map leaves that address valid.
        std::function<void()> fn;
    };
    // Shared by the watch and unwatch callbacks. std::function must be copyable, and a map of
    // unique pointers is not, so both hold a shared pointer to it.
    auto handlers = std::make_shared<std::map<int, std::unique_ptr<Handler>>>();
    platform::FocusServer::Watcher watcher;
    watcher.watch = [handlers, &tk](int fd, std::function<void()> on_readable) {
        auto h = std::make_unique<Handler>(Handler{[&tk, fn = std::move(on_readable)] { tk.guarded(fn); }});
        Tcl_CreateFileHandler(
            fd, TCL_READABLE,
            [](ClientData cd, int) {
                // The callback may unwatch its own descriptor. Preserve makes the
                // Tcl_EventuallyFree in unwatch wait, and Release then performs the delete;
                // without the pair the handler would be freed while its function still runs.
                Tcl_Preserve(cd);
                static_cast<Handler*>(cd)->fn();
                Tcl_Release(cd);
            },
            h.get());
        (*handlers)[fd] = std::move(h);
    };
    watcher.unwatch = [handlers](int fd) {
        Tcl_DeleteFileHandler(fd);
        // The handler may be the one running: freed once the event is done.
        auto it = handlers->find(fd);
        // Unwatching a descriptor that is not in the map does nothing more.
        if (it == handlers->end()) return;
        // Ownership is released to Tcl before the map entry is erased; otherwise the erase would
        // delete the handler at once, and Tcl would delete it again.
        Tcl_EventuallyFree(it->second.release(), [](char* p) { delete reinterpret_cast<Handler*>(p); });
        handlers->erase(it);
    };
    auto focus = std::make_unique<platform::FocusServer>(std::move(watcher), [win] { win->bring_forward(); });
    focus->listen(cfg_path);

    // SIGTERM and SIGINT close the window as its close button does, without the question.
    struct CloseRequest {
        MainWindow* win;
    };
    // Lives on this function's stack while Tcl holds its address, so the file handler must be
    // removed before run_gui returns.
    CloseRequest close_request{win};
    const int close_fd = platform::close_signal_fd();
    // A negative descriptor means there is nothing to watch, and the matching removal after the
    // loop makes the same test.
    if (close_fd >= 0)
        Tcl_CreateFileHandler(
            close_fd, TCL_READABLE,
            [](ClientData cd, int) {
                // Drained even when the request is then ignored: a descriptor left readable would
                // make Tcl call this handler again and again.
                platform::drain_close_signals();
                auto* r = static_cast<CloseRequest*>(cd);
                // A second signal while the close runs (it handles events while it waits) is spent.
                if (!r->win->closing) r->win->tk.guarded([r] { r->win->on_close_request(); });
            },
            &close_request);

    // Started only after the window exists, so its log sink already catches start-up messages and
    // the advice texts are set for this window.
    backend->start();
    if (started) started(*win);
    tk.main_loop();
    if (close_fd >= 0) Tcl_DeleteFileHandler(close_fd);
    focus.reset();  // its descriptors leave Tk's event loop with the window
    // The loop can also end without closing being set; that counts as a failure, so a calling
    // script can tell it from a normal close.
    return win->closing ? 0 : 1;
}

}  // namespace ostrel::tk
