// The dashboard as its constructor leaves it: every card, text and connection, the initial ticks of
// the two acceptance boxes, and the first status (the Parkour folder's EULA and readiness), asked
// off the GUI thread.

#include "ostrel/qtui/parkour/dashboard.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <tuple>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/ops/parkour.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::parkour {

namespace fs = std::filesystem;
namespace pk = ostrel::parkour;
using widgets::label;

namespace {

// The Survival server's eula.txt accepts the EULA: "eula=true" exactly as written (undecodable
// bytes dropped). A file that cannot be read counts as not accepted.
bool survival_eula(const Json& cfg) {
    fs::path dir;
    if (const Json& p = cfg.value("_survival_path", Json()); p.is_string() && !p.get<std::string>().empty())
        dir = fs::path(p.get<std::string>()).parent_path();
    const fs::path file = dir / "server" / "eula.txt";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::int32_t cp = utf8_next(bytes, i);
        if (cp >= 0) utf8_append(text, cp);
    }
    return text.find("eula=true") != std::string::npos;
}

// "Dropper, Dropper Short by Velmora" / "PP1, PP2, PP3 by X · 100 Levels 2 by Y": names grouped by
// creator in the order their creators first appear.
QString credit_line(const std::vector<std::string>& order) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& id : order) {
        const pk::MapInfo& m = pk::map_info(id);
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == m.creator; });
        if (it == groups.end()) {
            groups.push_back({m.creator, {}});
            it = std::prev(groups.end());
        }
        it->second.push_back(m.name);
    }
    QStringList parts;
    for (const auto& [creator, names] : groups) {
        QStringList n;
        for (const auto& name : names) n << qs(name);
        parts << n.join(", ") + (creator.empty() ? QString() : " by " + qs(creator));
    }
    return parts.join(QString::fromUtf8(" \u00b7 "));
}

QString bold(const std::string& s) { return "<b>" + qs(s).toHtmlEscaped() + "</b>"; }

}  // namespace

QString ParkourDashboard::segment_label(const std::string& id) {
    if (id == "dropper") return QString::fromUtf8("Classic \u00b7 100 long levels");
    if (id == "dropper_short") return QString::fromUtf8("Short \u00b7 windmill finale");
    return qs(pk::map_info(id).name);
}

std::string megabytes(std::int64_t bytes) {
    return py::format("%.1f", {py::Value(static_cast<double>(bytes) / 1'000'000.0)});
}

QString ParkourDashboard::source_text() const {
    const pk::MapInfo& mi = pk::map_info(map_id);
    const QString esc_creator = qs(mi.creator).toHtmlEscaped();
    if (pk::is_dropper(map_id))
        return "<b>the Dropper levels</b> (designed and built by Velmora itself: nothing to download, the "
               "server "
               "builds them on its first start)";
    // A creator or site left empty in this build's settings is left out of the sentence.
    const QString by = mi.creator.empty() ? QString() : " by " + esc_creator;
    if (!mi.url.empty())
        return bold(mi.name) + by + (mi.site.empty() ? QString() : " from " + link(qs(mi.site), mi.page)) +
               " (the official map, unchanged)";
    if (mi.zip_glob.empty())
        return bold(mi.name) +
               " can't be downloaded by this build of Velmora: its download address is not set";
    return bold(mi.name) + by + " (the official map, unchanged). " +
           (mi.site.empty() ? QString("The map's site") : qs(mi.site).toHtmlEscaped()) +
           " doesn't allow apps to download maps, so: click <b>Open the map page</b>, press <b>Download</b> "
           "there, then <b>Prepare</b>: Velmora finds the file in your Downloads folder and sets it up";
}

ParkourDashboard::ParkourDashboard(WindowServices& w, std::string mode, ParkourDashboardHost host,
                                   java_finder::Places java_places)
    : widgets::Page("Good evening", QString::fromUtf8("Starting\u2026")), w_(w), host_(std::move(host)) {
    // The subtitle carries the engine's start-up error, the TikTok name and the player's name.
    sub()->setTextFormat(Qt::PlainText);
    pause_btn = widgets::button("Pause gifts");
    widgets::hold_widest(pause_btn, {"Pause gifts", "Resume gifts"});
    newrun_btn = widgets::button("Start New Run", "primary");
    actions->addWidget(pause_btn);
    actions->addWidget(newrun_btn);

    const std::shared_ptr<const Json> cfg_ptr = w_.config();
    const Json& cfg = *cfg_ptr;
    map_id = pk::map_of(cfg);
    dropper = mode == "dropper";
    if (dropper)
        order.assign(pk::DROPPER_ORDER.begin(), pk::DROPPER_ORDER.end());
    else
        order.assign(pk::ORDER.begin(), pk::ORDER.end());
    sd = pk::server_dir(cfg);
    prepare_fn = [java_places](const Progress& progress, const fs::path& dir, const std::string& id) {
        return pk::prepare(progress, {}, dir, id, {}, java_places);
    };

    build_map_card();
    add(map_card);

    auto* row = widgets::hbox(nullptr, {}, 20);
    auto* left = widgets::vbox(nullptr, {}, 20);
    build_prepare_card(this);
    left->addWidget(prep);

    play = new widgets::Card(24, 12);
    play->lay->addWidget(label("Play", "cardTitle"));
    const QString mc = qs(pk::MC_VERSION);
    play_text =
        label("Open Minecraft Java Edition <b>" + mc +
                  "</b> (Launcher > Installations > New installation > version " + mc +
                  "), choose Multiplayer > Direct Connection and join <b>localhost</b>. Click Start New Run "
                  "when you're ready: the challenge starts at Level 1.",
              "muted14", true);
    play->lay->addWidget(play_text);
    auto* level_row = widgets::hbox(nullptr, {}, 10);
    level_row->addWidget(label("Go to level", "name"));
    goto_field = new QLineEdit;
    goto_field->setPlaceholderText("1-100");
    goto_field->setFixedWidth(90);
    level_row->addWidget(goto_field);
    goto_btn = widgets::button("Go", "secondary", "small");
    level_row->addWidget(goto_btn);
    level_row->addStretch(1);
    cancel_reset_btn = widgets::button("Cancel reset", "secondary", "small");
    level_row->addWidget(cancel_reset_btn);
    unstuck_btn = widgets::button("Emergency Unstuck", "secondary", "small");
    unstuck_btn->setToolTip("Back to the start of the current level (the level stays)");
    level_row->addWidget(unstuck_btn);
    play->lay->addLayout(level_row);
    auto* window_row = widgets::hbox(nullptr, {}, 10);
    save_win_btn = widgets::button("SAVE ME window", "secondary", "small");
    window_row->addWidget(save_win_btn);
    window_row->addStretch(1);
    widgets::keep_in_sight(pause_btn);
    widgets::keep_in_sight(save_win_btn);
    play->lay->addLayout(window_row);
    urls = pages::browser_source_label();
    play->lay->addWidget(urls);
    auto* credits = label(qs(pk::ATTRIBUTION()), "small", true);
    credits->setTextFormat(Qt::PlainText);
    play->lay->addWidget(credits);
    left->addWidget(play);
    left->addStretch(1);
    row->addLayout(left, 3);

    auto* conn = new widgets::Card(24, 12);
    conn->lay->addWidget(label("Connections", "cardTitle"));
    std::tie(r_tt, user, connect_btn) = pages::tiktok_row(&cfg);
    // TikTok's own words go into the detail: never markup.
    r_tt->detail->setTextFormat(Qt::PlainText);
    conn->lay->addWidget(r_tt);
    r_mc = new pages::ConnRow(server_name());
    server_btn = widgets::button("Start server", "secondary", "small");
    r_mc->lay->addWidget(server_btn);
    conn->lay->addWidget(r_mc);
    // Until the engine reports (it waits for the prepared server folder), the rows say what stands:
    // TikTok not connected, the server's readiness still being checked.
    r_tt->set("muted", pages::tt_name("DISCONNECTED"));
    r_mc->set("muted", CHECKING);
    conn->lay->addSpacing(6);
    conn->lay->addWidget(label("Latest gifts", "strong"));
    for (int i = 0; i < 6; ++i) {
        auto* rw = new QWidget;
        auto* rl = widgets::hbox(rw, {0, 2, 0, 2}, 8);
        QLabel* name = label({}, "name");
        name->setTextFormat(Qt::PlainText);
        rl->addWidget(name, 1);
        auto* pill = new widgets::Pill();
        rl->addWidget(pill);
        rw->hide();
        conn->lay->addWidget(rw);
        rows.emplace_back(rw, name, pill);
    }
    gifts_empty = label("No gifts yet.", "muted", true);
    conn->lay->addWidget(gifts_empty);
    conn->lay->addStretch(1);
    row->addWidget(conn, 2);
    add(row);
    finish();

    auto act = [](const auto& fn) {
        return [&fn] {
            if (fn) fn();
        };
    };
    connect(connect_btn, &QPushButton::clicked, this, [this] { on_connect_btn(); });
    connect(user, &QLineEdit::returnPressed, this, [this] { on_connect_btn(); });
    connect(server_btn, &QPushButton::clicked, this, act(host_.on_start_server));
    connect(pause_btn, &QPushButton::clicked, this, act(host_.on_pause));
    connect(newrun_btn, &QPushButton::clicked, this, act(host_.pk_new_run));
    auto go = [this] {
        if (host_.pk_goto) host_.pk_goto(goto_field->text().toStdString());
    };
    connect(goto_btn, &QPushButton::clicked, this, go);
    connect(goto_field, &QLineEdit::returnPressed, this, go);
    connect(cancel_reset_btn, &QPushButton::clicked, this, act(host_.pk_cancel_reset));
    connect(unstuck_btn, &QPushButton::clicked, this, [this] {
        if (host_.pk_unstuck) host_.pk_unstuck("button");
    });
    connect(save_win_btn, &QPushButton::clicked, this, [this] {
        if (host_.pk_overlay) host_.pk_overlay("saveme");
    });
    connect(prep_btn, &QPushButton::clicked, this, [this] { on_prepare(); });
    _prep_timer = new QTimer(this);
    connect(_prep_timer, &QTimer::timeout, this, [this] { _prep_poll(); });

    // The Survival server's acceptance at once; the Parkour folder's, and its readiness, come with
    // the first status.
    eula_box->setChecked(survival_eula(cfg));
    terms_box->setChecked(map_id.rfind("dropper", 0) == 0);
    start_first_status(java_places);
}

void ParkourDashboard::start_first_status(const java_finder::Places& places) {
    // The status runs the Java search, which may probe a candidate for many seconds: off the GUI
    // thread, as the refresh's check. Until it answers the page says it is checking, and the
    // refresh starts no check of its own (the same key).
    ready_checking_ = true;
    status_pending_ = true;
    _ready = false;
    _ready_at = motion::now();
    widgets::set_text(prep_msg, CHECKING);
    w_.jobs().run_bg<Json>(
        "pk-ready", ops::parkour::setup_status(sd, map_id, places),
        [self = QPointer<ParkourDashboard>(this)](JobResult<Json> r, std::exception_ptr e) {
            if (self) self->first_status(r ? &*r : nullptr, e);
        },
        30.0);
}

void ParkourDashboard::first_status(const Json* st, const std::exception_ptr& e) {
    ready_checking_ = false;
    status_pending_ = false;
    if (prep_msg->text() == CHECKING) widgets::set_text(prep_msg, QString());
    if (!st) {
        // An eula.txt that cannot be read, or no answer: not accepted; the next refresh checks again.
        _ready = false;
        _ready_at = 0.0;
        if (!ready_failure_logged_) {
            ready_failure_logged_ = true;
            gui_log().warning("Parkour readiness check failed: %s", error_message(e));
        }
        return;
    }
    bool ready = true;
    for (const char* key : {"java", "paper", "map", "plugin", "props", "eula"})
        ready = ready && st->value(key, false);
    _ready = ready;
    ready_known_ = true;
    if (st->value("eula", false)) {
        eula_box->setChecked(true);
        terms_box->setChecked(true);
    }
}

void ParkourDashboard::build_map_card() {
    map_card = new widgets::Card(24, 10);
    auto* head = widgets::hbox(nullptr, {}, 12);
    head->addWidget(label("Map", "cardTitle"));
    QStringList labels;
    for (const auto& id : order) labels << segment_label(id);
    map_seg = new widgets::Segmented(labels);
    map_seg->setAccessibleName(dropper ? "Dropper map" : "Parkour map");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const pk::MapInfo& m = pk::map_info(order[i]);
        QPushButton* b = map_seg->buttons().at(static_cast<int>(i));
        b->setToolTip(m.creator.empty() ? qs(m.name)
                                        : qs(m.name) + QString::fromUtf8(" \u2014 ") + qs(m.creator));
        b->setAccessibleName(m.creator.empty() ? qs(m.name) : qs(m.name) + " by " + qs(m.creator));
    }
    head->addWidget(map_seg);
    head->addStretch(1);
    map_card->lay->addLayout(head);
    map_credits = label(credit_line(order), "small", true);
    map_credits->setTextFormat(Qt::PlainText);
    map_card->lay->addWidget(map_credits);
    map_info = label({}, "small", true);
    map_info->setTextFormat(Qt::PlainText);
    map_card->lay->addWidget(map_info);
    if (dropper) {
        map_explain = label(
            "Classic: the 100 levels as before. Short: the same levels with half the drop, and a final level "
            "in "
            "two parts with spinning windmills to get past (one, then two).",
            "small", true);
        map_card->lay->addWidget(map_explain);
    }
    const auto at = std::find(order.begin(), order.end(), map_id);
    map_seg->select(at == order.end() ? 0 : static_cast<int>(at - order.begin()));
    connect(map_seg, &widgets::Segmented::changed, this, [this](int i) { _map_clicked(i); });
}

void ParkourDashboard::build_prepare_card(QWidget*) {
    const pk::MapInfo& mi = pk::map_info(map_id);
    const bool dropper_map = pk::is_dropper(map_id);
    prep = new widgets::Card(24, 12);
    auto* head = widgets::hbox(nullptr, {}, 8);
    QLabel* title = label("Prepare " + qs(mi.name), "cardTitle");
    title->setTextFormat(Qt::PlainText);
    head->addWidget(title, 1);
    prep_pill = new widgets::Pill("One-time setup", "accent");
    head->addWidget(prep_pill);
    prep->lay->addLayout(head);

    const server_setup::Endpoints sites;
    prep_text = link_label("Velmora sets up what this map needs for you: " + source_text() +
                               "; the first time also the Paper " + qs(pk::MC_VERSION) + " server from " +
                               qs(sites.paper_site) + " and Java 25 from " + qs(sites.vendor_site) +
                               ". Your Survival world and your other Parkour maps are not touched.",
                           "muted14", true);
    prep->lay->addWidget(prep_text);

    auto* eula_row = widgets::hbox(nullptr, {}, 8);
    eula_box = new QCheckBox("I accept the Minecraft EULA");
    eula_row->addWidget(eula_box);
    // A "Read the ..." that opens nothing is no link: where this build names no address it is left out.
    if (!EULA_URL().empty()) {
        eula_link = link_label("Read the " + link("Minecraft EULA", EULA_URL()), "link");
        eula_row->addWidget(eula_link);
    }
    eula_row->addStretch(1);
    prep->lay->addLayout(eula_row);

    // The terms of the map's site and author; a Dropper map has none (the box is made, ticked,
    // and never placed).
    // A creator or site left empty in this build's settings drops its part of the sentence.
    const bool default_site = mi.site == pk::DEFAULT_SITE();
    QStringList whose;
    if (default_site && !pk::DEFAULT_CREATOR().empty()) whose << qs(pk::DEFAULT_CREATOR()) + "' terms";
    if (!default_site && !mi.site.empty()) whose << "the " + qs(mi.site) + " terms";
    if (!default_site && !mi.creator.empty()) whose << qs(mi.creator) + "'s terms";
    if (whose.isEmpty()) whose << "the terms";
    const QString terms_name = whose.front().startsWith("the ") ? whose.front().mid(4) : whose.front();
    terms_box = new QCheckBox("I accept " + whose.join(" and ") + " for " + qs(mi.name));
    if (!dropper_map) {
        auto* terms_row = widgets::hbox(nullptr, {}, 8);
        terms_row->addWidget(terms_box);
        const auto t = SITE_TERMS().find(mi.site);
        const std::string address = t != SITE_TERMS().end() && !t->second.empty() ? t->second : mi.page;
        if (!address.empty()) {
            terms_link = link_label("Read the " + link(terms_name, address), "link");
            terms_row->addWidget(terms_link);
        }
        terms_row->addStretch(1);
        prep->lay->addLayout(terms_row);
    } else {
        terms_box->setParent(prep);
        terms_box->hide();
    }

    // Checking, the download's progress, then its end or its error take turns here above the
    // buttons: its room is PREP_LINES lines whatever it says (a longer error is cut, whole in the
    // tooltip), so the button the streamer presses again stays under the pointer.
    auto* msg = new widgets::LinesLabel;
    msg->setProperty("role", "strong");
    msg->set_lines(PREP_LINES);
    prep_msg = msg;
    // Errors of the preparation may carry names from a downloaded archive: never markup.
    prep_msg->setTextFormat(Qt::PlainText);
    prep->lay->addWidget(prep_msg);
    auto* buttons = widgets::hbox(nullptr, {}, 10);
    if (!dropper_map && mi.url.empty() && !mi.zip_glob.empty()) {
        page_btn = widgets::button("Open the map page", "secondary", "big");
        page_btn->setToolTip(qs(mi.page));
        buttons->addWidget(page_btn);
        connect(page_btn, &QPushButton::clicked, this, [this] { open_map_page(); });
    }
    prep_btn = widgets::button(dropper_map ? "Prepare Dropper" : "Prepare Parkour", "primary", "big");
    // A failed preparation renames it Try again: it keeps the width of the longer name.
    widgets::hold_widest(prep_btn, {prep_btn->text(), "Try again"});
    buttons->addWidget(prep_btn);
    buttons->addStretch(1);
    prep->lay->addLayout(buttons);
}

ParkourDashboard::~ParkourDashboard() = default;

std::vector<QWidget*> ParkourDashboard::gift_rows() const {
    std::vector<QWidget*> out;
    for (const auto& r : rows) out.push_back(std::get<0>(r));
    return out;
}

}  // namespace ostrel::qtui::parkour
