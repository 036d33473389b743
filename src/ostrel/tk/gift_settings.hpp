#pragma once

// The Tk Gift Settings window: the streamer's gift assignments as a list with pictures, a form that
// changes one assignment at a time and says what a typed gift name or id will be saved as, the test
// box and the bottom row. open_window builds it; the operations share the window-wide values below
// (the members of one object, which the control window and the tests use). Tk thread only.
//
//   auto w = tk::open_window(tk, ".", cfg, on_saved, state_dir, catalog, refresh_fn);
//   w->edit(0);  w->describe("5655");  w->refresh_list();

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/gifts/settings.hpp"
#include "ostrel/tk/gift_library.hpp"
#include "ostrel/tk/gift_tester.hpp"
#include "ostrel/tk/icon_loader.hpp"
#include "ostrel/tk/tk.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::tk {

using OnSaved = std::function<void(const Json& actions, const Json& gifts)>;

class GiftSettingsWindow {
public:
    // The shared state of the window's operations.
    // The test waiting for its countdown.
    struct Pending {
        gift_settings::GiftRow row;
        std::vector<gift_settings::ActionPair> actions;
        int left = 0;
        std::string what;
        std::string after;  // the pending one-second timer, "" before the first
    };
    struct State {
        bool dirty = false;
        std::optional<std::size_t> editing;
        std::optional<Json> picked;  // at least "id" and "name"
        std::optional<Pending> pending;
        bool cooldown = false;
    };

    Session& tk;
    Json cfg;
    OnSaved on_saved;
    std::filesystem::path state_dir;
    std::shared_ptr<gift_catalog::Catalog> catalog;
    std::shared_ptr<IconLoader> icons;
    RefreshFn refresh_fn;
    std::shared_ptr<GiftTestRunner> tester;
    std::string win;
    std::vector<gift_settings::GiftRow> rows;
    Json prefs;
    std::vector<std::string> choices;
    State st;
    std::vector<std::string> test_buttons;
    std::map<std::size_t, std::pair<std::string, std::string>> row_icons;  // k -> (label, gift id)
    std::string blank;
    std::string canvas, inner;
    std::string gift_var, act_var, qty_var, delay_var;
    std::string gift_info, act_box, qty_box, qty_hint, add_btn, new_btn, browse_btn;
    std::string cancel_btn, test_status, status, save_btn, close_btn;
    std::string _poll;
    // Why seen_gifts.txt could not be read at the last look (empty: it could); shown on the status
    // line while it lasts and stops a save.
    mutable std::string seen_error;
    std::shared_ptr<LibraryWindow> library;

    GiftSettingsWindow(Session& tk, std::string parent, Json cfg, OnSaved on_saved,
                       std::filesystem::path state_dir, std::shared_ptr<gift_catalog::Catalog> catalog,
                       RefreshFn refresh_fn, std::shared_ptr<GiftTestRunner> tester);
    ~GiftSettingsWindow();
    GiftSettingsWindow(const GiftSettingsWindow&) = delete;
    GiftSettingsWindow& operator=(const GiftSettingsWindow&) = delete;

    // --- the three look-ups ----------------------------------------------------------------------
    gift_settings::KnownGifts known() const;
    // The status line's text for the list: its count, or why the seen gifts cannot be read.
    std::string list_status() const;
    std::optional<std::string> action_of(const std::string& lbl) const;
    std::string describe(const std::string& key, const std::string& name = {}) const;

    // --- the list and the form -------------------------------------------------------------------
    void refresh_list();
    void poll_icons();
    void on_action();
    void on_gift_typed();
    void clear_form();
    void edit(std::size_t k);
    void remove(std::size_t k);
    void picked_from_library(const GiftRef& g);
    std::shared_ptr<LibraryWindow> browse();
    // --- adding, saving, closing -------------------------------------------------------------------
    // (configuration key, display name) for the gift in the form.
    std::pair<std::string, std::string> resolve_key() const;
    void on_add();
    // True when config.json was written.
    bool on_save();
    void on_close();

    // --- test runs -----------------------------------------------------------------------------------
    // The Test buttons: disabled while a test waits or cools down.
    void set_test_buttons();
    void start_test(const gift_settings::GiftRow& row);
    void tick();
    void end_cooldown();
    void cancel_test();

    bool exists() { return tk.exists(win); }

private:
    void build(const std::string& parent);
    void unbind_wheel();
    // Takes away everything that could call this object: timers, the variable trace, the
    // application-wide wheel scripts, the commands, the blank picture. Once, when the window is
    // destroyed (or this object goes first).
    void release();
    std::vector<std::string> commands_;
    std::string wheel_cmd_;
    std::string gift_trace_;
    std::string cooldown_after_;
    std::function<bool()> tk_alive_;
    bool released_ = false;
};

// Builds the window (shown at once, transient for `parent`, no grab). `catalog` none: the one of
// `state_dir`.
std::shared_ptr<GiftSettingsWindow> open_window(Session& tk, const std::string& parent, const Json& cfg,
                                                OnSaved on_saved, const std::filesystem::path& state_dir,
                                                std::shared_ptr<gift_catalog::Catalog> catalog = nullptr,
                                                RefreshFn refresh_fn = {},
                                                std::shared_ptr<GiftTestRunner> tester = nullptr);

}  // namespace ostrel::tk
