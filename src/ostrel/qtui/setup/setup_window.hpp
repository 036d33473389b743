#pragma once

// The setup guide: the first-run window that takes the streamer through what is still missing, one
// idea per screen ("tiktok", "ready", "done"), resuming where it stopped since every decision is
// taken afresh from the configuration and the disk (setup::checks). At start-up `run` shows it
// and waits in a local event loop; from the running program it is shown application-modal and its
// result is not read.
//
// Threads: everything runs on the GUI thread except the install sequence's two workers,
// "java-install" and "server-setup", which touch no widget and share only the InstallJob record
// (under its mutex, held by shared ownership so a window closed or replaced mid-install leaves the
// worker's record alive). The GUI thread polls the record every 150 ms.
//
// Tests: the Java places, the installers, the light and the time of day are options; the 16 ms
// animation timer and the 150 ms poll honour the kit's motion timers' switch, so in tests they
// never start and the test calls tick() and install_poll() itself.
//
//   SetupWindow guide(cfg);
//   if (!guide.run()) return 4;

#include <QPointer>
#include <QPropertyAnimation>
#include <QTime>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/server/setup_checks.hpp"
#include "ostrel/util/json.hpp"

class QEventLoop;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;

namespace ostrel::qtui {

class CrownRoot;
class AmbientClient;
class MsgLabel;
class Ring;

// The installation steps the guide runs on its workers, with the hosts its details lines name.
struct SetupInstallers {
    // Puts Java 21 into `dest`; returns the java path. Throws server_setup::SetupError.
    std::function<std::string(const std::filesystem::path& dest, const server_setup::Progress& progress)>
        java;
    // Installs the Paper server into `dir` with the plugin; returns the summary.
    std::function<std::string(const std::filesystem::path& dir, const std::filesystem::path& plugin,
                              const server_setup::Progress& progress)>
        server;
    std::string java_host = "adoptium.net";
    std::string paper_host = "papermc.io";

    // The installation steps over `endpoints` (the default: the public services).
    static SetupInstallers real(const server_setup::Endpoints& endpoints = {});
};

struct SetupOptions {
    bool from_app = false;  // opened from the running program
    bool starts_server = true;  // the run starts the game server itself (not --no-server)
    java_finder::Places places = java_finder::linux_places();
    SetupInstallers installers = SetupInstallers::real();
    // Hands a saved TikTok name to the running configuration (from the program); may be empty.
    std::function<void(const std::string& name)> name_saved;
    // The local time of day of the details lines; empty: the system's.
    std::function<QTime()> time_of_day;
    // Makes the light (a QWidget that is a CrownRoot and an AmbientClient); empty: the OpenGL
    // light where it may be used. A null result or a throw leaves the window without a light.
    std::function<QWidget*()> make_light;
    // The available area of the screen the guide opens on; empty: the primary screen's. The guide
    // starts no larger than it, centred on it.
    std::function<std::optional<QRect>()> screen_area;
};

// The record of a running install sequence, shared by the GUI thread and one worker.
struct InstallJob {
    struct Fields {
        std::optional<std::string> part;  // "java", "server", "eula", "end"; none before the first
        bool done = false;
        std::string err;
        std::int64_t n = 0;
        std::int64_t size = 0;
        std::string msg;
        bool running = false;  // the sequence goes on: a window follows it
        bool orphan = false;   // its window went; only the worker's current part goes on
    };
    Fields get() const {
        std::lock_guard lock(m);
        return f;
    }
    // A sequence still runs on this record: its window follows it, or a worker still writes.
    bool busy() const {
        std::lock_guard lock(m);
        return f.running && !(f.orphan && f.done);
    }
    template <class F>
    void update(F fn) {
        std::lock_guard lock(m);
        fn(f);
    }

private:
    mutable std::mutex m;
    Fields f;
};

class SetupWindow : public QWidget {
public:
    explicit SetupWindow(const Json& cfg, SetupOptions options = {});
    ~SetupWindow() override;

    // The screens still to show: "tiktok" without a name, "ready" while Java, the server or the
    // EULA is missing, "done" always.
    std::vector<std::string> flow() const;
    std::string first_screen() const { return flow().front(); }
    // Shows a screen by name (std::invalid_argument for an unknown name, before any change)...
    void go(const std::string& screen);
    // ... or by step number (out of range: "done").
    void go(int step);
    void advance();
    void recheck();
    void refresh();
    void finish();
    // Shows the window and waits until it closes; true when the guide was finished. On a headless
    // platform (no modal run allowed) it shows nothing, says what is missing on the error output
    // and returns false.
    bool run();
    // The 16 ms animation step.
    void tick();

    // The TikTok name: the live check and the save.
    void tt_live();
    void save_tiktok();
    // One time-stamped line in the details box, also logged.
    void detail(const QString& line);

    // The install sequence.
    void install_all();
    void install_poll();
    void java_look_again();

    // Look members (geometry and painting live in setup_look).
    QRect ring_geometry() const;

    // The configuration the guide checks and writes (its own copy).
    const Json& cfg() const { return *cfg_; }

    // --- state ---
    bool from_app = false;
    bool result = false;
    setup::SetupState state;
    int index = 0;
    std::string screen;
    QWidget* light = nullptr;
    Ring* ring = nullptr;
    QWidget* col = nullptr;
    QScrollArea* scroll = nullptr;  // the column's content: a screen taller than its room scrolls
    QStackedWidget* stack = nullptr;
    std::map<std::string, QWidget*> screens;
    QWidget* dots = nullptr;
    QTimer* timer = nullptr;
    QTimer* anim_timer = nullptr;
    std::vector<std::string> flow0;
    // Present exactly while a sequence runs. One sequence per program: two would stream into the
    // same files and move the same runtime folder.
    std::shared_ptr<InstallJob> job;
    QTimer* poll = nullptr;

    // --- screens' widgets ---
    QLabel* tt_sub = nullptr;
    QLineEdit* tt = nullptr;
    MsgLabel* tt_check = nullptr;
    MsgLabel* tt_msg = nullptr;
    QPushButton* tt_btn = nullptr;
    QLabel* r_title = nullptr;
    QLabel* r_sub = nullptr;
    QPushButton* install_btn = nullptr;
    MsgLabel* r_status = nullptr;
    MsgLabel* r_err = nullptr;
    MsgLabel* r_missing = nullptr;  // the failing checks of the game server, empty when none
    QPushButton* details_btn = nullptr;
    QPushButton* java_again = nullptr;
    QPlainTextEdit* details = nullptr;
    // The Details box's height: what fits beside its link, between two lines and six.
    static constexpr int DETAILS_MIN_H = 40;
    static constexpr int DETAILS_MAX_H = 110;
    QLabel* d_title = nullptr;
    QLabel* d_sub = nullptr;
    QPushButton* join_btn = nullptr;

    // Animations of the last animated entry (null until one ran).
    QPointer<QPropertyAnimation> fade;
    QPointer<QPropertyAnimation> rise;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes and centres the window on the screen's available area, its frame included.
    void place_on_screen();
    // Scrolls the column so `w` (just shown) is in view.
    void reveal(QWidget* w);
    // Lays the open Details box over the column beside its link, in the column's view.
    void place_details();
    void reveal_now();

    friend class DotsStrip;

    QWidget* build_tiktok();
    QWidget* build_ready();
    // The "Getting ready" screen's line under its title: what the install brings (the server alone
    // when a Java is found already, nothing when the server is there too) and that continuing
    // accepts the EULA.
    static QString ready_sub_text(bool java_found, bool server_found);
    QWidget* build_done();
    void enter_screen();
    void place_ring();
    void next_part();
    // `text` replaces the advice to check the connection (a check that failed is no network fault).
    void install_failed(const InstallJob::Fields& f, const QString& text = {});
    void install_succeeded();
    void start_worker(const std::string& name, std::function<std::string()> step,
                      std::function<std::string(const std::exception&)> wrap);
    setup::SetupState fresh_checks() const;
    // Takes fresh checks into `state`; a check that throws (an unreadable eula.txt) keeps the last
    // state, is shown on `line` and logged once until a check succeeds again.
    bool check_now(MsgLabel* line, QString* why = nullptr);
    // One "\n- ..." line per failing check; the TikTok name's only `with_name`.
    std::string missing_text(bool with_name = true) const;
    // Logs the game server's failing checks once, and again only when they change.
    void log_missing();

    std::unique_ptr<Json> cfg_;
    SetupOptions options_;
    CrownRoot* crown_ = nullptr;
    AmbientClient* ambient_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool recheck_failed_ = false;
    std::string logged_missing_;
    bool placed_with_frame_ = false;
    QPointer<QWidget> reveal_;
};

}  // namespace ostrel::qtui
