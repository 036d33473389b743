// The account and updates dialog, fresh and after a check that found a release.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "gallery.hpp"
#include "ostrel/qtui/account/account_dialog.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::gallery {

namespace {

// Registers three pictures of the account dialog over one dashboard page: untouched, after a check
// that returns a release, and after a check that throws. Host and the two updaters answer with
// fixed data, so the pictures depend on no real config, game or network. The job runner given to
// the dialog calls each body on the spot, so a job has ended when the runner returns and no
// waiting is needed before the picture is laid.
class Host : public qtui::AccountHost {
public:
    std::shared_ptr<const Json> config() const override {
        return std::make_shared<const Json>(Json{{"tiktok", {{"username", "lumen.plays"}}}});
    }
    QString settings_path() const override { return "/home/lumen/Games/Velmora/survival/config.json"; }
    std::shared_ptr<const Json> snapshot() const override {
        return std::make_shared<const Json>(
            Json{{"mc", {{"player", "Steve"}}}, {"tiktok", {{"state", "DISCONNECTED"}}}});
    }
    QString display_name() const override { return "Lumen"; }
    void open_setup() override {}
    void on_close(bool) override {}
};

// Offers the same release on every check. Download and install do nothing, so no picture can touch
// the disk through this updater.
class Found : public updater::Updater {
public:
    std::optional<updater::Release> check() override {
        // The values are matched by position, so they must follow the field order of
        // updater::Release.
        return updater::Release{"1.4.0",
                                "Faster gift queue, a new Parkour map and a calmer night sky.",
                                "velmora-1.4.0.zip",
                                12'345'678,
                                std::string(64, '0'),
                                0,
                                "",
                                ""};
    }
    std::filesystem::path download(const updater::Release&, const updater::Progress&) override { return {}; }
    void install(const std::filesystem::path&, const updater::Release&, const std::string&,
                 const std::filesystem::path&, const std::filesystem::path&) override {}
    std::filesystem::path app_restart_command() override { return {}; }
};

// No update server reachable: the error names the address it tried.
class Unreachable : public Found {
public:
    std::optional<updater::Release> check() override {
        throw std::runtime_error(
            "Could not reach https://updates.velmora.example/releases/latest/velmora-linux-x86_64.json "
            "(Connection refused)");
    }
};

// One static host serves all the dialogs and outlives them, so a dialog may keep a reference to
// it.
Host& host() {
    static Host h;
    return h;
}

// Passes no card title, so the page shows its heading and subtitle without a glass card.
void page(QWidget* parent) { dialog_page(parent, "Dashboard", "Your LIVE, your world, your gifts."); }

qtui::AccountDialog* make(QWidget* root) {
    // Jobs run at once on this thread: the gallery shows states, not timing.
    return new qtui::AccountDialog(root, host(), std::make_shared<Found>(),
                                   [](std::function<void()> body) { body(); });
}

// The object is never used by name; constructing it at start-up adds the section. The dialog is
// made in after_show, once root is visible, and the last {} leaves the extra backdrop light empty.
GallerySection fresh{{
    "account_fresh",
    {1000, 720},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) { place_dialog(root, make(root)); },
    {},
}};

GallerySection found{{
    "account_release",
    {1000, 760},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        auto* d = make(root);
        // The order matters: check, then poll, then place, because place_dialog lays the dialog's
        // picture and a later change of state would not appear in it.
        d->check_updates();
        d->poll_update();
        place_dialog(root, d);
    },
    {},
}};

// The failed check's long line wraps inside the card; "Open setup guide" keeps its whole width.
GallerySection failed{{
    "account_check_failed",
    {1000, 760},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        // Built here rather than through make, which always supplies Found; the host and the
        // immediate job runner are the same.
        auto* d = new qtui::AccountDialog(root, host(), std::make_shared<Unreachable>(),
                                          [](std::function<void()> body) { body(); });
        d->check_updates();
        d->poll_update();
        place_dialog(root, d);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
