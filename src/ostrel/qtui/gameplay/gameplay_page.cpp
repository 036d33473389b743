/*
 * Builds the tab's cards once and afterwards only rewrites, shows or hides what they hold. The
 * constructor lays out the boss and chat mob cards, then the switch, limit, simulation and queue
 * cards, with first texts from the configuration. Each refresh first follows a newly published
 * configuration, then, if the snapshot is ready and without error, carries its values into the
 * labels, switches, queue rows and limit fields. Clicks leave through the callbacks in `actions_`,
 * each tested for being set before it is called.
 */
#include "ostrel/qtui/gameplay/gameplay_page.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::gameplay {

using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Pill;
using widgets::set_button_text;
using widgets::set_shown;
using widgets::set_text;

namespace {

// One static object, so object_at can return a reference that stays valid when the key is missing.
const Json& empty_object() {
    static const Json e = Json::object();
    return e;
}

// The member `key` of an object, null when j is no object or lacks it.
const Json* member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// The result refers into `j` or to the shared empty object, so lookups can be chained without null
// checks, but it must not outlive `j`.
const Json& object_at(const Json& j, const char* key) {
    const Json* v = member(j, key);
    return v && v->is_object() ? *v : empty_object();
}

// Python's idea of truth: missing, null, false, 0, "" and empty arrays or objects are false,
// everything else is true. The string "false" is therefore true.
bool truthy(const Json* v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return !v->empty();
}

// A boolean or a numeric string is not a number here and gives the fallback.
double number(const Json* v, double fallback = 0.0) {
    return v && v->is_number() ? v->get<double>() : fallback;
}

// Plain decimal text: whole numbers as such, other values as Python's str().
QString plain(const Json* v) {
    if (!v) return "0";
    return QString::fromStdString(py::str(to_py(*v)));
}

// Formats as Python's % operator does: "%g" turns 60.0 into "60" and 2.5 into "2.5", while "%.0f"
// rounds to a whole number.
QString fmt(const char* f, double x) { return QString::fromStdString(py::format(f, {py::Value(x)})); }

}  // namespace

GameplayPage::GameplayPage(WindowServices& services, bool simulate, GameplayActions actions)
    : widgets::Page("Gameplay", "How viewer mobs, bosses and gifts behave right now."),
      services_(services),
      cfg_(services.config()),
      actions_(std::move(actions)) {
    // Without a configuration an empty object stands in, so the reads below find missing keys
    // instead of a null pointer.
    if (!cfg_) cfg_ = std::make_shared<const Json>(Json::object());
    const Json& cfg = *cfg_;

    clear_btn = button("Remove viewer mobs");
    // The constructor's parameter `actions` hides the inherited member of that name and has
    // already been moved from, hence `this->`.
    this->actions->addWidget(clear_btn);

    grid = new QGridLayout;
    grid->setSpacing(20);

    c_mobs = new Card(24, 10);
    c_mobs->lay->addWidget(label("Chat mobs", "cardTitle"));
    mobs_lbl = label("", "muted14", true);
    c_mobs->lay->addWidget(mobs_lbl);
    c_mobs->lay->addStretch(1);

    c_boss = new Card(24, 10);
    c_boss->lay->addWidget(label("Bosses", "cardTitle"));
    for (const char* type : BOSS_TYPES) {
        auto* row = hbox(nullptr, {}, 8);
        row->addWidget(label(pages::mob_name(type), "name"), 1);
        auto* count = label("", "muted");
        row->addWidget(count);
        // Kept by type, so refresh can pair each label with the snapshot's counts for the same
        // key.
        boss_rows[type] = count;
        c_boss->lay->addLayout(row);
    }
    const Json& bosses = object_at(cfg, "bosses");
    const double lifetime = number(member(bosses, "lifetime_s"));
    // A first text until a usable snapshot arrives; refresh then replaces it with the lifetimes of
    // each type. The lifetime loses its fraction here, so 90.7 reads as 90.
    boss_lbl =
        label("At most " + plain(member(bosses, "max_total")) +
                  " bosses at once; more wait in the queue. Each lives " +
                  QString::number(static_cast<long long>(std::trunc(lifetime))) + " s unless set per type.",
              "small", true);
    c_boss->lay->addWidget(boss_lbl);
    c_boss->lay->addStretch(1);

    grid->addWidget(c_boss, 0, 0);
    grid->addWidget(c_mobs, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    add(grid);

    build_brightness();
    build_end();
    build_godpick();
    build_limits();
    // Without the simulation `sim` and its widgets stay null, which block_mode, follow_gift_keys
    // and refresh test before they use them.
    if (simulate) build_sim(cfg);
    // Last: the queue card comes and goes with waiting bosses, and nothing below it can move.
    build_boss_queue();

    finish();
    QObject::connect(clear_btn, &QPushButton::clicked, this, [this] {
        if (actions_.clear) actions_.clear();
    });
}

// Makes all BQ_ROWS rows up front and hides them. refresh fills and shows as many as there are
// jobs, so a poll creates and deletes no widgets.
void GameplayPage::build_boss_queue() {
    bq_card = new Card(24, 10);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Boss queue", "cardTitle"), 1);
    bq_pill = new Pill("Empty", "muted");
    head->addWidget(bq_pill);
    bq_card->lay->addLayout(head);
    for (auto& r : bq_rows) {
        r.row = new QWidget;
        auto* lay = hbox(r.row, {0, 2, 0, 2}, 8);
        // Viewers' names and gift labels are outside text: never markup.
        r.name = label("", "name");
        r.name->setTextFormat(Qt::PlainText);
        r.why = label("", "muted");
        r.why->setTextFormat(Qt::PlainText);
        r.pill = new Pill;
        lay->addWidget(r.name, 1);
        lay->addWidget(r.why);
        lay->addWidget(r.pill);
        r.row->hide();
        bq_card->lay->addWidget(r.row);
    }
    bq_more = label("", "small");
    bq_more->hide();
    bq_card->lay->addWidget(bq_more);
    bq_empty = label(
        "No boss is waiting. When a boss gift arrives while the limit is reached, it waits here (kept "
        "even if the app restarts) and spawns as soon as a slot is free.",
        "muted", true);
    bq_card->lay->addWidget(bq_empty);
    bq_card->hide();
    add(bq_card);
}

void GameplayPage::build_sim(const Json& cfg) {
    auto* card = new Card(24, 12);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Simulated TikTok", "cardTitle"), 1);
    head->addWidget(new Pill("Testing only", "warn"));
    card->lay->addLayout(head);

    auto* row1 = hbox(nullptr, {}, 10);
    sim_live_btn = button("Go LIVE");
    sim_drop_btn = button("Drop connection");
    sim_end_btn = button("End LIVE");
    sim_flood_btn = button("100 comments");
    for (auto* b : {sim_live_btn, sim_drop_btn, sim_end_btn, sim_flood_btn}) row1->addWidget(b);
    row1->addStretch(1);
    // The LIVE switch changes its text; at the width of its longer text the buttons beside it stay
    // under the pointer.
    sim_live_btn->ensurePolished();
    int live_w = 0;
    // "Go LIVE" comes last on purpose: the loop leaves its last text on the button, and that is
    // the right one before the first refresh.
    for (const char* t : {"End sim LIVE (offline)", "Go LIVE"}) {
        sim_live_btn->setText(t);
        live_w = std::max(live_w, sim_live_btn->sizeHint().width());
    }
    sim_live_btn->setFixedWidth(live_w);
    card->lay->addLayout(row1);

    auto* row2 = hbox(nullptr, {}, 10);
    // block_mode compares with this exact word to tell whether the default is still in the field;
    // change both together.
    sim_comment = new QLineEdit("zombie");
    sim_comment_btn = button("Send comment");
    sim_gift = new QComboBox;
    // Must come before set_sim_gifts: a combo box that is not editable has no line edit to carry
    // the placeholder.
    sim_gift->setEditable(true);
    set_sim_gifts(cfg);
    sim_gift->setMinimumWidth(180);
    sim_gift_btn = button("Send gift");
    row2->addWidget(sim_comment, 1);
    row2->addWidget(sim_comment_btn);
    row2->addWidget(sim_gift, 1);
    row2->addWidget(sim_gift_btn);
    card->lay->addLayout(row2);

    add(card);

    QObject::connect(sim_live_btn, &QPushButton::clicked, this, [this] {
        if (actions_.sim_toggle_live) actions_.sim_toggle_live();
    });
    QObject::connect(sim_drop_btn, &QPushButton::clicked, this, [this] {
        if (actions_.sim_drop) actions_.sim_drop();
    });
    QObject::connect(sim_end_btn, &QPushButton::clicked, this, [this] {
        if (actions_.sim_end_live) actions_.sim_end_live();
    });
    QObject::connect(sim_flood_btn, &QPushButton::clicked, this, [this] {
        if (actions_.sim_flood) actions_.sim_flood();
    });
    QObject::connect(sim_comment_btn, &QPushButton::clicked, this, [this] {
        if (actions_.sim_send_comment) actions_.sim_send_comment(sim_comment->text().toStdString());
    });
    QObject::connect(sim_gift_btn, &QPushButton::clicked, this, [this] {
        if (actions_.sim_send_gift) actions_.sim_send_gift(sim_gift->currentText().toStdString());
    });
    // No gift in the list and none typed: nothing to send.
    const auto gift_named = [this] { sim_gift_btn->setEnabled(!sim_gift->currentText().trimmed().isEmpty()); };
    QObject::connect(sim_gift, &QComboBox::currentTextChanged, this, gift_named);
    // The list was filled before the signal was connected, so the button's first state is set by
    // hand.
    gift_named();
    sim = card;
    // follow_gift_keys compares against this pointer, so the list is looked at again only after
    // another configuration object is published.
    sim_gifts_of_ = services_.config();
}

void GameplayPage::set_sim_gifts(const Json& cfg) {
    QStringList keys;
    for (const std::string& key : gift_settings::gift_keys(cfg)) keys << qs(key);
    QStringList shown;
    for (int i = 0; i < sim_gift->count(); ++i) shown << sim_gift->itemText(i);
    // An empty list says why it is empty, in the field itself.
    if (QLineEdit* edit = sim_gift->lineEdit())
        edit->setPlaceholderText(keys.isEmpty() ? QStringLiteral("No gift assigned yet") : QString());
    // An unchanged list is left alone, so a republished configuration that touched other sections
    // does not disturb the field.
    if (keys == shown) return;
    // The entry chosen or typed stays; only the offers change.
    const QString typed = sim_gift->currentText();
    // clear() also empties the edit field, which is why its text was saved above. If it was empty,
    // adding the items selects the first gift; otherwise the saved text returns, even when it is
    // no longer among the keys.
    sim_gift->clear();
    sim_gift->addItems(keys);
    if (!typed.isEmpty()) sim_gift->setEditText(typed);
}

void GameplayPage::follow_gift_keys() {
    // The Gifts page saves the section and the engine republishes the configuration: a gift assigned
    // there is offered here at the next refresh, without a restart.
    const std::shared_ptr<const Json> cfg = services_.config();
    // Compares pointers, not contents. Holding the old configuration in `sim_gifts_of_` keeps it
    // alive, so a new one cannot appear at the same address and be missed. A null configuration
    // leaves the present list in place.
    if (!sim || !cfg || cfg == sim_gifts_of_) return;
    sim_gifts_of_ = cfg;
    set_sim_gifts(*cfg);
}

// Needs the limit columns and the simulation card to exist already, so it runs after the
// constructor. The chat mobs card is only hidden: refresh still writes its label.
void GameplayPage::block_mode() {
    c_mobs->hide();
    if (auto it = limit_cols.find("Chat mobs"); it != limit_cols.end()) it->second->hide();
    // Taken out and added again, because the boss card must now span both columns, including the
    // one the hidden card leaves empty.
    grid->removeWidget(c_boss);
    grid->addWidget(c_boss, 0, 0, 1, 2);
    set_text(sub(), "How gift mobs, bosses and kits behave right now.");
    // "zombie" is a Survival mob vote; these modes' chat votes for other things.
    if (sim_comment && sim_comment->text() == "zombie") {
        sim_comment->clear();
        sim_comment->setPlaceholderText("A viewer's comment");
    }
}

// The two follow calls come before the checks because they depend on the configuration, not on the
// snapshot, and so work while the engine is not ready. The view made below borrows `s` without
// owning it, so nothing read through it may be kept after this call.
void GameplayPage::refresh(const Json& s) {
    follow_gift_keys();
    follow_pickaxe();
    const Json* ready = member(s, "ready");
    if (!ready || !ready->is_boolean() || !ready->get<bool>()) return;
    if (truthy(member(s, "error"))) return;

    // The keys every ready snapshot carries are read through the view, so the snapshot contract
    // test sees a key the engine stopped sending; optional ones (a boss type, sim_live) directly.
    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &s));

    // Chat mobs.
    QString text = plain(v.find("mobs/n")) + " of at most " + plain(v.find("mobs/max")) +
                   " viewer mobs are in the world. Each one is removed after " +
                   fmt("%.0f", number(v.find("mobs/lifetime"))) + "\u00A0s. A vote round lasts " +
                   fmt("%g", number(v.find("votes/window"))) + "\u00A0s; the most-voted mob spawns.";
    if (truthy(v.find("perf_paused")))
        text += "\nPerformance pause: the server is slow, spawning waits until it recovers.";
    set_text(mobs_lbl, text);

    // The switches the plugin refuses read as saved but not in effect.
    const Json* refused = v.find("plugin/refused");
    // Anything but an object counts as no refusals, so notes from an earlier snapshot do not
    // linger.
    refresh_switches(refused && refused->is_object() ? *refused : empty_object());

    // Queued bosses per type.
    static const Json no_jobs = Json::array();
    const Json* jobs_v = v.find("queue/boss_jobs");
    const Json& jobs = jobs_v && jobs_v->is_array() ? *jobs_v : no_jobs;
    // Counts the whole job list, including jobs beyond the rows the queue card can show.
    std::map<std::string, int> queued;
    for (const Json& j : jobs)
        if (const Json* m = member(j, "mob"); m && m->is_string()) ++queued[m->get<std::string>()];

    // Boss rows.
    const Json* per_v = v.find("bosses/per");
    const Json* max_per_v = v.find("bosses/max_per");
    const Json& per = per_v && per_v->is_object() ? *per_v : empty_object();
    const Json& max_per = max_per_v && max_per_v->is_object() ? *max_per_v : empty_object();
    // A type without its own cap falls back to the overall maximum. With one Wither alive, no
    // Wither cap, a maximum of 3 and two queued, the row reads "1 of 3 alive · 2 queued".
    for (auto& [type, lbl] : boss_rows) {
        const Json* alive = member(per, type.c_str());
        const Json* cap = member(max_per, type.c_str());
        QString row = (alive ? plain(alive) : QString("0")) + " of " +
                      plain(cap ? cap : v.find("bosses/max")) + " alive";
        if (auto it = queued.find(type); it != queued.end()) row += QString(" · %1 queued").arg(it->second);
        set_text(lbl, row);
    }

    // Bosses explanation, lifetimes from the configuration.
    const Json& bcfg = object_at(*cfg_, "bosses");
    const Json& per_type = object_at(bcfg, "lifetime_per_type");
    // The type's own lifetime if it is a number, else the common one. With 120 for "warden" and a
    // common 300, Wardens read 120 s and the other two 300 s; with neither set the text shows 0.
    auto life = [&](const char* type) {
        const Json* v = member(per_type, type);
        if (!v || !v->is_number()) v = member(bcfg, "lifetime_s");
        return fmt("%g", number(v));
    };
    set_text(boss_lbl, "At most " + plain(v.find("bosses/max")) +
                           " bosses at once (change it below); more wait in the boss queue. Wardens live " +
                           life("warden") + " s (also after you die); Withers " + life("wither") +
                           " s, Ender Dragons " + life("ender_dragon") + " s.");

    // Boss queue.
    const long long count = static_cast<long long>(number(v.find("queue/boss")));
    if (count > 0)
        bq_pill->set(QString("%1 waiting").arg(count), "warn");
    else
        bq_pill->set("Empty", "muted");
    for (std::size_t i = 0; i < bq_rows.size(); ++i) {
        auto& r = bq_rows[i];
        // Rows past the end of the list are hidden, since they may still hold a job from an
        // earlier poll.
        if (i >= jobs.size()) {
            set_shown(r.row, false);
            continue;
        }
        const Json& j = jobs[i];
        const bool test = truthy(member(j, "test"));
        const Json* mob = member(j, "mob");
        const Json* viewer = member(j, "viewer");
        const Json* gift = member(j, "gift");
        auto str = [](const Json* v) { return v && v->is_string() ? qs(v->get<std::string>()) : QString(); };
        // A test job shows "Test" where a viewer's job shows "@" and the name, as in "2. Wither ·
        // @viewer · gift".
        set_text(r.name, QString::number(i + 1) + ". " +
                             pages::mob_name(mob && mob->is_string() ? mob->get<std::string>() : "") + " · " +
                             (test ? QString("Test") : "@" + str(viewer)) + " · " + str(gift));
        // An empty or missing reason means that nothing holds the job back.
        const QString why = str(member(j, "why"));
        set_text(r.why, why.isEmpty() ? QString("spawning next") : "waiting: " + why);
        if (test)
            r.pill->set("Test", "muted");
        else
            r.pill->set("Paid", "accent");
        set_shown(r.row, true);
    }
    // With 11 waiting and 8 rows the line reads "… and 3 more".
    if (count > BQ_ROWS) {
        set_text(bq_more, QString("… and %1 more").arg(count - BQ_ROWS));
        set_shown(bq_more, true);
    } else {
        set_text(bq_more, "");
        set_shown(bq_more, false);
    }
    set_shown(bq_empty, count == 0);
    set_shown(bq_card, count > 0);

    // Limit fields: reloaded only while clean and when the engine's value differs from the field.
    const Json* limits = v.find("limits");
    // While the user has unsaved edits the fields are not touched, or a poll would overwrite what
    // is being typed.
    if (!limits_dirty && limits && limits->is_object() && !limits->empty()) {
        for (auto it = limits->begin(); it != limits->end(); ++it) {
            if (it->is_null()) continue;
            auto f = limit_fields.find(it.key());
            if (f == limit_fields.end()) continue;
            // The comparison is between texts, so floats are written with "%g": 2.0 becomes "2"
            // and matches a field that shows 2.
            const QString shown = it->is_number_float() ? fmt("%g", it->get<double>()) : plain(&*it);
            if (shown != f->second->text()) {
                // One difference is enough, because load_limits refills all fields; going on would
                // only repeat the load.
                load_limits();
                break;
            }
        }
    }

    if (sim)
        set_button_text(sim_live_btn, truthy(member(s, "sim_live")) ? "End sim LIVE (offline)" : "Go LIVE");
}

}  // namespace ostrel::qtui::gameplay
