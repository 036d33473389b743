#pragma once

// The dashboard of 100-Dedur Uzuvode and the Dropper: the map choice with every map's progress, the
// one-button preparation of the played map (EULA, Java 25, Paper, the map or the Dropper world, the
// settings and the plugin, on a worker thread), how to join and the run's controls, the
// connections and the latest gifts. The played map is fixed for the page's life: a switch restarts
// the program. GUI thread only, except the preparation worker, which writes only its own state.
//
//   auto* d = new ParkourDashboard(services, "parkour", parkour_dashboard_host());
//   d->refresh(snapshot);   // every poll while shown

#include <QList>
#include <QString>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace ostrel::qtui {

class WindowServices;
class GiftFeed;
namespace widgets {
class Card;
class Pill;
class Segmented;
}  // namespace widgets
namespace pages {
class ConnRow;
}

namespace parkour {

// What the dashboard reads from and asks of the main window. An unset reader gives its default
// (the title unchanged, no gifts); an unset action does nothing (pk_switch_map: false).
struct ParkourDashboardHost {
    std::function<QString()> game_title;
    // The latest gifts, newest first.
    std::function<std::vector<GiftEntry>()> latest;
    std::function<void(const std::string& user)> on_connect;
    std::function<void()> on_disconnect;
    std::function<void()> on_pause;
    std::function<void()> on_start_server;
    // False under --no-server: this run starts no server by itself.
    bool starts_server = true;
    std::function<void()> pk_new_run;
    std::function<void(const std::string& text)> pk_goto;
    std::function<void()> pk_cancel_reset;
    std::function<void(const std::string& source)> pk_unstuck;
    std::function<void(const std::string& kind)> pk_overlay;
    // The map switch with its question; true when the switch has begun.
    std::function<bool(const std::string& map_id)> pk_switch_map;
    // Hands an address to the system's browser.
    std::function<bool(const QString& url)> open_url;
};

// The preparation's progress, shared by the page and its worker thread: every field under `mu`,
// `done` written last, so a reader that sees it also sees the final `err` and `msgs`.
struct PrepState {
    std::mutex mu;
    bool done = false;
    std::string err;
    std::string step;  // "java", "paper", "map"; empty until the first report
    std::int64_t n = 0;
    std::int64_t t = 0;  // 0: the server gave no length
    std::vector<std::string> msgs;
};

class ParkourDashboard : public widgets::Page, public pages::Refreshable, public LatestGiftsPage {
    Q_OBJECT
public:
    // The preparation: (progress, server folder, map id) -> the setup's result lines.
    using Progress = std::function<void(const std::string& step, std::int64_t n, std::int64_t t)>;
    using PrepareFn = std::function<std::vector<std::string>(const Progress&, const std::filesystem::path& sd,
                                                             const std::string& map_id)>;

    // `mode`: "parkour" or "dropper". `java_places`: where the Java search looks (the EULA check
    // at construction and the preparation).
    ParkourDashboard(WindowServices& w, std::string mode, ParkourDashboardHost host = {},
                     java_finder::Places java_places = java_finder::linux_places());
    ~ParkourDashboard() override;

    void refresh(const Json& s) override;
    void open_map_page();
    void _map_clicked(int i);
    void _map_line();
    void on_connect_btn();
    void on_prepare();
    void _prep_poll();

    // LatestGiftsPage: the six plain rows until the window's polish turns them into a feed.
    std::vector<QWidget*> gift_rows() const override;
    GiftFeed* feed() const override { return feed_; }
    void set_feed(GiftFeed* feed) override { feed_ = feed; }

    // The Dropper maps' segment labels (any other map shows its name).
    static QString segment_label(const std::string& map_id);

    QPushButton* pause_btn = nullptr;
    QPushButton* newrun_btn = nullptr;
    std::string map_id;
    bool dropper = false;
    std::vector<std::string> order;
    widgets::Segmented* map_seg = nullptr;
    QLabel* map_credits = nullptr;
    QLabel* map_info = nullptr;
    QLabel* map_explain = nullptr;  // Dropper only
    widgets::Card* map_card = nullptr;
    widgets::Card* prep = nullptr;
    widgets::Pill* prep_pill = nullptr;
    QLabel* prep_text = nullptr;
    QCheckBox* eula_box = nullptr;
    QLabel* eula_link = nullptr;  // none where this build names no address
    QCheckBox* terms_box = nullptr;
    QLabel* terms_link = nullptr;  // not for a Dropper map, nor where the map names no address
    QLabel* prep_msg = nullptr;
    QPushButton* prep_btn = nullptr;
    QPushButton* page_btn = nullptr;  // only for a map the program may not download
    widgets::Card* play = nullptr;
    QLabel* play_text = nullptr;
    QLineEdit* goto_field = nullptr;
    QPushButton* goto_btn = nullptr;
    QPushButton* cancel_reset_btn = nullptr;
    QPushButton* unstuck_btn = nullptr;
    QPushButton* save_win_btn = nullptr;
    QLabel* urls = nullptr;
    pages::ConnRow* r_tt = nullptr;
    QLineEdit* user = nullptr;
    QPushButton* connect_btn = nullptr;
    pages::ConnRow* r_mc = nullptr;
    QPushButton* server_btn = nullptr;
    // (row widget, name label, pill), top to bottom.
    std::vector<std::tuple<QWidget*, QLabel*, widgets::Pill*>> rows;
    QLabel* gifts_empty = nullptr;
    std::filesystem::path sd;
    std::shared_ptr<PrepState> _prep;
    QTimer* _prep_timer = nullptr;
    // The readiness cache: the last answer and when its check began (0: check at the next refresh).
    double _ready_at = 0.0;
    bool _ready = false;
    // The preparation the worker runs (default: the Parkour setup's prepare over `java_places`).
    PrepareFn prepare_fn;

    // Whether the server folder holds what the map needs (its plugin, maps and Java), as the last
    // readiness check answered; none before a first answer. Starts a check when one is due, so a
    // caller that is not the page (Home) sees it follow.
    std::optional<bool> prepared(double now);
    // How the setup text names a map's source (exposed for the tests' table).
    QString source_text() const;
    // The game server as this mode names it: "Dropper server" or "Parkour server" (the same
    // folder's server runs either).
    QString server_name() const { return dropper ? "Dropper server" : "Parkour server"; }

    // What the page says while its first status is out.
    static constexpr const char* CHECKING = "Checking ...";
    // The room of the preparation's message line, in lines.
    static constexpr int PREP_LINES = 2;

private:
    void build_map_card();
    void build_prepare_card(QWidget* column_owner);
    void start_ready_check(double now);
    void start_first_status(const java_finder::Places& places);
    // The first status's answer (null after a failure or no answer within its time).
    void first_status(const Json* st, const std::exception_ptr& e);

    WindowServices& w_;
    ParkourDashboardHost host_;
    GiftFeed* feed_ = nullptr;
    bool ready_checking_ = false;
    bool ready_known_ = false;           // a readiness check has answered
    bool status_pending_ = false;        // the first status has not answered yet
    bool ready_failure_logged_ = false;  // a failed check is logged once
};

// "%.1f" of x / 1,000,000, half to even on the exact value, no locale.
std::string megabytes(std::int64_t bytes);

}  // namespace parkour
}  // namespace ostrel::qtui
