// The control window's services to the Tk gift windows: the shared gift catalogue, the gift list
// download and the save hook that makes saved gift sections active in the running engine.

#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/ops/catalog.hpp"
#include "ostrel/ops/gifts.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/tk/gift_settings.hpp"
#include "ostrel/tk/gui_log.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel::tk {

std::shared_ptr<gift_catalog::Catalog> MainWindow::ensure_catalog() {
    if (!catalog) {
        // The Qt gift page reads the same folder, so both windows share one catalogue file.
        const auto dir = b.catalog_dir().empty() ? b.gift_state_dir() : b.catalog_dir();
        catalog = std::make_shared<gift_catalog::Catalog>(dir);
    }
    return catalog;
}

void MainWindow::refresh_gift_library(std::function<void(std::optional<std::string> error)> callback) {
    Future<void> done = b.call(ops::catalog::refresh(ensure_catalog()));
    tk.poll_until(200, [done, callback]() mutable {
        if (!done.ready()) return false;
        if (auto e = done.error()) {
            gui_log().error("Could not download the TikTok gift list: %s", error_message(e));
            callback(download_failure_text(e));
        } else {
            callback(std::nullopt);
        }
        return true;
    });
}

void MainWindow::saved(const Json& actions, const Json& gifts) {
    int assigned = 0;
    if (gifts.is_object())
        for (auto it = gifts.begin(); it != gifts.end(); ++it)
            if (it.key().empty() || it.key()[0] != '_') ++assigned;
    // The op runs on the loop with or without a controller; the configuration belongs there.
    b.call(ops::gifts::apply(actions, gifts)).wait_for(options_.apply_wait_s);
    _sim_gifts(gifts);
    gui_log().info("Gift settings saved: %d gift(s) assigned; %s", assigned,
                   std::string(gift_settings::when_active(b.has_controller())));
}

std::shared_ptr<GiftSettingsWindow> MainWindow::on_gift_settings() {
    if (gift_win && gift_win->exists()) {
        tk.call({"raise", gift_win->win});
        tk.call({"focus", "-force", gift_win->win});
        return gift_win;
    }
    // The state folder is worked out at each opening (the processor's once the controller exists).
    gift_win = open_window(
        tk, root, *b.config(), [this](const Json& actions, const Json& gifts) { saved(actions, gifts); },
        b.gift_state_dir(), ensure_catalog(),
        [this](std::function<void(std::optional<std::string>)> done) {
            refresh_gift_library(std::move(done));
        },
        std::make_shared<GiftTestRunner>(b));
    return gift_win;
}

}  // namespace ostrel::tk
