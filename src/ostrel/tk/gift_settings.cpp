/*
 * Runs a Tk window that lists gift-to-action rows and lets the user add, edit, remove, test and
 * save them. Changes go first to `rows` in memory with `st.dirty` set; only `on_save` writes the
 * config and then hands the new sections to the callback. The list is never patched in place:
 * after a change `refresh_list` rebuilds its widgets, commands and row indices from `rows`. A test
 * passes through `start_test`, a countdown in `tick` and a short cool-down, which share
 * `st.pending` and `st.cooldown`. Timers, Tcl commands and a variable trace call back into this
 * object, so `release` has to undo them when the window goes.
 */
#include "ostrel/tk/gift_settings.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "ostrel/config/config.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::tk {

namespace {

// Strings come back without JSON quotes, so an ID stored as 12 and one stored as "12" give the
// same text and can be compared. Other values fall to dump(): 1.5 gives "1.5" and null gives
// "null".
std::string number_text(const Json& v) {
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

}  // namespace

GiftSettingsWindow::GiftSettingsWindow(Session& session, std::string parent, Json config, OnSaved saved,
                                       std::filesystem::path state,
                                       std::shared_ptr<gift_catalog::Catalog> cat, RefreshFn refresh,
                                       std::shared_ptr<GiftTestRunner> test_runner)
    : tk(session),
      cfg(std::move(config)),
      on_saved(std::move(saved)),
      state_dir(std::move(state)),
      catalog(std::move(cat)),
      refresh_fn(std::move(refresh)),
      tester(std::move(test_runner)) {
    // Runs last because the widgets and loaded rows depend on the members set above, such as
    // `cfg`, `state_dir` and `catalog`.
    build(parent);
}

// Destroying the window fires its <Destroy> binding, which calls `release` while the object still
// exists. The direct call at the end then returns at once, and does the work itself when there was
// no window left to destroy.
GiftSettingsWindow::~GiftSettingsWindow() {
    if (!released_ && tk_alive_ && tk_alive_()) {
        // The window goes with its object; its <Destroy> binding releases the rest.
        try {
            if (exists()) tk.call({"destroy", win});
        } catch (const TclError&) {
        }
    }
    release();
}

void GiftSettingsWindow::release() {
    if (released_) return;
    // Set before any clean-up, so a second call from the destructor or the <Destroy> binding finds
    // nothing to do.
    released_ = true;
    // Stands before the liveness check so that the loader is shut down even when the interpreter
    // is already gone.
    if (icons) icons->shutdown();
    if (!tk_alive_ || !tk_alive_()) return;  // the interpreter went first, with all of it
    try {
        // These timers capture `this`; one left running would fire into a destroyed object.
        for (std::string* id : {&_poll, &cooldown_after_})
            if (!id->empty()) tk.after_cancel(*id);
        _poll.clear();
        cooldown_after_.clear();
        if (st.pending && !st.pending->after.empty()) tk.after_cancel(st.pending->after);
        st.pending.reset();
        // The traced variable is a global of the interpreter and outlives the window, so a later
        // write to it would still call `on_gift_typed`.
        if (!gift_trace_.empty()) tk.trace_remove(gift_var, gift_trace_);
        gift_trace_.clear();
        // Must come before the commands are deleted: the application-wide wheel bindings would
        // otherwise name a command that no longer exists, and each turn of the wheel would raise a
        // Tcl error.
        unbind_wheel();
        for (const std::string& c : commands_) tk.delete_command(c);
        commands_.clear();
        // A Tk image is not a child of the window and does not go with it, so it is deleted by
        // name.
        if (!blank.empty()) tk.call({"image", "delete", blank});
        blank.clear();
    } catch (const TclError&) {
        // Tk is going down with everything in it.
    }
}

void GiftSettingsWindow::unbind_wheel() {
    // The application-wide wheel scripts of this window go with it.
    try {
        // Tk keeps scripts added with "+" as further lines of one script. Lines that name this
        // window's wheel command are dropped and the rest is written back, so with lines A and B,
        // where B is ours, A remains. If nothing remains, the empty script removes the binding.
        for (const char* ev : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
            std::string script = tk.call({"bind", "all", ev});
            std::string kept;
            for (const std::string& line : split_lines(script))
                if (line.find(wheel_cmd_) == std::string::npos) kept += (kept.empty() ? "" : "\n") + line;
            tk.call({"bind", "all", ev, kept});
        }
    } catch (const TclError&) {
        // Tk is gone with its bindings.
    }
}

void GiftSettingsWindow::build(const std::string& parent) {
    // Registers a Tcl command and notes its name in `commands_`. A command made without that note
    // would outlive the window, with a captured `this` in it.
    auto cmd = [this](std::function<void()> fn, const char* stem) {
        std::string name = tk.command(std::move(fn), stem);
        commands_.push_back(name);
        return name;
    };
    tk_alive_ = tk.liveness();
    // A caller may pass no catalog; one is then made over the state directory. The icon loader
    // below gets the same object, so this has to come first.
    if (!catalog) catalog = std::make_shared<gift_catalog::Catalog>(state_dir);
    icons = std::make_shared<IconLoader>(tk, catalog);
    win = tk.child(parent, "giftsettings");
    tk.call({"toplevel", win});
    tk.call({"wm", "title", win, "Gift Settings"});
    tk.call({"wm", "transient", win, parent});
    tk.call({"wm", "minsize", win, 800, 600});
    rows = gift_settings::load_rows(cfg);
    prefs = gift_settings::load_prefs(state_dir);
    choices = gift_settings::action_choices(cfg);
    st = State{};

    const std::string f = win + ".f";
    tk.call({"ttk::frame", f, "-padding", 8});
    tk.call({"pack", f, "-fill", "both", "-expand", 1});

    // "Your gifts": a canvas scrolling the frame `inner`.
    const std::string box = f + ".gifts";
    tk.call({"ttk::labelframe", box, "-text", "Your gifts"});
    tk.call({"pack", box, "-fill", "both", "-expand", 1});
    canvas = box + ".canvas";
    const std::string bar = box + ".bar";
    // The command is passed as a Tcl list because Tk appends the scroll arguments to it, as in
    // "<canvas> yview moveto 0.5". The canvas reports back to the bar in the same way.
    tk.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", Arg::list({canvas, "yview"})});
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"canvas", canvas, "-highlightthickness", 0, "-height", 240, "-yscrollcommand",
             Arg::list({bar, "set"})});
    tk.call({"pack", canvas, "-side", "left", "-fill", "both", "-expand", 1});
    inner = canvas + ".inner";
    tk.call({"ttk::frame", inner});
    tk.call({canvas, "create", "window", 0, 0, "-window", inner, "-anchor", "nw"});
    // Fires when the frame changes size, that is, after rows are added or removed. Without it the
    // scroll region would keep its old extent and new rows could lie out of reach.
    tk.call({"bind", inner, "<Configure>",
             cmd(
                 [this] {
                     tk.call({canvas, "configure", "-scrollregion", tk.call({canvas, "bbox", "all"})});
                 },
                 "gsconf")});
    blank = tk.call({"image", "create", "photo", "-width", IconLoader::SIZE, "-height", IconLoader::SIZE});

    // The form.
    const std::string form = f + ".form";
    tk.call({"ttk::labelframe", form, "-text", "Add or change a gift"});
    tk.call({"pack", form, "-fill", "x", "-pady", 6});
    gift_var = "::ostrel_gs_gift";
    act_var = "::ostrel_gs_act";
    qty_var = "::ostrel_gs_qty";
    delay_var = "::ostrel_gs_delay";
    // These globals can still hold text from an earlier window. They are cleared before the trace
    // on the gift field is set, so this does not run `on_gift_typed` on a half-built form.
    for (const std::string& v : {gift_var, act_var, qty_var}) tk.set_var(v, "");
    auto label = [&](const std::string& path, const char* text, int row) {
        tk.call({"ttk::label", path, "-text", text});
        tk.call({"grid", path, "-row", row, "-column", 0, "-sticky", "w", "-padx", 6, "-pady", 3});
    };
    label(form + ".giftl", "Gift name or ID", 0);
    tk.call({"ttk::entry", form + ".gift", "-width", 28, "-textvariable", gift_var});
    tk.call({"grid", form + ".gift", "-row", 0, "-column", 1, "-sticky", "w", "-pady", 3});
    browse_btn = form + ".browse";
    tk.call({"ttk::button", browse_btn, "-text", "Browse TikTok gifts...", "-command",
             cmd([this] { browse(); }, "gsbrowse")});
    tk.call({"grid", browse_btn, "-row", 0, "-column", 2, "-sticky", "w", "-padx", 6});
    gift_info = form + ".info";
    tk.call({"ttk::label", gift_info, "-text", "", "-foreground", "#555555"});
    tk.call({"grid", gift_info, "-row", 1, "-column", 1, "-columnspan", 4, "-sticky", "ew"});
    tk.call({"grid", "columnconfigure", form, 4, "-weight", 1});  // the hint's room to wrap in
    label(form + ".actl", "Action", 2);
    std::vector<std::string> labels;
    // The box shows labels, not action names; `action_of` maps the chosen label back and takes the
    // first match, so labels have to be unique among the choices.
    for (const std::string& a : choices) labels.push_back(gift_settings::label(a));
    act_box = form + ".act";
    tk.call({"ttk::combobox", act_box, "-state", "readonly", "-width", 26, "-textvariable", act_var,
             "-values", Arg::list(labels)});
    tk.call({"grid", act_box, "-row", 2, "-column", 1, "-sticky", "w", "-pady", 3});
    add_btn = form + ".add";
    tk.call(
        {"ttk::button", add_btn, "-text", "Add / Update", "-command", cmd([this] { on_add(); }, "gsadd")});
    tk.call({"grid", add_btn, "-row", 2, "-column", 2, "-sticky", "w", "-padx", 6});
    new_btn = form + ".new";
    tk.call({"ttk::button", new_btn, "-text", "New", "-command", cmd([this] { clear_form(); }, "gsnew")});
    tk.call({"grid", new_btn, "-row", 2, "-column", 3, "-sticky", "w", "-padx", 2});
    label(form + ".qtyl", "Quantity", 3);
    qty_box = form + ".qty";
    // The limits bind only the arrows of the spinbox. Typed text can be anything, which is why
    // `on_add` parses it again.
    tk.call({"ttk::spinbox", qty_box, "-from", 1, "-to", static_cast<int>(gift_settings::MAX_QTY), "-width",
             8, "-textvariable", qty_var});
    tk.call({"grid", qty_box, "-row", 3, "-column", 1, "-sticky", "w", "-pady", 3});
    qty_hint = form + ".hint";
    tk.call({"ttk::label", qty_hint, "-text", ""});
    tk.call({"grid", qty_hint, "-row", 3, "-column", 2, "-sticky", "w", "-padx", 6});

    // The test box.
    const std::string test = f + ".test";
    tk.call({"ttk::labelframe", test, "-text",
             "Test buttons (no TikTok needed; uses your running Minecraft server)"});
    tk.call({"pack", test, "-fill", "x", "-pady", Arg::list({0, 6})});
    tk.call({"ttk::label", test + ".l", "-text", "Run test"});
    tk.call({"pack", test + ".l", "-side", "left", "-padx", 6, "-pady", 4});
    std::vector<std::string> delays;
    for (const auto& d : gift_settings::DELAYS) delays.emplace_back(d.label);
    tk.call({"ttk::combobox", test + ".delay", "-state", "readonly", "-width", 18, "-textvariable", delay_var,
             "-values", Arg::list(delays)});
    tk.call({"pack", test + ".delay", "-side", "left"});
    cancel_btn = test + ".cancel";
    tk.call({"ttk::button", cancel_btn, "-text", "Cancel test", "-state", "disabled", "-command",
             cmd([this] { cancel_test(); }, "gscancel")});
    tk.call({"pack", cancel_btn, "-side", "left", "-padx", 6});
    test_status = test + ".status";
    tk.call({"ttk::label", test_status, "-text", "", "-font", Arg::list({"Segoe UI", 10, "bold"})});
    tk.call({"pack", test_status, "-side", "left", "-padx", 6, "-fill", "x", "-expand", 1});

    // The bottom row.
    const std::string bottom = f + ".bottom";
    tk.call({"ttk::frame", bottom});
    tk.call({"pack", bottom, "-fill", "x"});
    status = bottom + ".status";
    tk.call({"ttk::label", status, "-text", ""});
    tk.call({"pack", status, "-side", "left", "-fill", "x", "-expand", 1});
    close_btn = bottom + ".close";
    // Packed to the right before Save, so Close takes the outer edge and Save stands to its left.
    tk.call({"ttk::button", close_btn, "-text", "Close", "-command", cmd([this] { on_close(); }, "gsclose")});
    tk.call({"pack", close_btn, "-side", "right"});
    save_btn = bottom + ".save";
    tk.call({"ttk::button", save_btn, "-text", "Save", "-command", cmd([this] { on_save(); }, "gssave")});
    tk.call({"pack", save_btn, "-side", "right", "-padx", 6});
    // Long hints and outcomes wrap inside the window instead of running past its edge.
    for (const std::string& l : {gift_info, test_status, status}) tk.wrap_text(l, 300);

    // The wheel, for the whole application: only over the list does it scroll it (X11 reports
    // notches as buttons 4 and 5).
    wheel_cmd_ = tk.command(
        [this](const std::vector<std::string>& args) {
            // The first argument is the path of the widget under the pointer. Row widgets are
            // children of the canvas, so their paths begin with its path; a wheel turn over
            // anything else is ignored.
            if (args.size() < 2 || args[0].rfind(canvas, 0) != 0) return;
            long delta = 0;
            std::from_chars(args[1].data(), args[1].data() + args[1].size(), delta);
            // Tk counts a turn away from the user as positive, while a negative unit scrolls up,
            // hence the sign. A delta of 120 gives -1, -240 gives 2, and 60 gives 0 and no
            // scrolling. Text that is not a number leaves delta at 0.
            const int units = static_cast<int>(-delta / 120);  // toward zero
            if (units != 0) tk.call({canvas, "yview", "scroll", units, "units"});
        },
        "gswheel");
    commands_.push_back(wheel_cmd_);
    // The leading "+" adds to what is already bound for the application instead of replacing it.
    // The button events carry no delta, so the two lines below pass a fixed notch of 120 or -120.
    tk.call({"bind", "all", "<MouseWheel>", "+" + wheel_cmd_ + " %W %D"});
    tk.call({"bind", "all", "<Button-4>", "+" + wheel_cmd_ + " %W 120"});
    tk.call({"bind", "all", "<Button-5>", "+" + wheel_cmd_ + " %W -120"});

    // The first delay: the saved one when it is a choice, else "After 5 s".
    long long saved = 5;
    // A missing or null setting keeps the 5 above. A value of another type, such as "10" in
    // quotes, becomes -1 instead, to stand for no choice. The label is then looked up by its
    // seconds, and the text of `first` stays when none matches.
    if (prefs.is_object() && prefs.contains("test_delay_s") && prefs["test_delay_s"].is_number_integer())
        saved = prefs["test_delay_s"].get<long long>();
    else if (prefs.is_object() && prefs.contains("test_delay_s") && !prefs["test_delay_s"].is_null())
        saved = -1;
    std::string first = "After 5 s";
    for (const auto& d : gift_settings::DELAYS)
        if (d.seconds == saved) {
            first = d.label;
            break;
        }
    tk.set_var(delay_var, first);

    // Wiring.
    tk.call({"bind", act_box, "<<ComboboxSelected>>", cmd([this] { on_action(); }, "gsaction")});
    // The trace runs on writes made by this class as well as on typing. `edit` and
    // `picked_from_library` therefore write their own hint after setting the variable.
    gift_trace_ = tk.trace_write(gift_var, [this] { on_gift_typed(); });
    tk.call({"wm", "protocol", win, "WM_DELETE_WINDOW", cmd([this] { on_close(); }, "gswmclose")});
    // However the window goes (Close, its parent's end), nothing of it stays behind that could
    // call this object. Its children report to the same binding with their own path.
    const std::string destroyed = tk.command(
        [this](const std::vector<std::string>& args) {
            if (!args.empty() && args[0] == win) release();
        },
        "gsdestroy");
    commands_.push_back(destroyed);
    tk.call({"bind", win, "<Destroy>", destroyed + " %W"});
    // With no action chosen yet, this leaves the quantity field empty and disabled.
    on_action();
    refresh_list();
    known();  // a seen list that cannot be read is named from the start, not at the first keystroke
    // Draws the pictures that are ready and starts the repeating timer, which goes on until
    // `release` cancels it.
    poll_icons();
}

// Joins the IDs of the library with those of the seen list, name by name; an ID found in both
// counts once. It also keeps `seen_error` up to date although it is const, so a caller can read
// that right after the call, as `on_save` does.
gift_settings::KnownGifts GiftSettingsWindow::known() const {
    gift_settings::KnownGifts out;
    const auto by_name = catalog->ids_by_name();
    for (const auto& [name, ids] : by_name.ids) out[name].insert(ids.begin(), ids.end());
    // A seen list that cannot be read leaves its names out here: the hint of every keystroke goes
    // on with the library, the reason stands once on the status line, and a save stops with it.
    gift_settings::KnownGifts seen;
    std::string reason;
    try {
        seen = gift_settings::seen_gifts(state_dir);
    } catch (const std::filesystem::filesystem_error& e) {
        reason = unreadable_text(e);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    for (const auto& [name, ids] : seen) out[name].insert(ids.begin(), ids.end());
    // The status line is redrawn only when the reason changes. Redrawing it on each keystroke
    // would wipe messages such as the one that follows a save. When the list becomes readable
    // again the reason turns empty and the gift count returns.
    if (reason != seen_error) {
        seen_error = reason;
        if (!status.empty()) tk.call({status, "configure", "-text", list_status()});
    }
    return out;
}

// A read failure takes precedence over the count and the note on unsaved changes.
std::string GiftSettingsWindow::list_status() const {
    if (!seen_error.empty()) return seen_error;
    return std::to_string(rows.size()) + " gift(s)" + (st.dirty ? "  - unsaved changes (click Save)" : "");
}

// An empty or unknown label gives nullopt, which the callers treat as no action chosen.
std::optional<std::string> GiftSettingsWindow::action_of(const std::string& lbl) const {
    for (const std::string& a : choices)
        if (gift_settings::label(a) == lbl) return a;
    return std::nullopt;
}

// A key made only of digits is looked up as an ID, anything else as a name. For ID 12 with the
// name "Star" and 1 coin the text is "Star - ID 12 - 1 coin"; 5 coins would read "5 coins". `name`
// is used only when the library lacks the ID.
std::string GiftSettingsWindow::describe(const std::string& key, const std::string& name) const {
    if (all_digits(key)) {
        const auto by_id = catalog->by_id();
        if (auto it = by_id.find(key); it != by_id.end()) {
            const Json& g = *it->second;
            std::string text = (g.contains("name") ? number_text(g["name"]) : std::string()) + " - ID " +
                               number_text(g["id"]);
            if (g.contains("coins") && !g["coins"].is_null()) {
                const std::string coins = number_text(g["coins"]);
                text += " - " + coins + " coin" + (coins == "1" ? "" : "s");
            }
            return text;
        }
        return "ID " + key +
               (name.empty() ? " - not in the gift library (OK if TikTok sends it)" : " (" + name + ")");
    }
    const auto k = known();
    // Names are matched in lower case, so "STAR" and "star" find the same entry.
    auto it = k.find(py_lower(key));
    if (it == k.end() || it->second.empty())
        return "Not in the gift library: saved by name (must match TikTok's name exactly, capitals don't "
               "matter)";
    if (it->second.size() == 1)
        return "In the library as ID " + *it->second.begin() + ": it will be saved by its ID";
    std::string ids;
    for (const std::string& id : it->second)
        ids += (ids.empty() ? "" : ", ") + id;  // a std::set: sorted as text
    return std::to_string(it->second.size()) + " TikTok gifts have this name (" + ids +
           "): saved by name, matches all";
}

// Rebuilds the list from `rows`. Widgets go first and their commands after them, so no button is
// left that names a deleted command.
void GiftSettingsWindow::refresh_list() {
    for (const std::string& c : tk.call_list({"winfo", "children", inner})) tk.call({"destroy", c});
    // Row commands are told apart by their "gsrow" stem. The rest of `commands_` belongs to the
    // window itself and must survive a rebuild.
    for (const std::string& c : commands_)
        if (c.find("::gsrow") != std::string::npos) tk.delete_command(c);
    commands_.erase(
        std::remove_if(commands_.begin(), commands_.end(),
                       [](const std::string& c) { return c.find("::gsrow") != std::string::npos; }),
        commands_.end());
    // Both hold paths of the widgets just destroyed, and `row_icons` is keyed by the old row
    // numbers.
    test_buttons.clear();
    row_icons.clear();
    const Arg header_font = Arg::list({"Segoe UI", 9, "bold"});
    // The widths repeat those of the row labels below; change both together or headings and
    // columns drift apart.
    const std::vector<std::pair<const char*, int>> header{
        {"", 4}, {"TikTok gift", 28}, {"Minecraft action", 18}, {"Qty", 5}};
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string l = inner + ".h" + std::to_string(c);
        tk.call({"ttk::label", l, "-text", header[c].first, "-width", header[c].second, "-font", header_font,
                 "-anchor", "w"});
        tk.call({"grid", l, "-row", 0, "-column", static_cast<int>(c), "-sticky", "w", "-padx", 2});
    }
    const auto by_id = catalog->by_id();
    const auto by_name = catalog->ids_by_name();
    auto row_cmd = [this](std::function<void()> fn) {
        std::string name = tk.command(std::move(fn), "gsrow");
        commands_.push_back(name);
        return name;
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const gift_settings::GiftRow& r = rows[k];
        const int grid_row = static_cast<int>(k) + 1;
        const std::string p = inner + ".r" + std::to_string(k);
        std::optional<std::int64_t> qty = r.qty;
        // A row without its own quantity shows the default of its action. With several actions
        // there is no single default, so the cell stays empty.
        if (!qty && r.actions.size() == 1) qty = gift_settings::default_qty(cfg, r.actions[0]);
        // The ID used for the picture. A row saved by name gets one only when exactly one library
        // gift has that name; with two there is no telling which picture to show.
        std::string gid;
        if (r.is_id()) {
            gid = r.gift;
        } else if (const auto* ids = by_name.find(py_lower(r.gift)); ids && ids->size() == 1) {
            gid = *ids->begin();
        }
        const std::string pic = p + "pic";
        // While a label shows an image, Tk reads its width and height as pixels. The blank picture
        // thus keeps the cell at icon size until the real one arrives.
        tk.call({"label", pic, "-image", blank, "-width", IconLoader::SIZE, "-height", IconLoader::SIZE});
        tk.call({"grid", pic, "-row", grid_row, "-column", 0, "-padx", 2, "-pady", 1});
        if (!gid.empty()) {
            if (auto it = by_id.find(gid); it != by_id.end()) {
                // Noted even when the picture is already loaded; `poll_icons` sets it once more
                // and then drops the entry. A picture not loaded yet is requested from the loader
                // here.
                row_icons[k] = {pic, gid};
                if (auto img = icons->images.find(gid); img != icons->images.end())
                    tk.call({pic, "configure", "-image", img->second});
                else
                    icons->want(*it->second);
            }
        }
        std::string acts;
        for (const std::string& a : r.actions) acts += (acts.empty() ? "" : " + ") + gift_settings::label(a);
        tk.call({"ttk::label", p + "gift", "-text", r.title(), "-width", 28, "-anchor", "w"});
        tk.call({"grid", p + "gift", "-row", grid_row, "-column", 1, "-sticky", "w", "-padx", 2});
        tk.call({"ttk::label", p + "act", "-text", acts, "-width", 18, "-anchor", "w"});
        tk.call({"grid", p + "act", "-row", grid_row, "-column", 2, "-sticky", "w"});
        tk.call({"ttk::label", p + "qty", "-text", qty ? std::to_string(*qty) : std::string(), "-width", 5,
                 "-anchor", "w"});
        tk.call({"grid", p + "qty", "-row", grid_row, "-column", 3, "-sticky", "w"});
        const std::string test = p + "test";
        // Test captures a copy of the row, while Edit and Remove capture its index. The index
        // holds only because each change to `rows` is followed by a rebuild of this list; a change
        // without one would make the buttons act on the wrong row.
        tk.call({"ttk::button", test, "-text", "Test", "-width", 6, "-command",
                 row_cmd([this, r] { start_test(r); })});
        tk.call({"grid", test, "-row", grid_row, "-column", 4, "-padx", 2});
        test_buttons.push_back(test);
        tk.call({"ttk::button", p + "edit", "-text", "Edit", "-width", 6, "-command",
                 row_cmd([this, k] { edit(k); })});
        tk.call({"grid", p + "edit", "-row", grid_row, "-column", 5, "-padx", 2});
        tk.call({"ttk::button", p + "remove", "-text", "Remove", "-width", 8, "-command",
                 row_cmd([this, k] { remove(k); })});
        tk.call({"grid", p + "remove", "-row", grid_row, "-column", 6, "-padx", 2});
    }
    // New buttons start out enabled, so a rebuild during a countdown or cool-down has to disable
    // them again.
    set_test_buttons();
    // Overwrites whatever the status line said. A message meant to stay must be written after this
    // call.
    tk.call({status, "configure", "-text", list_status()});
}

void GiftSettingsWindow::poll_icons() {
    icons->drain();
    // A copy is walked because entries are erased from the map inside the loop. An entry whose
    // picture has not arrived, or whose label is gone, is left in place.
    const auto copy = row_icons;
    for (const auto& [k, entry] : copy) {
        auto img = icons->images.find(entry.second);
        if (img == icons->images.end() || !tk.exists(entry.first)) continue;
        tk.call({entry.first, "configure", "-image", img->second});
        row_icons.erase(k);
    }
    _poll = tk.after(IconLoader::DRAIN_MS, [this] { poll_icons(); });
}

// Fits the quantity field to the chosen action. No default from `default_qty` means the action
// takes no quantity, and the field is emptied and disabled.
void GiftSettingsWindow::on_action() {
    const auto action = action_of(tk.get_var(act_var));
    const auto def = action ? gift_settings::default_qty(cfg, *action) : std::nullopt;
    if (!def) {
        tk.set_var(qty_var, "");
        tk.call({qty_box, "configure", "-state", "disabled"});
        tk.call({qty_hint, "configure", "-text", action ? "(not adjustable)" : ""});
        return;
    }
    tk.call({qty_box, "configure", "-state", "normal"});
    // Only a blank field gets the default. After a change from an action with default 1 to one
    // with default 3, a "1" in the field stays and just the hint says "default 3". `edit` relies
    // on this to keep a row's own quantity.
    if (py_strip(tk.get_var(qty_var)).empty()) tk.set_var(qty_var, std::to_string(*def));
    tk.call({qty_hint, "configure", "-text", "default " + std::to_string(*def)});
}

void GiftSettingsWindow::on_gift_typed() {
    const std::string text = tk.get_var(gift_var);
    // A gift picked from the library counts only while the field still shows its exact name.
    // Changing one letter drops it, and the text is then resolved as typed.
    if (st.picked && text != number_text((*st.picked).value("name", Json("")))) st.picked.reset();
    const std::string key = py_strip(text);
    tk.call({gift_info, "configure", "-text", key.empty() ? std::string() : describe(key)});
}

// Also ends an edit: with `st.editing` empty the next Add looks for a row with the same key or
// appends one. The action is cleared before `on_action` so that the quantity field ends up
// disabled.
void GiftSettingsWindow::clear_form() {
    st.editing.reset();
    st.picked.reset();
    tk.set_var(gift_var, "");
    tk.set_var(act_var, "");
    tk.set_var(qty_var, "");
    on_action();
    tk.call({gift_info, "configure", "-text", ""});
    tk.call({add_btn, "configure", "-text", "Add / Update"});
}

// Loads row k into the form; the row itself stays unchanged until `on_add`. An index past the end
// throws from at().
void GiftSettingsWindow::edit(std::size_t k) {
    const gift_settings::GiftRow r = rows.at(k);
    st.editing = k;
    st.picked.reset();
    const bool named_id = r.is_id() && !r.name.empty();
    tk.set_var(gift_var, named_id ? r.name : r.gift);
    // The field shows the name, so the ID is kept as a pick. `resolve_key` then returns the same
    // ID even when several gifts share that name.
    if (named_id) {
        long long id = 0;
        const std::string g = py_strip(r.gift);
        std::from_chars(g.data(), g.data() + g.size(), id);
        st.picked = Json{{"id", id}, {"name", r.name}};
    }
    tk.set_var(act_var, r.actions.empty() ? std::string() : gift_settings::label(r.actions[0]));
    tk.set_var(qty_var, r.qty ? std::to_string(*r.qty) : std::string());
    // Comes after both variables are set: it keeps the row's own quantity, fills a blank one with
    // the default, or disables the field.
    on_action();
    // Replaces the hint the trace wrote from the field's text. For a row saved by ID, that text
    // may be a name that several gifts share.
    tk.call({gift_info, "configure", "-text", describe(r.gift, r.name)});
    tk.call({add_btn, "configure", "-text", "Update"});
    if (r.actions.size() > 1)
        tk.call({gift_info, "configure", "-text",
                 "'" + r.title() + "' has several actions; Update replaces them with one."});
}

void GiftSettingsWindow::remove(std::size_t k) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(k));
    st.dirty = true;
    // Indices above k move down by one. With row 3 in the form and row 1 removed, the edited row
    // is now 2, so the form is reset rather than left pointing at another gift.
    if (st.editing) clear_form();
    refresh_list();
}

void GiftSettingsWindow::picked_from_library(const GiftRef& g) {
    // Writing the variable runs `on_gift_typed`, which drops a pick whose name differs from the
    // field. Setting the pick on both sides of the write leaves this gift in place whatever the
    // trace did.
    st.picked = *g;
    tk.set_var(gift_var, number_text(g->value("name", Json(""))));
    st.picked = *g;
    tk.call({gift_info, "configure", "-text", describe(IconLoader::id_text(*g)) + "  - saved by its ID"});
    if (tk.get_var(act_var).empty()) tk.call({"focus", act_box});
}

std::shared_ptr<LibraryWindow> GiftSettingsWindow::browse() {
    // The library window works with the same catalog and icon loader as this one, and reports a
    // choice through a callback that captures `this`.
    BrowseSlots slots;
    slots.parent = win;
    slots.library = &library;
    slots.catalog = catalog;
    slots.icons = icons;
    slots.refresh_fn = refresh_fn;
    slots.picked_from_library = [this](const GiftRef& g) { picked_from_library(g); };
    return tk::browse(tk, slots);
}

// Returns the key to save and a name for display. The order matters: a picked gift first, then
// digits as an ID, then a name with exactly one library ID, and last the typed text itself with an
// empty name.
std::pair<std::string, std::string> GiftSettingsWindow::resolve_key() const {
    const std::string typed = py_strip(tk.get_var(gift_var));
    // Comes before the lookup by name because a name shared by two gifts would otherwise lose the
    // chosen ID.
    if (st.picked && st.picked->contains("name") && typed == number_text((*st.picked)["name"]))
        return {number_text((*st.picked)["id"]), number_text((*st.picked)["name"])};
    // An ID unknown to the library is still accepted, just without a name.
    if (all_digits(typed)) {
        const auto by_id = catalog->by_id();
        auto it = by_id.find(typed);
        return {typed, it == by_id.end() || !it->second->contains("name")
                           ? std::string()
                           : number_text((*it->second)["name"])};
    }
    const auto by_name = catalog->ids_by_name();
    if (const auto* ids = by_name.find(py_lower(typed)); ids && ids->size() == 1) {
        const std::string id = *ids->begin();
        const auto by_id = catalog->by_id();
        auto it = by_id.find(id);
        return {id, it == by_id.end() || !it->second->contains("name") ? std::string()
                                                                       : number_text((*it->second)["name"])};
    }
    return {typed, ""};
}

// Works on a copy of the list: `rows` is replaced only after both the row and the whole list pass
// validation, so a refused entry changes nothing and the form keeps its text.
void GiftSettingsWindow::on_add() {
    auto error = [this](const std::string& text) {
        message_box(&tk, Box{win, "Gift Settings", text, "error"});
    };
    const auto a = action_of(tk.get_var(act_var));
    std::optional<std::int64_t> qty;
    if (a) {
        if (const auto def = gift_settings::default_qty(cfg, *a)) {
            // A whole decimal number after trimming: an optional sign and digits, nothing else.
            const std::string text = py_strip(tk.get_var(qty_var));
            std::int64_t n = 0;
            // from_chars does not accept a leading plus sign, so it is stepped over here: "+5"
            // gives 5. With "5x" or "1.5" parsing stops before the end of the text, which counts
            // as an error, as does a number too large for the type.
            const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
            const auto [end, ec] = std::from_chars(first, text.data() + text.size(), n);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
                error("Quantity must be a whole number.");
                return;
            }
            // A quantity equal to the default is not stored, so the row follows the default if
            // that changes later. With default 3, typing 3 leaves `qty` empty and typing 4 stores
            // 4.
            if (n != *def) qty = n;
        }
    }
    const auto [key, name] = resolve_key();
    gift_settings::GiftRow row{key, a ? std::vector<std::string>{*a} : std::vector<std::string>{}, qty, name,
                               true};
    if (const auto problems = gift_settings::validate_row(row, cfg); !problems.empty()) {
        std::string text;
        for (const std::string& p : problems) {
            // With no gift entered the line above already asks for one: no empty quotes to read.
            const std::string line = p == "Choose an action for ''." ? "Choose an action." : p;
            text += (text.empty() ? "" : "\n") + line;
        }
        error(text);
        return;
    }
    // Without an edit in progress, a row with the same key, ignoring case, is replaced instead of
    // doubled. An edited row skips that search; if its new key matches another row, both stand in
    // the candidate list for `validate_rows` to judge.
    std::optional<std::size_t> target = st.editing;
    if (!target)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (py_lower(rows[i].gift) == py_lower(key)) {
                target = i;
                break;
            }
    std::vector<gift_settings::GiftRow> candidate = rows;
    if (target && *target < candidate.size()) {
        // The form has no field for this flag, so an update carries over the value of the row it
        // replaces.
        row.enabled = candidate[*target].enabled;
        candidate[*target] = row;
    } else {
        candidate.push_back(row);
    }
    const auto k = known();
    // Checks the list as a whole, with the known names and their IDs, because a row that is fine
    // alone can clash with another. A message that several rows give is shown once.
    if (const auto problems = gift_settings::validate_rows(candidate, cfg, &k); !problems.empty()) {
        std::vector<std::string> seen;
        std::string text;
        for (const std::string& p : problems) {
            if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
            seen.push_back(p);
            text += (text.empty() ? "" : "\n") + p;
        }
        error(text);
        return;
    }
    rows = std::move(candidate);
    st.dirty = true;
    clear_form();
    refresh_list();
}

// Returns true once the file is written, even if handing the list to the running game then fails.
// False means nothing was saved, and `on_close` keeps the window open.
bool GiftSettingsWindow::on_save() {
    gift_settings::Sections sections;
    try {
        // Called first because it refreshes `seen_error`, which the next check reads.
        const auto k = known();
        if (!seen_error.empty()) {
            message_box(&tk, Box{win, "Gift Settings - not saved", seen_error, "error"});
            return false;
        }
        sections = gift_settings::save_to_config(cfg, rows, &k);
    } catch (const ConfigError& e) {
        message_box(&tk, Box{win, "Gift Settings - not saved", e.what(), "error"});
        return false;
    } catch (const std::system_error& e) {
        message_box(&tk, Box{win, "Gift Settings - not saved",
                             std::string("Could not write config.json: ") + e.what(), "error"});
        return false;
    }
    // The window's own copy follows the file, so later tests and default quantities are worked out
    // from what was saved.
    cfg["actions"] = sections.first;
    cfg["gifts"] = sections.second;
    const std::string count = std::to_string(rows.size());
    try {
        if (on_saved) on_saved(sections.first, sections.second);
    } catch (...) {
        // The file holds the list; only the running game still has the old one.
        st.dirty = false;
        // Runs before the status text is set because it writes its own line there.
        refresh_list();
        tk.call({status, "configure", "-text",
                 "Saved " + count + " gift(s) to config.json - not active yet (restart to apply)"});
        message_box(
            &tk, Box{win, "Gift Settings",
                     "Saved to config.json, but not active yet: " + error_message(std::current_exception()),
                     "error"});
        return true;
    }
    st.dirty = false;
    refresh_list();
    tk.call({status, "configure", "-text", "Saved " + count + " gift(s) to config.json - active now"});
    return true;
}

// A pending test is cancelled first, and stays cancelled even if the user then chooses to keep the
// window open.
void GiftSettingsWindow::on_close() {
    if (st.pending) cancel_test();
    if (st.dirty) {
        const std::string answer = message_box(
            &tk, Box{win, "Gift Settings", "Save your changes before closing?", "question", "yesnocancel"});
        if (answer == "cancel") return;
        // After a failed save the window stays, so the unsaved rows are not lost.
        if (answer == "yes" && !on_save()) return;
    }
    tk.call({"destroy", win});  // its <Destroy> binding releases the rest
}

// Busy covers both the countdown and the cool-down. Call it after changing either of them.
void GiftSettingsWindow::set_test_buttons() {
    const bool busy = st.pending.has_value() || st.cooldown;
    for (const std::string& b : test_buttons)
        tk.call({b, "configure", "-state", busy ? "disabled" : "normal"});
}

// Nothing is started until the checks and confirmations have passed; a refusal leaves neither a
// countdown nor a changed delay setting. Only one test can be under way, and without a tester the
// call does nothing.
void GiftSettingsWindow::start_test(const gift_settings::GiftRow& r) {
    if (!tester || st.pending || st.cooldown) return;
    // The actions are worked out now and kept with the test, so edits made during the countdown do
    // not alter what is sent.
    auto actions = gift_settings::row_actions(r, cfg);
    // Looks at the type inside each action, not at its name, so a warning also appears for a
    // custom action of that type. The pointer leads into `actions` and is valid only until that is
    // moved into `st.pending`.
    auto has_type = [&](const char* type) -> const Json* {
        for (const auto& [name, a] : actions)
            if (a.is_object() && a.value("type", Json("")) == type) return &a;
        return nullptr;
    };
    if (auto why = tester->precheck(has_type("boss") != nullptr); why && !why->empty()) {
        message_box(&tk, Box{win, "Test", *why, "error"});
        return;
    }
    if (has_type("clear") &&
        message_box(
            &tk, Box{win, "Delete Inventory - test",
                     "This test PERMANENTLY DELETES everything your character carries and wears: hotbar, "
                     "inventory, armor and off-hand. Nothing is dropped, it cannot be undone.\n\n(Your ender "
                     "chest and chests in the world are not touched.)\n\nRun the test?",
                     "warning", "yesno", "no"}) != "yes") {
        tk.call({test_status, "configure", "-text", "Delete Inventory test not run"});
        return;
    }
    if (const Json* nuke = has_type("nuke")) {
        // The warning quotes the radius of this very action: with 10 configured it reads "radius
        // 10 blocks". The text falls back to 32 when none is set.
        const std::string radius =
            nuke->contains("radius") ? number_text((*nuke)["radius"]) : std::string("32");
        if (message_box(
                &tk,
                Box{win, "Nuke - test",
                    "This test drops a nuke on your character: you watch it fall, then a round crater "
                    "(radius " +
                        radius +
                        " blocks) is blown into the world where you stand and your character is KILLED "
                        "(your items drop in the crater unless keep_inventory is on). The crater cannot be "
                        "undone.\n\nRun the test?",
                    "warning", "yesno", "no"}) != "yes") {
            tk.call({test_status, "configure", "-text", "Nuke test not run"});
            return;
        }
    }
    int delay = 5;
    const std::string chosen = tk.get_var(delay_var);
    for (const auto& d : gift_settings::DELAYS)
        if (chosen == d.label) delay = static_cast<int>(d.seconds);
    // Storing a key in a JSON value such as an array or a string would throw, so anything but an
    // object is replaced by an empty one.
    if (!prefs.is_object()) prefs = Json::object();
    prefs["test_delay_s"] = delay;
    gift_settings::save_prefs(state_dir, prefs);
    std::string what;
    for (const std::string& a : r.actions) what += (what.empty() ? "" : " + ") + gift_settings::label(a);
    if (r.qty) what += " x" + std::to_string(*r.qty);
    // Holds a copy of the row, so removing or editing it in the list does not touch the running
    // countdown.
    st.pending = Pending{r, std::move(actions), delay, what, {}};
    tk.call({cancel_btn, "configure", "-state", "normal"});
    set_test_buttons();
    // Called directly rather than through a timer, so the first message appears at once and a
    // delay of 0 sends at once.
    tick();
}

// One step per second: with a delay of 3 it shows 3, 2 and 1 and sends on the fourth call, three
// seconds after the start.
void GiftSettingsWindow::tick() {
    if (!st.pending) return;
    Pending& p = *st.pending;
    const std::string title = p.row.title();
    if (p.left <= 0) {
        // `p` refers into `st.pending` and is dead after the reset, so the data is moved out
        // first; the title was copied for the same reason. With nothing pending, a cancel has no
        // effect while the test is being sent.
        const Pending sent = std::move(p);
        st.pending.reset();
        tk.call({cancel_btn, "configure", "-state", "disabled"});
        const auto error = (*tester)(title, sent.actions);
        // No answer is reported on the status line alone. Another non-empty text opens an error
        // box, and no text or an empty one means the test was sent.
        if (error && *error == tester->no_answer()) {
            tk.call({test_status, "configure", "-text", *error});
        } else if (error && !error->empty()) {
            tk.call({test_status, "configure", "-text", "Test not run"});
            message_box(&tk, Box{win, "Test", *error, "error"});
        } else {
            tk.call({test_status, "configure", "-text", "Test sent: " + title + " -> " + sent.what});
        }
        // The pause of 2000 ms follows a failed test as well as a sent one.
        st.cooldown = true;
        set_test_buttons();
        cooldown_after_ = tk.after(2000, [this] { end_cooldown(); });
        return;
    }
    const std::string n = std::to_string(p.left);
    tk.call({test_status, "configure", "-text", "Testing " + title + " (" + p.what + ") in " + n + " s..."});
    tester->actionbar("TEST " + title + ": " + p.what + " in " + n);
    --p.left;
    // The timer's ID is kept in the pending test so that `cancel_test` and `release` can stop it.
    p.after = tk.after(1000, [this] { tick(); });
}

void GiftSettingsWindow::end_cooldown() {
    // This timer has just fired, so its ID is dropped before `release` could try to cancel it.
    cooldown_after_.clear();
    st.cooldown = false;
    if (!exists()) return;
    try {
        set_test_buttons();
    } catch (const TclError&) {
        // The window went meanwhile.
    }
}

// Unlike a finished test, a cancelled one has no cool-down, so the Test buttons work again at
// once. `tester` needs no check here because `start_test` sets a pending test only when there is
// one.
void GiftSettingsWindow::cancel_test() {
    if (!st.pending) return;
    if (!st.pending->after.empty()) tk.after_cancel(st.pending->after);
    st.pending.reset();
    tk.call({cancel_btn, "configure", "-state", "disabled"});
    tk.call({test_status, "configure", "-text", "Test cancelled"});
    tester->actionbar("TEST cancelled");
    set_test_buttons();
}

// The window gets its own copy of the config; the caller learns of changes through `on_saved`. The
// caller must keep the returned pointer, since dropping the last reference destroys the window.
std::shared_ptr<GiftSettingsWindow> open_window(Session& tk, const std::string& parent, const Json& cfg,
                                                OnSaved on_saved, const std::filesystem::path& state_dir,
                                                std::shared_ptr<gift_catalog::Catalog> catalog,
                                                RefreshFn refresh_fn,
                                                std::shared_ptr<GiftTestRunner> tester) {
    return std::make_shared<GiftSettingsWindow>(tk, parent, cfg, std::move(on_saved), state_dir,
                                                std::move(catalog), std::move(refresh_fn), std::move(tester));
}

}  // namespace ostrel::tk
