/*
 * Builds the worlds page once, then repaints it from each JSON snapshot passed to refresh. The
 * constructor lays out the cards and ties the buttons to the host's callbacks; refresh pulls
 * values out through small readers that turn missing or mistyped members into empty results, and
 * writes them to the existing widgets. Pool rows are created on demand and reused by position, so
 * _ensure_rows has to run before refresh fills them. Without a pool object, refresh takes a short
 * path that blanks the pool texts and returns early; both paths end by setting the problems card
 * through _err.
 */
#include "ostrel/qtui/pages/worlds_page.hpp"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::pages {

using widgets::label;
using widgets::set_text;

namespace {

// The result points into j, so it is valid only while j lives unchanged. A j that is not an object
// gives nullptr instead of throwing, which lets lookups be chained on doubtful data. A member
// holding JSON null is still found, so callers check the type as well.
const Json* member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// A text member; empty when missing, null or not a text.
std::string text_of(const Json& j, const char* key) {
    const Json* v = member(j, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A number member (a bool counts as 0/1); nullopt when missing, null or not a number.
std::optional<double> number_of(const Json& j, const char* key) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

// Unlike number_of, a bool is not accepted here: true gives nullopt. Fractions are cut toward
// zero, so 7.9 gives 7 and -7.9 gives -7.
std::optional<std::int64_t> int_of(const Json& j, const char* key) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number()) return static_cast<std::int64_t>(v->get<double>());  // int() truncates
    return std::nullopt;
}

bool truthy_of(const Json& j, const char* key) {
    const Json* v = member(j, key);
    return v && py_truthy(*v);
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
long long nearest(double s) { return static_cast<long long>(py::round_half_even(s)); }

// The first n code points of a text.
QString first_code_points(const std::string& s, int n) {
    // Counting is done in UCS-4 because a QString holds UTF-16: an emoji outside the basic plane
    // takes two QChars there, and cutting by QChar could leave half of it.
    const QList<uint> cps = qs(s).toUcs4();
    if (cps.size() <= n) return qs(s);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n);
}

// Pads to two digits with a zero: 7 gives "07". The width is a minimum, so a longer number is not
// cut.
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// localtime_r writes into the caller's struct, not into the static buffer that localtime shares
// between calls.
std::tm system_local_time(std::int64_t epoch_s) {
    const std::time_t t = static_cast<std::time_t>(epoch_s);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

// The system clock is needed here, not a steady one, because refresh subtracts a world's "created"
// time, which counts from the epoch, from this value.
double system_wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::int64_t name_seed(const std::string& name) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha256);
    std::uint64_t v = 0;
    // Each step moves the earlier bytes up and puts the next one at the bottom: bytes 0x01, 0x02
    // become 0x0102. The cast to unsigned char matters where char is signed, since a byte of 0x80
    // or more would otherwise be sign-extended and overwrite the higher bits.
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(digest[i]);
    // The mask leaves at most 2^60 - 1, so the conversion to a signed integer can never give a
    // negative seed.
    return static_cast<std::int64_t>(v & ((std::uint64_t(1) << 60) - 1));
}

QString made_text(const std::tm& t) {
    // tm_mon counts from 0, so 9 is October. The clamp keeps the table index in range whatever the
    // host's local_time returns.
    const int m = std::clamp(t.tm_mon, 0, 11);
    return QLatin1String(MONTHS[std::size_t(m)]) + QLatin1Char(' ') + two(t.tm_mday) + QStringLiteral(", ") +
           two(t.tm_hour) + QLatin1Char(':') + two(t.tm_min);
}

PoolRow::PoolRow()
    : thumb(new widgets::Thumb(56, 40, 8)),
      name(label({}, "rowName")),
      bar(new widgets::Bar(6)),
      sub(label({}, "small")),
      pill(new widgets::Pill()) {
    setObjectName("PoolRow");
    QHBoxLayout* lay = widgets::hbox(this, {14, 14, 14, 14}, 14);
    lay->addWidget(thumb);
    QVBoxLayout* col = widgets::vbox(nullptr, {}, 8);
    col->addWidget(name);
    col->addWidget(bar);
    col->addWidget(sub);
    // The stretch of 1 gives the text column the spare width, which pushes the pill to the right
    // edge.
    lay->addLayout(col, 1);
    lay->addWidget(pill, 0, Qt::AlignVCenter);
    // World names are ours, but a folder name may be anything the streamer put there.
    name->setTextFormat(Qt::PlainText);
}

WorldsPage::WorldsPage(WindowServices& w, WorldsHost host)
    : widgets::Page("Worlds", "Jump into a fresh world without stopping your LIVE."),
      w_(w),
      host_(std::move(host)) {
    // These two get defaults because refresh calls them without a test; the other callbacks are
    // tested at each use. The parameter has already been moved from, so only host_ may be read
    // here.
    if (!host_.wall_now) host_.wall_now = system_wall_now;
    if (!host_.local_time) host_.local_time = system_local_time;

    backups_btn = widgets::button("Backups");
    next_btn = widgets::button("Next World", "primary");
    actions->addWidget(backups_btn);
    actions->addWidget(next_btn);

    QHBoxLayout* top = widgets::hbox(nullptr, {}, 20);
    auto* cur = new widgets::Card(24, 12);
    thumb = new widgets::Thumb(150, std::nullopt, 12, 0);
    cur->lay->addWidget(thumb);
    QHBoxLayout* name_row = widgets::hbox(nullptr, {}, 10);
    // The dash stands until the first snapshot that refresh accepts. The name can come from a
    // folder, so it is shown as plain text and never read as markup.
    cur_name = label(QStringLiteral("\u2013"), "worldName");
    cur_name->setTextFormat(Qt::PlainText);
    name_row->addWidget(cur_name, 1);
    name_row->addWidget(new widgets::Pill("Current world", "ok"));
    cur->lay->addLayout(name_row);
    cur_detail = label({}, "muted14", true);
    // This text carries the player's name, the folder name and the reset progress, none of which
    // may be taken for markup.
    cur_detail->setTextFormat(Qt::PlainText);
    cur->lay->addWidget(cur_detail);
    cur->lay->addStretch(1);
    reset_btn = widgets::button(QStringLiteral("Replace with a brand-new world\u2026"), "link");
    reset_btn->setToolTip("Stops the server, moves the current world to backups and makes a new one");
    cur->lay->addWidget(reset_btn);
    top->addWidget(cur, 1);

    auto* next = new widgets::Card(24, 12);
    QHBoxLayout* head = widgets::hbox(nullptr, {}, 8);
    head->addWidget(label("Up next", "cardTitle"), 1);
    target = label({}, "muted");
    head->addWidget(target);
    next->lay->addLayout(head);
    // Starts empty; _ensure_rows appends to it. The label for an empty pool sits below it in the
    // same card.
    rows_box = widgets::vbox(nullptr, {}, 10);
    next->lay->addLayout(rows_box);
    none_lbl = label({}, "muted", true);
    next->lay->addWidget(none_lbl);
    next->lay->addStretch(1);
    top->addWidget(next, 1);

    QHBoxLayout* bottom = widgets::hbox(nullptr, {}, 20);
    c_last = new widgets::Card(20, 8);
    c_last->lay->addWidget(label("Last switch", "strong"));
    last_lbl = label({}, "muted", true);
    last_lbl->setTextFormat(Qt::PlainText);
    c_last->lay->addWidget(last_lbl);
    c_last->lay->addStretch(1);
    bottom->addWidget(c_last, 1);
    c_none = new widgets::Card(20, 8);
    c_none->lay->addWidget(label("If none are ready", "strong"));
    none_rule = label({}, "muted", true);
    c_none->lay->addWidget(none_rule);
    c_none->lay->addStretch(1);
    bottom->addWidget(c_none, 1);
    c_err = new widgets::Card(20, 8);
    QHBoxLayout* err_head = widgets::hbox(nullptr, {}, 8);
    err_head->addWidget(label("Problems", "strong"), 1);
    err_pill = new widgets::Pill("None", "ok");
    err_head->addWidget(err_pill);
    c_err->lay->addLayout(err_head);
    err_lbl = label({}, "muted", true);
    err_lbl->setTextFormat(Qt::PlainText);
    c_err->lay->addWidget(err_lbl);
    c_err->lay->addStretch(1);
    bottom->addWidget(c_err, 1);

    add(top);
    add(bottom);
    finish();

    connect(backups_btn, &QPushButton::clicked, this, slot(this, "Backups", [this] {
                if (host_.open_backups) host_.open_backups();
            }));
    // The click's checked flag is not passed on: Next World keeps its default world choice.
    connect(next_btn, &QPushButton::clicked, this, slot(this, "Next World", [this] {
                if (host_.on_next_world) host_.on_next_world();
            }));
    connect(reset_btn, &QPushButton::clicked, this, slot(this, "New World", [this] {
                if (host_.on_new_world) host_.on_new_world();
            }));
}

void WorldsPage::refresh(const Json& s) {
    // Not owned: the view lives only during this call.
    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &s));
    // Returning here leaves the last accepted values on screen instead of blanking the page.
    if (!v.truthy("ready") || v.truthy("error")) return;
    // A shared null value for the references below to bind to. The readers return empty results on
    // it, so a missing pool or world record needs no separate branch at each lookup. It is static
    // so that those references never dangle.
    static const Json none;
    const Json* pool_p = v.find("pool");
    const Json& pool = pool_p && pool_p->is_object() ? *pool_p : none;
    const bool has_pool = pool.is_object();

    next_btn->setEnabled(host_.can_next_world ? host_.can_next_world(s) : false);
    const bool resetting = host_.resetting && host_.resetting();
    // Only this exact state enables the button; any other text, an empty one included, keeps it
    // disabled.
    reset_btn->setEnabled(!resetting && v.text("tiktok/state") == "DISCONNECTED");

    // "world" stands in when the host gives no properties or they lack level-name. The properties
    // are fetched once per refresh and kept in a local, since each call reads the disk.
    std::string level = "world";
    if (host_.props) {
        const auto props = host_.props();
        if (auto it = props.find("level-name"); it != props.end()) level = it->second;
    }
    const std::string active = has_pool ? text_of(pool, "active") : level;
    set_text(cur_name, pretty_world(active));

    const Json* worlds = has_pool ? member(pool, "worlds") : nullptr;
    // Worlds are keyed by name. A world without a record leaves rec null, and the seed and
    // creation date then simply drop out of the detail text.
    const Json* rec_p = worlds ? member(*worlds, active.c_str()) : nullptr;
    const Json& rec = rec_p && rec_p->is_object() ? *rec_p : none;
    const std::optional<std::int64_t> seed = int_of(rec, "seed");
    // A seed of 0 counts as unset for the picture, which then comes from the name; the detail text
    // below still prints a recorded 0.
    thumb->set_seed(seed && *seed != 0 ? *seed : name_seed(active));

    QStringList pieces;
    // A known player wins over the online flag. With neither, no sentence about players is added.
    if (const std::string player = v.text("mc/player"); !player.empty())
        pieces << qs(player) + " is playing here.";
    else if (v.truthy("mc/online"))
        pieces << "Nobody is online right now.";
    if (seed) pieces << "Seed " + QString::number(*seed) + ".";
    // A creation time of 0 means unknown here; formatting it would show a date at the epoch.
    if (const auto created = number_of(rec, "created"); created && *created != 0.0)
        pieces << "Made " + made_text(host_.local_time(static_cast<std::int64_t>(*created))) + ".";
    if (has_pool) {
        if (active != level)
            pieces << "Folder: " + qs(active);
        else
            pieces << "Your original world (never deleted by Next World).";
    }
    // Assigns a new list instead of appending, so during a reset the progress replaces the facts
    // about the old world.
    if (resetting) {
        const std::string status = host_.reset_status ? host_.reset_status() : std::string();
        pieces = QStringList{"Creating a brand-new world: " + first_code_points(status, 80)};
    }
    set_text(cur_detail, pieces.join(QLatin1Char(' ')));

    // An earlier snapshot may have had a pool, so each pool text is overwritten and the rows are
    // hidden before returning.
    if (!has_pool) {
        _ensure_rows(0);
        set_text(target, {});
        set_text(none_lbl,
                 "The world pool is off (world_pool in config.json), so Next World is not available.");
        none_lbl->show();
        set_text(last_lbl, QStringLiteral("\u2013"));
        set_text(none_rule, QStringLiteral("\u2013"));
        _err({});
        return;
    }

    if (truthy_of(pool, "gen_paused")) {
        const std::string why = text_of(pool, "hold_reason");
        set_text(target, "Paused during " + (why.empty() ? QStringLiteral("heavy moments") : qs(why)));
    } else {
        const auto keep = int_of(pool, "ready_target");
        set_text(target, "Keeps " + QString::number(keep.value_or(0)) + " ready");
    }

    // rec points into the snapshot, so these entries must not outlive the refresh call.
    struct Listed {
        std::string name;
        const Json* rec;
        double created;
    };
    std::vector<Listed> listed;
    if (worlds && worlds->is_object()) {
        for (const auto& [name, r] : worlds->items()) {
            const std::string status = text_of(r, "status");
            // Worlds in any other status are left out of the list.
            if (status != "ready" && status != "generating") continue;
            listed.push_back({name, &r, number_of(r, "created").value_or(0.0)});
        }
    }
    // Oldest first. A world without a creation time was given 0.0 and so leads; the stable sort
    // keeps worlds with equal times in the order they were read.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed& a, const Listed& b) { return a.created < b.created; });
    // Must come before the loop below, which indexes pool_rows up to listed.size().
    _ensure_rows(listed.size());

    std::optional<double> typical;
    if (const Json* stats = member(pool, "stats")) {
        // An empty list leaves typical unset, which avoids dividing by zero and drops the
        // estimates further down. Times of 40 and 50 give 45.
        if (const Json* times = member(*stats, "gen_times"); times && times->is_array() && !times->empty()) {
            double sum = 0.0;
            for (const Json& t : *times) sum += t.is_number() ? t.get<double>() : 0.0;
            typical = sum / static_cast<double>(times->size());
        }
    }

    // Read once so that the ages in all rows are measured from the same moment.
    const double now = host_.wall_now();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Row i may have shown another world last time, so both branches below set the bar, the
        // pill and the status line; skipping one would leave the earlier world's state visible.
        PoolRow* row = pool_rows[i];
        const Json& r = *listed[i].rec;
        set_text(row->name, pretty_world(listed[i].name));
        const auto row_seed = int_of(r, "seed");
        row->thumb->set_seed(row_seed && *row_seed != 0 ? *row_seed : 1);
        if (text_of(r, "status") == "ready") {
            row->bar->set(1.0, "#10B981");
            row->pill->set("Ready", "ok");
            const auto gen_s = number_of(r, "gen_s");
            set_text(row->sub, gen_s && *gen_s != 0.0
                                   ? "Generated in " + QString::number(nearest(*gen_s)) + " s"
                                   : QStringLiteral("Ready to play"));
        } else {
            const auto created = number_of(r, "created");
            // Without a creation time now stands in for it, so the age is 0.
            const double age = now - created.value_or(now);
            const QString so_far =
                QStringLiteral("Generating \u00B7 ") + QString::number(nearest(age)) + " s so far";
            if (typical) {
                // The cap keeps a full bar for finished worlds. With a typical time of 60 s, an
                // age of 30 s gives 0.5, while 90 s gives 1.5 and is held at 0.95.
                row->bar->set(std::min(age / *typical, 0.95), "#4F46E5");
                set_text(row->sub, so_far + " (usually about " + QString::number(nearest(*typical)) + " s)");
            } else {
                row->bar->set(0.0);
                set_text(row->sub, so_far);
            }
            row->pill->set("Generating", "warn");
        }
    }

    none_lbl->setVisible(listed.empty());
    const auto generating = int_of(pool, "generating");
    // The shorter text needs both an error and no generation under way, because nothing is then
    // being prepared; a missing count is read as 0.
    set_text(none_lbl,
             generating.value_or(0) == 0 && !text_of(pool, "error").empty()
                 ? QStringLiteral("No fresh worlds.")
                 : QStringLiteral("No fresh worlds yet. The first one is being prepared in the background."));

    // A running switch takes precedence over the duration of the previous one, which may still be
    // in the snapshot.
    if (truthy_of(pool, "switching")) {
        set_text(last_lbl, "Switching now: " + qs(text_of(pool, "switch_status")) + QStringLiteral("\u2026"));
    } else if (const auto took = number_of(pool, "last_switch_s")) {
        const Json* stats = member(pool, "stats");
        const auto switches = stats ? int_of(*stats, "switches") : std::nullopt;
        set_text(last_lbl, "Took " + qs(py::format("%.1f", {*took})) + QStringLiteral(" s \u00B7 ") +
                               plural(switches.value_or(0), "switch", "switches") +
                               " since the app started.");
    } else {
        set_text(last_lbl, "No switch since the app started.");
    }

    set_text(
        none_rule,
        "Next World waits until a fresh world is finished; it never sends you into a half-made world. "
        "A replacement is always generated in the background" +
            (typical ? " (about " + QString::number(nearest(*typical)) + " s here)." : QStringLiteral(".")));

    // An empty text is passed on too: that is what returns the card to normal once the error has
    // gone.
    _err(text_of(pool, "error"));
}

void WorldsPage::_ensure_rows(std::size_t n) {
    while (pool_rows.size() < n) {
        auto* row = new PoolRow;
        rows_box->addWidget(row);
        pool_rows.push_back(row);
    }
    // Sets every row, not only new ones. With three rows and n = 1, the first shows and the other
    // two hide; with n = 0 all hide, and a later larger n shows them again.
    for (std::size_t i = 0; i < pool_rows.size(); ++i) pool_rows[i]->setHidden(i >= n);
}

void WorldsPage::_err(const std::string& err) {
    const QString name = err.empty() ? QStringLiteral("Card") : QStringLiteral("WarnCard");
    // The style sheet picks the card's look by object name, and Qt does not restyle a widget when
    // its name changes, hence the repolish. The comparison saves that work on refreshes where the
    // state stays the same.
    if (c_err->objectName() != name) {
        c_err->setObjectName(name);
        widgets::repolish(c_err);
        ++err_restyles_;
    }
    // The pill and the text are set on each call, outside the name check, because one error can
    // follow another while the card stays "WarnCard".
    if (err.empty())
        err_pill->set("None", "ok");
    else
        err_pill->set("Needs attention", "warn");
    set_text(err_lbl, err.empty() ? QStringLiteral("The world pool and the generator are running normally.")
                                  : qs(err));
}

}  // namespace ostrel::qtui::pages
