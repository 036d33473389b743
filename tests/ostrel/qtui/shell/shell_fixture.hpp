#pragma once

// The main window over a bridge that never starts, offscreen, with the test options: no poll
// timer, no watchdog, a hand-fired scheduler, recording shortcuts, an optional recording crown
// root.

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/platform/hotkey.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// A root that records the crown calls it gets.
class RecordingCrown : public QWidget, public qtui::CrownRoot {
public:
    std::vector<std::string> calls;
    void set_light(const std::optional<std::string>& mode) override {
        calls.push_back("light:" + mode.value_or(""));
    }
    void set_art(const QImage&, const QRectF&, const QRectF&) override {}
    void hide_art() override {}
    void set_scroll(int px) override { calls.push_back("scroll:" + std::to_string(px)); }
    void place_crown(const qtui::CrownPlacement& k, bool glide) override {
        placed.push_back(k);
        calls.push_back(std::string("crown") + (glide ? ":glide" : ":jump"));
    }
    void play_intro(double seconds) override { intro_s.push_back(seconds); }
    double intro() const override { return 1.0; }
    void set_intro(double) override {}
    void set_busy(bool b) override { busy_ = b; }
    bool busy() const override { return busy_; }
    bool failed() const override { return false; }
    qtui::ArtProgram art_program() const override { return qtui::ArtProgram::Undecided; }

    std::vector<qtui::CrownPlacement> placed;
    std::vector<double> intro_s;
    int scrolls() const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind("scroll:", 0) == 0;
        return n;
    }

private:
    bool busy_ = false;
};

class ShellTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();  // the header's theme toggle reads the manager
        set_root_for_tests(root_.path());
    }

    // The configuration shipped with the program, changed by `edit`.
    static Json shipped_config() {
        return load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    }

    std::unique_ptr<qtui::MainWindow> make(const std::string& mode, Json cfg = shipped_config(),
                                           bool simulate = false, bool crown = false) {
        BackendOptions bo;
        bo.simulate = simulate;
        bo.start_server = start_server;
        bo.mode = mode;
        // Never started and never destroyed: no controller thread exists.
        backend_ = kept_for_life(new Backend(std::move(cfg), bo));
        qtui::MainWindow::Options o;
        o.watchdog = false;
        o.poll_timer = false;
        o.scheduler = &sched;
        o.hotkey_backend = hotkeys;
        o.screen_area = [this] { return area; };
        o.open_url = [this](const QString& u) {
            opened.push_back(u.toStdString());
            return browser;
        };
        if (site) o.site_url = *site;
        // Window tests listen on no port unless they ask for the real overlay server.
        o.make_overlay = [](overlay::StateProvider state, int port,
                            std::optional<std::filesystem::path> dir) {
            return std::make_unique<overlay::OverlayStandIn>(std::move(state), port, std::move(dir));
        };
        if (tune) tune(o);
        if (crown) {
            o.make_root = [this] {
                crown_ = new RecordingCrown;
                return static_cast<QWidget*>(crown_);
            };
        }
        return std::make_unique<qtui::MainWindow>(*backend_, std::move(o));
    }

    TempDir root_;
    bool start_server = false;  // the run starts game servers (no --no-server)
    Backend* backend_ = nullptr;
    RecordingCrown* crown_ = nullptr;

public:
    FakeScheduler sched;
    std::shared_ptr<platform::FakeHotkeys> hotkeys = std::make_shared<platform::FakeHotkeys>();
    std::optional<QRect> area = QRect(0, 0, 1920, 1040);
    std::optional<QString> site;
    std::vector<std::string> opened;
    bool browser = true;  // whether open_url finds a browser
    // Changes the test options after the fixture's own.
    std::function<void(qtui::MainWindow::Options&)> tune;
};

}  // namespace ostrel::testing
