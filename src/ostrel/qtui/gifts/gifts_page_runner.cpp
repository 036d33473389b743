// The gift page's test runner (pre-check, confirmations, the countdown on the game's action bar,
// the send) and its catalogue refresh (the 5-second file check, the background download of
// TikTok's list, the page's close). The window never waits for the game or for TikTok: every
// engine step is a job whose answer comes back later on the GUI thread.

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>

#include "ostrel/ops/catalog.hpp"
#include "ostrel/ops/gift_test.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::gifts {

namespace {

// Carries a gift test from the click to its result and keeps the gift catalogue fresh. A test runs
// through on_test(), _checked(), _start_test(), _tick() and _test_done(); a gift with sound only
// skips the check. `pending` holds the test just while it counts down, and _tick_gen tells a live
// countdown timer from an outdated one. A refresh runs through refresh_catalog(), _check_fetch()
// and _catalog_changed(), with `fetching` set for as long as the download is unfinished.
constexpr double JOB_TIMEOUT_S = 10.0;
// One countdown step has to last a second, because PendingTest's `left` counts seconds.
constexpr int STEP_MS = 1000;
constexpr int READY_RETRY_MS = 1000;
constexpr int FETCH_POLL_MS = 200;
constexpr double AUTO_CHECK_S = 1800.0;
// Holds back auto_refresh() only; without it, each showing of the page after a failed download
// would start another one. A direct refresh_catalog() call does not wait for it.
constexpr double FAILED_PAUSE_S = 600.0;

// A missing or non-string setting gives an empty string, so comparing it with a type name simply
// fails instead of throwing.
std::string field(const Json& settings, const char* key) {
    const auto it = settings.find(key);
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const std::string DELETE_TEXT =
    "This test PERMANENTLY DELETES everything your character carries and wears: hotbar, inventory, "
    "armor and off-hand. Nothing is dropped, it cannot be undone.\n\n(Your ender chest and chests in the "
    "world are not touched.)\n\nRun the test?";
const std::string BLACK_HOLE_TEXT =
    "This test runs the REAL Black Hole: it swallows the world around your character and DESTROYS THIS "
    "WORLD for good. Afterwards it can't be played any more and you press Next World on the Dashboard "
    "prepared worlds (Chunk Replacement page).\n\nRun the test?";

std::string nuke_text(const Json& settings) {
    const auto it = settings.find("radius");
    // The number appears as JSON writes it, so 12 gives "12" and 12.5 gives "12.5"; a missing or
    // non-numeric radius shows as 32.
    const std::string radius = it != settings.end() && it->is_number() ? it->dump() : "32";
    return "This test drops a nuke on your character: you watch it fall, then a round crater (radius " +
           radius +
           " blocks) is blown into the world where you stand and your character is KILLED (your items drop "
           "in the crater unless keep_inventory is on). The crater cannot be undone.\n\nRun the test?";
}

// The countdown's line for every player; never waits for the game.
void send_bar(GiftsPage& page, const std::string& text) {
    // A callback set on the page takes the place of the posted game job.
    if (page.actionbar)
        page.actionbar(text);
    else
        page.win.post(ops::gift_test::actionbar(text));
}

}  // namespace

// ---- the test buttons ----------------------------------------------------------------------------

void GiftsPage::_sync_test_btn() {
    // An action box entry with empty data stands for no action chosen, so there is nothing to
    // test.
    const bool ok = current.has_value() && !act->currentData().toString().isEmpty();
    test_later_btn->setVisible(!pending);
    test_later_btn->setEnabled(ok);
    _sync_test_btn_main();
}

// One button both starts and cancels: its text follows `pending`, the same value on_test() looks
// at to decide what a click means.
void GiftsPage::_sync_test_btn_main() {
    if (pending) {
        test_btn->setText("Cancel test");
        test_btn->setEnabled(true);
        return;
    }
    test_btn->setText("Test");
    test_btn->setEnabled(current.has_value() && !act->currentData().toString().isEmpty());
}

// The counter goes up before use, giving "gift-test-1", "gift-test-2" and so on, so the check and
// the send of one test also have different keys.
std::string GiftsPage::_test_key() { return "gift-test-" + std::to_string(++_test_n); }

// ---- a click -------------------------------------------------------------------------------------

void GiftsPage::on_test() {
    if (pending) {
        cancel_test();
        return;
    }
    const auto row = editor_row();
    if (!row) return;
    // Without the mode's engine (still starting, waiting for its folder, a failed start) nothing
    // could deliver the test: the start-up's own reason.
    if (!win.controller_info()) {
        win.error("Test", engine_absent_text(win.snapshot()));
        return;
    }
    const auto actions = gift_settings::row_actions(*row, *cfg);
    bool boss = false;
    // One boss among the actions is enough for the whole check to be made as a boss check.
    for (const auto& [name, settings] : actions) boss = boss || field(settings, "type") == "boss";
    // Remembered so that _checked() can tell whether the same gift is still selected when the
    // answer arrives.
    const QString key = current->key;

    // Sound-only tests go straight to _start_test() without the check job, but need a sound entry
    // on the board first.
    if (gift_settings::is_sound_only(actions)) {
        const auto board = _board();
        if (!board || board->entry(key.toStdString()).is_null()) {
            win.error("Test", "This gift is Sound Only but has no sound yet. Click 'Choose sound…' first.");
            return;
        }
        _start_test(*row, actions);
        return;
    }

    status->setText("Checking…");
    using Why = std::optional<std::string>;
    // Each click its own key: no click waits for or is refused by an earlier one.
    win.jobs().run_bg<Why>(
        _test_key(), ops::gift_test::check(boss),
        [self = QPointer<GiftsPage>(this), row = *row, actions, key](JobResult<Why> why,
                                                                     std::exception_ptr err) {
            // The page may be gone when the answer comes, hence the QPointer. Row and actions are
            // copies from the time of the click, so later edits do not change this test.
            if (self) self->_checked(row, actions, key, why ? *why : std::nullopt, err);
        },
        JOB_TIMEOUT_S);
    // `pending` is not set by the check, so the button still reads "Test" until the countdown
    // begins.
    _sync_test_btn();
}

void GiftsPage::_checked(const gift_settings::GiftRow& row,
                         const std::vector<gift_settings::ActionPair>& actions, const QString& key,
                         const std::optional<std::string>& why, std::exception_ptr err) {
    _sync_test_btn();
    const std::string reason = why.value_or(std::string());
    // No value and an empty text both mean the test may run. An exception takes precedence over a
    // reason.
    if (err || !reason.empty()) {
        status->setText("Test not run");
        win.error("Test", err ? error_message(err) : reason);
        return;
    }
    // The streamer moved on while the controller answered: nothing starts.
    if (!current || current->key != key) {
        status->setText({});
        return;
    }
    _start_test(row, actions);
}

// All confirmations come before the delay is saved and `pending` is set, so a refusal at any of
// them leaves no countdown behind.
void GiftsPage::_start_test(const gift_settings::GiftRow& row,
                            const std::vector<gift_settings::ActionPair>& actions) {
    const auto any_type = [&](const char* type) {
        for (const auto& [name, settings] : actions)
            if (field(settings, "type") == type) return true;
        return false;
    };
    if (any_type("clear") && !win.confirm_warn("Delete Inventory - test", DELETE_TEXT, "Run test")) {
        status->setText("Delete Inventory test not run");
        return;
    }
    for (const auto& [name, settings] : actions) {
        if (field(settings, "type") != "nuke") continue;
        if (!win.confirm_warn("Nuke - test", nuke_text(settings), "Run test")) {
            status->setText("Nuke test not run");
            return;
        }
        // One question covers every nuke in the list; the radius it names is the first one's.
        break;
    }
    for (const auto& [name, settings] : actions) {
        // Other chunk fills pass without this question; both the type and the fill must match.
        if (field(settings, "type") != "chunk" || field(settings, "fill") != "black_hole") continue;
        if (!win.confirm_warn("Black Hole - test", BLACK_HOLE_TEXT, "Destroy this world")) {
            status->setText("Black Hole test not run");
            return;
        }
        break;
    }

    // The delay as selected now: a later click on the other button also changes it.
    const int delay_s = this->delay->currentData().toInt();
    (*prefs)["test_delay_s"] = delay_s;
    gift_settings::save_prefs(state_dir, *prefs);

    PendingTest p;
    p.title = current ? current->name.toStdString() : row.gift;
    const std::string key = current ? current->key.toStdString() : row.gift;
    // A gift keyed by its id shows both: the name "Rose" with the key 5655 becomes "Rose (ID
    // 5655)".
    if (all_digits(key)) p.title += " (ID " + key + ")";
    for (std::size_t i = 0; i < row.actions.size(); ++i)
        p.what += (i ? " + " : "") + gift_settings::label(row.actions[i]);
    // A missing or zero quantity adds nothing; two actions with quantity 3 read "A + B x3".
    if (row.qty && *row.qty != 0) p.what += " x" + std::to_string(*row.qty);
    p.actions = actions;
    p.left = delay_s;
    p.sound = key;
    // Set before the two calls below: _sync_test_btn() needs it to offer "Cancel test", and
    // _tick() returns at once without it.
    pending = std::move(p);
    _sync_test_btn();
    // Called directly, so the first line shows without a second's wait and a delay of 0 sends
    // immediately.
    _tick();
}

// ---- the countdown and the send ------------------------------------------------------------------

void GiftsPage::_tick() {
    if (!pending) return;
    // With a delay of 3 the calls show 3, 2 and 1 at seconds 0, 1 and 2, and the send follows at
    // second 3.
    if (pending->left <= 0) {
        // Taken out of `pending` before the send: from here cancel_test() does nothing and a click
        // on the button begins a new test.
        const PendingTest p = std::move(*pending);
        pending.reset();
        status->setText(QString::fromStdString("Sending test: " + p.what + "…"));
        // Looked up again because the engine may have stopped during the countdown.
        if (!win.controller_info()) {
            _test_done(p, engine_absent_text(win.snapshot()), nullptr);
            return;
        }
        using Why = std::optional<std::string>;
        win.jobs().run_bg<Why>(
            _test_key(), ops::gift_test::send(p.title, p.actions, p.sound),
            [self = QPointer<GiftsPage>(this), p](JobResult<Why> err, std::exception_ptr exc) {
                if (self) self->_test_done(p, err ? *err : std::nullopt, exc);
            },
            JOB_TIMEOUT_S);
        _sync_test_btn();
        return;
    }
    const std::string left = std::to_string(pending->left);
    status->setText(QString::fromStdString("Testing " + pending->what + " in " + left + " s…"));
    send_bar(*this, "TEST " + pending->title + ": " + pending->what + " in " + left);
    --pending->left;
    // Each step gets a new number, and its timer goes on only if that number is still the latest.
    // This keeps two timers from counting down the same test.
    const int gen = ++_tick_gen;
    win.scheduler().single_shot(STEP_MS, this, "test countdown", [this, gen] {
        if (gen == _tick_gen) _tick();
    });
}

void GiftsPage::_test_done(const PendingTest& p, const std::optional<std::string>& err,
                           std::exception_ptr exc) {
    // An empty error text counts as success, just like no text at all.
    if (exc || (err && !err->empty())) {
        status->setText("Test not run");
        win.error("Test", exc ? error_message(exc) : *err);
    } else {
        status->setText(QString::fromStdString("Test sent: " + p.title + " → " + p.what));
    }
    _sync_test_btn();
}

void GiftsPage::cancel_test() {
    if (!pending) return;
    // Clearing `pending` alone would not do: a new test started within the same second would also
    // be stepped by the old timer and count down too fast.
    ++_tick_gen;
    if (tick_timer) tick_timer->stop();
    pending.reset();
    status->setText("Test cancelled");
    send_bar(*this, "TEST cancelled");
    _sync_test_btn();
}

// ---- the catalogue -------------------------------------------------------------------------------

void GiftsPage::showEvent(QShowEvent* event) {
    widgets::Page::showEvent(event);
    try {
        // Exceptions are caught here because they must not pass through Qt's event handling.
        auto_refresh();
    } catch (const std::exception&) {
        gui_log().exception("gift list refresh failed");
    }
}

void GiftsPage::_catalog_tick() {
    try {
        // While a download runs the loop writes the catalogue; its end refreshes the page.
        if (!fetching && catalog->reload_if_changed()) _catalog_changed(false);
        if (win.now() - _auto_checked_at >= AUTO_CHECK_S) {
            // Noted before the refresh, so a throw waits for the next half-hour check instead of
            // recurring on each tick.
            _auto_checked_at = win.now();
            auto_refresh();
        }
    } catch (const std::exception&) {
        gui_log().exception("gift list check failed");
    }
}

void GiftsPage::auto_refresh() {
    if (fetching || !catalog->stale()) return;
    // The failure time is set by _check_fetch(), so for 600 seconds after it this returns without
    // a download.
    if (win.now() - _auto_failed_at < FAILED_PAUSE_S) return;
    refresh_catalog(true);
}

void GiftsPage::refresh_catalog(bool silent) {
    if (fetching) {
        // A request that is not silent joins the running download instead of starting a second
        // one. A silent request never turns a visible one silent.
        if (!silent) _silent = false;
        return;
    }
    if (!win.engine_ready()) {
        // Asks again every second until the engine is ready, carrying the same `silent` value
        // along.
        win.scheduler().single_shot(READY_RETRY_MS, this, "gift list refresh",
                                    [this, silent] { refresh_catalog(silent); });
        return;
    }
    _silent = silent;
    fetching = win.call(ops::catalog::refresh(catalog));
    _check_fetch();
}

void GiftsPage::_check_fetch() {
    if (!fetching) return;
    // Polled every 200 ms, since waiting on the future here would freeze the window.
    if (!fetching->ready()) {
        win.scheduler().single_shot(FETCH_POLL_MS, this, "gift list download", [this] { _check_fetch(); });
        return;
    }
    // The copy keeps the result readable after `fetching` is cleared. Clearing comes first so that
    // both outcomes, failure included, leave the page ready for another refresh.
    const Future<void> done = *fetching;
    fetching.reset();
    if (const auto e = done.error()) {
        // Starts the pause that auto_refresh() observes.
        _auto_failed_at = win.now();
        gui_log().warning(
            "Could not update the TikTok gift list in the background (the saved list is used, tried again "
            "later): %s",
            error_message(e));
        return;
    }
    _catalog_changed(true);
}

void GiftsPage::_catalog_changed(bool refreshed) {
    // Both maps are renewed before fill() below, which finds ids, names and coins through them.
    _by_id = catalog->by_id();
    _ids_by_name = catalog->ids_by_name();
    if (refreshed) {
        std::set<std::string> keep;
        // Only rows saved under an id are put in the keep set; rows saved by name are not.
        for (const auto& r : rows)
            if (r.is_id()) keep.insert(r.gift);
        const auto [changed, removed] = icons->refreshed(keep);
        if (changed != 0 || removed != 0)
            gui_log().info("Gift pictures: %d changed (fetched again), %d of removed gifts deleted",
                           static_cast<std::int64_t>(changed), static_cast<std::int64_t>(removed));
    } else {
        // Reached when the catalogue file changed without a download by this page: the icons get
        // the new entries and preload from them.
        icons->set_by_id(catalog->by_id());
        icons->preload();
    }
    // The streamer may be in the middle of an assignment: the panel keeps its search, its pick and
    // a typed id, and only the editor behind it takes the refreshed gift.
    const bool assigning = ed_stack->currentIndex() == 1;
    {
        // Sets _keep_panel for the duration of fill() and puts the earlier value back when the
        // block ends, even if fill() throws.
        const QScopedValueRollback keep(_keep_panel, assigning);
        fill();
    }
    // Runs after the block, so _keep_panel already has its earlier value again.
    if (assigning) _suggest();
}

}  // namespace ostrel::qtui::gifts
