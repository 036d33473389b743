/*
 * Builds the gift picker as one Tk top-level whose behaviour sits in function members of a shared
 * LibraryWindow. A search edit or a finished download leads to fill, which rebuilds the rows from
 * the catalogue and asks the icon loader for pictures; poll later puts the loaded images on those
 * rows. These steps share shown, order and applied, so a refill has to reset the three together.
 * The handlers hold weak references, while one strong reference held by the <Destroy> handler
 * keeps the state alive as long as the window, even if the caller drops the result. browse sits in
 * front and reuses a window that is still open.
 */
#include "ostrel/tk/gift_library.hpp"

#include <ctime>
#include <nlohmann/json.hpp>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::tk {

namespace {

// Tk runs a widget's own bindings before its class bindings, so at the event itself the list has
// not moved yet; on_scroll reads the view this much later.
constexpr int SCROLL_MS = 50;
// Pictures that fill asks for at once, counted from the top match; on_scroll asks for those of
// rows further down when they come into view.
constexpr std::size_t FIRST_PICTURES = 60;

// Gives local time to the minute, with fractions of a second cut off; exactly 0.0 stands for a
// list that was never fetched.
std::string updated_text(double fetched_at) {
    if (fetched_at == 0.0) return "never";
    const std::time_t t = static_cast<std::time_t>(fetched_at);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

// A missing or null price gives an empty cell. Integers and strings are shown plainly, and another
// JSON type as its JSON text, so 1.5 becomes "1.5".
std::string coins_text(const Json& gift) {
    if (!gift.contains("coins") || gift["coins"].is_null()) return "";
    const Json& c = gift["coins"];
    if (c.is_number_integer()) return std::to_string(c.get<long long>());
    if (c.is_string()) return c.get<std::string>();
    return c.dump();
}

}  // namespace

std::shared_ptr<LibraryWindow> open_library(Session& tk, const std::string& parent,
                                            std::shared_ptr<gift_catalog::Catalog> catalog,
                                            std::shared_ptr<IconLoader> icons, RefreshFn refresh_fn,
                                            std::function<void(const GiftRef&)> on_pick) {
    auto lib = std::make_shared<LibraryWindow>();
    LibraryWindow& L = *lib;
    L.win = tk.child(parent, "library");
    const std::string& w = L.win;
    tk.call({"toplevel", w});
    tk.call({"wm", "title", w, "TikTok Gift Library"});
    tk.call({"wm", "transient", w, parent});
    tk.call({"wm", "minsize", w, 520, 520});
    // Commands of this window; removed with it, which frees the window's state.
    auto commands = std::make_shared<std::vector<std::string>>();
    // The window's state lives in its commands; a weak reference inside them breaks the cycle.
    std::weak_ptr<LibraryWindow> weak = lib;
    // Registers a Tk command and notes its name for removal at <Destroy>. It captures this
    // function's locals by reference, so it must not be stored or called after open_library
    // returns.
    auto cmd = [&](std::function<void()> fn, const char* stem) {
        std::string name = tk.command(std::move(fn), stem);
        commands->push_back(name);
        return name;
    };
    auto keep = std::make_shared<std::shared_ptr<LibraryWindow>>(lib);  // released at <Destroy>

    const std::string f = w + ".f";
    tk.call({"ttk::frame", f, "-padding", 8});
    tk.call({"pack", f, "-fill", "both", "-expand", 1});
    const std::string row = f + ".search";
    tk.call({"ttk::frame", row});
    tk.call({"pack", row, "-fill", "x"});
    tk.call({"ttk::label", row + ".label", "-text", "Search name or ID"});
    tk.call({"pack", row + ".label", "-side", "left"});
    // A global Tcl variable named after the window path, so windows with different paths don't
    // share a search text: for ".gifts.library" it is "::ostrel_library_q.gifts.library". The
    // <Destroy> handler unsets it.
    L.q = "::ostrel_library_q" + w;
    tk.set_var(L.q, "");
    const std::string entry = row + ".entry";
    tk.call({"ttk::entry", entry, "-width", 26, "-textvariable", L.q});
    tk.call({"pack", entry, "-side", "left", "-padx", 6});
    L.refresh_btn = row + ".refresh";
    tk.call({"ttk::button", L.refresh_btn, "-text", "Refresh Gift Library", "-command",
             cmd(
                 [weak] {
                     if (auto l = weak.lock()) l->do_refresh();
                 },
                 "librefresh")});
    tk.call({"pack", L.refresh_btn, "-side", "right"});
    L.info = f + ".info";
    tk.call({"ttk::label", L.info, "-text", "", "-anchor", "w"});
    tk.call({"pack", L.info, "-fill", "x", "-pady", 4});

    const std::string bar = f + ".bar";
    L.tv = f + ".tv";
    // The list doesn't exist yet; the scrollbar only stores its path. Tk's packer hands out space
    // in packing order, so the bar and the buttons go in before the expanding list and keep their
    // room when the window is small.
    tk.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", Arg::list({L.tv, "yview"})});
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    const std::string buttons = f + ".buttons";
    tk.call({"ttk::frame", buttons});
    tk.call({"pack", buttons, "-side", "bottom", "-fill", "x", "-pady", Arg::list({6, 0})});
    L.use_btn = buttons + ".use";
    tk.call({"ttk::button", L.use_btn, "-text", "Use this gift", "-command",
             cmd(
                 [weak] {
                     if (auto l = weak.lock()) l->pick();
                 },
                 "libuse")});
    tk.call({"pack", L.use_btn, "-side", "right"});
    const std::string close = buttons + ".close";
    tk.call({"ttk::button", close, "-text", "Close", "-command",
             cmd(
                 [&tk, w] {
                     tk.call({"destroy", w});
                 },
                 "libclose")});
    tk.call({"pack", close, "-side", "right", "-padx", 6});

    // A ttk tree view doesn't grow its rows to fit an image, so the style sets a height with 6
    // pixels to spare around the picture.
    tk.call({"ttk::style", "configure", "Gift.Treeview", "-rowheight", IconLoader::SIZE + 6});
    // The picture sits in the tree column "#0", which shows only because "tree" is in -show. The
    // "browse" mode allows one selected row at most, which is what pick relies on.
    tk.call({"ttk::treeview", L.tv, "-style", "Gift.Treeview", "-columns", Arg::list({"name", "coins", "id"}),
             "-show", Arg::list({"tree", "headings"}), "-height", 14, "-selectmode", "browse",
             "-yscrollcommand", Arg::list({bar, "set"})});
    tk.call({L.tv, "heading", "#0", "-text", ""});
    tk.call({L.tv, "column", "#0", "-width", IconLoader::SIZE + 20, "-stretch", 0});
    tk.call({L.tv, "heading", "name", "-text", "Gift"});
    tk.call({L.tv, "column", "name", "-width", 230, "-anchor", "w"});
    tk.call({L.tv, "heading", "coins", "-text", "Coins"});
    tk.call({L.tv, "column", "coins", "-width", 70, "-anchor", "e"});
    tk.call({L.tv, "heading", "id", "-text", "Gift ID"});
    tk.call({L.tv, "column", "id", "-width", 100, "-anchor", "e"});
    tk.call({"pack", L.tv, "-side", "left", "-fill", "both", "-expand", 1});

    L.fill = [&tk, weak, catalog, icons] {
        auto l = weak.lock();
        if (!l) return;
        // Must run before order is cleared, since order names the rows to remove.
        tk.call({l->tv, "delete", Arg::list(l->order)});
        l->shown.clear();
        l->order.clear();
        // A new row starts without an image even if its id was listed before, so poll has to set
        // the picture again.
        l->applied.clear();
        const std::vector<GiftRef> matches = catalog->search(tk.get_var(l->q));
        for (std::size_t i = 0; i < matches.size() && i < std::size_t(LibraryWindow::LIMIT); ++i) {
            const GiftRef& g = matches[i];
            const std::string id = IconLoader::id_text(*g);
            // Tk refuses a second row with the same id, so the first match with an id wins.
            // Skipped duplicates still count towards LIMIT and the total shown below.
            if (l->shown.count(id)) continue;
            l->shown[id] = g;
            l->order.push_back(id);
            const std::string name =
                g->contains("name") && (*g)["name"].is_string() ? (*g)["name"].get<std::string>() : "";
            tk.call(
                {l->tv, "insert", "", "end", "-id", id, "-values", Arg::list({name, coins_text(*g), id})});
        }
        std::string text =
            std::to_string(matches.size()) + " of " + std::to_string(catalog->gifts().size()) + " gifts";
        if (matches.size() > std::size_t(LibraryWindow::LIMIT))
            text += " (first " + std::to_string(LibraryWindow::LIMIT) + " shown, type to narrow)";
        text += ". From TikTok, updated " + updated_text(catalog->fetched_at()) +
                ". Coins = TikTok's price; your region's list may differ slightly.";
        tk.call({l->info, "configure", "-text", text});
        for (std::size_t i = 0; i < matches.size() && i < FIRST_PICTURES; ++i) icons->want(*matches[i]);
    };
    L.on_scroll = [&tk, weak, icons] {
        auto l = weak.lock();
        if (!l || !tk.exists(l->tv)) return;
        const auto view = tk.call_list({l->tv, "yview"});
        const auto rows = tk.call_list({l->tv, "children", ""});
        const double n = static_cast<double>(rows.size());
        // Tk's fractions are C-locale texts: read them whatever the process's locale.
        const double top = py::parse_float(view.at(0)).value_or(0.0);
        const double bottom = py::parse_float(view.at(1)).value_or(1.0);
        // The view's fractions become row indexes. With 250 rows and a view of 0.5 to 0.55, a is
        // 125 and b is 137 + 2 = 139, so rows 125 to 138 are asked for. The extra 2 covers the row
        // cut off by rounding down and one more; the minimum keeps b within the list.
        const std::size_t a = static_cast<std::size_t>(top * n);
        const std::size_t b = std::min(rows.size(), static_cast<std::size_t>(bottom * n) + 2);
        for (std::size_t i = a; i < b; ++i)
            if (auto it = l->shown.find(rows[i]); it != l->shown.end()) icons->want(*it->second);
    };
    L.poll = [&tk, weak, icons] {
        auto l = weak.lock();
        if (!l) return;
        icons->drain();
        for (const std::string& id : l->order) {
            // Each row gets its image once per fill; rows whose picture hasn't arrived are tried
            // again on the next tick.
            if (l->applied.count(id)) continue;
            auto img = icons->images.find(id);
            if (img == icons->images.end()) continue;
            if (tk.call({l->tv, "exists", id}) != "1") continue;
            tk.call({l->tv, "item", id, "-image", img->second});
            l->applied.insert(id);
        }
        // Re-arms itself, and the id is kept so that <Destroy> can cancel the pending tick. The
        // waiting lambda holds the state strongly.
        l->_poll = tk.after(IconLoader::DRAIN_MS, [l] { l->poll(); });
    };
    L.pick = [&tk, weak, on_pick] {
        auto l = weak.lock();
        if (!l) return;
        const auto sel = tk.call_list({l->tv, "selection"});
        if (sel.empty()) return;
        auto it = l->shown.find(sel.front());
        if (it == l->shown.end()) return;
        // Runs before the window is destroyed, so if on_pick throws, the window stays open. The
        // local l keeps the struct, and this running lambda with it, alive while destroy triggers
        // the handler that drops keep.
        on_pick(it->second);
        tk.call({"destroy", l->win});
    };
    auto post = tk.post_fn(w);
    L.do_refresh = [&tk, weak, catalog, refresh_fn, post] {
        auto l = weak.lock();
        if (!l) return;
        tk.call({l->refresh_btn, "configure", "-state", "disabled"});
        tk.call({l->info, "configure", "-text", "Downloading the gift list from TikTok..."});
        // Called after the button is disabled and the text set, as refresh_fn may call back
        // immediately; the fallback in browse does. The callback itself only posts.
        refresh_fn([&tk, weak, catalog, post](std::optional<std::string> error) {
            // Whatever thread calls back: the outcome is shown later on the Tk thread, and only
            // while the window exists.
            post([&tk, weak, catalog, error] {
                auto l = weak.lock();
                // The lock alone isn't enough: a caller such as browse may still hold the state of
                // a window that is already closed.
                if (!l || !tk.exists(l->win)) return;
                tk.call({l->refresh_btn, "configure", "-state", "normal"});
                // An empty error text counts as success. On failure the rows stay as they were and
                // only the info line and the button change.
                if (error && !error->empty()) {
                    tk.call({l->info, "configure", "-text",
                             "Could not download the gift list: " + *error + ". " +
                                 (catalog->gifts().empty() ? "" : "The saved list is still used.")});
                    return;
                }
                l->fill();
            });
        });
    };

    // Inputs.
    const std::string q_trace = tk.trace_write(L.q, [weak] {
        if (auto l = weak.lock()) l->fill();
    });
    const std::string pick_cmd = cmd(
        [weak] {
            if (auto l = weak.lock()) l->pick();
        },
        "libpick");
    tk.call({"bind", L.tv, "<Double-1>", pick_cmd});
    tk.call({"bind", L.tv, "<Return>", pick_cmd});
    const std::string scroll_cmd = cmd(
        [&tk, weak] {
            tk.after(SCROLL_MS, [weak] {
                if (auto l = weak.lock()) l->on_scroll();
            });
        },
        "libscroll");
    // X11 reports wheel notches as buttons 4 and 5; "+" keeps the list's own scrolling.
    for (const char* ev : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
        tk.call({"bind", L.tv, ev, "+" + scroll_cmd});
    tk.call({"bind", bar, "<B1-Motion>", "+" + scroll_cmd});
    // The window's own destroy event (its children report to the same binding with their path).
    const std::string destroyed = tk.command(
        [&tk, w, weak, commands, keep, q = L.q, q_trace](const std::vector<std::string>& args) {
            if (args.empty() || args[0] != w) return;
            // The timer is cancelled before the state is released. The handler uses its own copies
            // of the path and variable name, so it also works when the state is already gone.
            if (auto l = weak.lock(); l && !l->_poll.empty()) tk.after_cancel(l->_poll);
            tk.trace_remove(q, q_trace);
            tk.call({"unset", "-nocomplain", q});
            for (const std::string& c : *commands) tk.delete_command(c);
            keep->reset();
        },
        "libdestroy");
    // The handler shares the vector rather than copying it, so it finds its own name there too and
    // removes itself with the others.
    commands->push_back(destroyed);
    tk.call({"bind", w, "<Destroy>", destroyed + " %W"});

    // fill comes before a possible do_refresh because both write the info line; the other way
    // round "Downloading..." would be overwritten at once. An empty catalogue starts the download
    // without a click.
    L.fill();
    L.poll();
    tk.call({"focus", entry});
    if (catalog->gifts().empty()) L.do_refresh();
    return lib;
}

// The exception is rethrown just to learn its type, so e must not be null. A ConnectionError
// saying "timed out" becomes "Can't reach TikTok (timed out). Check the internet connection"; the
// final full stop is left off because do_refresh adds it. Other failures keep their plain text.
std::string download_failure_text(const std::exception_ptr& e) {
    std::string text = error_message(e);
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        // By its name: the TikTok client's header brings its whole event loop with it.
        if (exception_type_name(x) == "ConnectionError")
            text = "Can't reach TikTok (" + text + "). Check the internet connection";
    } catch (...) {
    }
    return text;
}

std::shared_ptr<LibraryWindow> browse(Session& tk, const BrowseSlots& slots) {
    // The slot may still hold a window the user has closed, so Tk is asked whether it exists.
    // Without a slot nothing is remembered and each call goes on to open_library.
    if (slots.library && *slots.library && tk.exists((*slots.library)->win)) {
        tk.call({"raise", (*slots.library)->win});
        return *slots.library;
    }
    RefreshFn refresh = slots.refresh_fn;
    if (!refresh)
        refresh = [](std::function<void(std::optional<std::string>)> done) { done("not available"); };
    auto lib = open_library(tk, slots.parent, slots.catalog, slots.icons, refresh, slots.picked_from_library);
    if (slots.library) *slots.library = lib;
    return lib;
}

}  // namespace ostrel::tk
