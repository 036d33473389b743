// The three live switch cards (Mining Brightness, Brighter End, God Kit Pickaxe 3x3 mining): one
// family, differing only in the table below. A choice goes to the engine as one op that saves and,
// with a controller, sends at once; the page never waits for it. The pill follows the choice at
// once; a save that fails puts the control and the pill back to the saved value, while an answer
// that is only late leaves the choice shown.

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <nlohmann/json.hpp>

#include "ostrel/config/brightness.hpp"
#include "ostrel/ops/gameplay.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::gameplay {

using widgets::Card;
using widgets::hbox;
using widgets::label;

struct GameplayPage::Switch {
    const char* title;
    const char* accessible;
    const char* key;  // under "gameplay"
    bool (*read)(const Json& cfg);
    const char* on_text;
    const char* help;
};

namespace {

using Switch = GameplayPage::Switch;

// The hand-over's own time-out, as against a failure the job reported.
bool timed_out(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const FutureTimeout&) {
        return true;
    } catch (...) {
        return false;
    }
}

const Switch BRIGHTNESS{
    "Mining Brightness",
    "Mining Brightness",
    "mining_brightness",
    &brightness::enabled,
    "On · Overworld only",
    "Night Vision for your character in the Overworld, so viewers can see what you do in dark caves and "
    "tunnels. Never in the Nether or the End. Nothing in the world changes, and Warden Darkness still "
    "works."};
const Switch END{"Brighter End",
                 "Brighter End",
                 "bright_end",
                 &brightness::bright_end,
                 "On",
                 "The End is very dark on stream. On: your character gets Night Vision while in the End (no "
                 "particles, no icon), so viewers can see everything. The End keeps its own look."};
const Switch GODPICK{
    "God Kit Pickaxe: 3x3 mining",
    "God Kit Pickaxe 3x3 mining",
    "god_pickaxe_3x3",
    &brightness::god_pickaxe_3x3,
    "3x3 on",
    "The God Kit's Netherite Pickaxe (Efficiency V, Unbreaking III, Mending, Fortune III) mines stone and "
    "deepslate instantly while you hold it. With 3x3 on, every block you break also breaks the 8 around it "
    "(a 3x3 tunnel, also when digging down). Bedrock, portal frames, obsidian, chests and blocks next to "
    "lava "
    "are never broken; ordinary pickaxes are unchanged."};

}  // namespace

Card* GameplayPage::build_switch(const Switch& sw, widgets::Pill*& pill, widgets::Segmented*& seg) {
    auto* card = new Card(24, 10);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label(sw.title, "cardTitle"), 1);
    pill = new widgets::Pill;
    head->addWidget(pill);
    card->lay->addLayout(head);
    auto* body = hbox(nullptr, {}, 16);
    body->addWidget(label(sw.help, "muted", true), 1);
    seg = new widgets::Segmented({"Off", "On"});
    seg->setAccessibleName(sw.accessible);
    seg->select(switch_value(sw) ? 1 : 0);
    // Connected only now: setting the control up saves nothing.
    auto* s = seg;
    connect(seg, &widgets::Segmented::changed, this,
            slot(this, sw.title, [this, &sw, s](int i) { set_switch(sw, s, i); }));
    body->addWidget(seg, 0, Qt::AlignVCenter);
    card->lay->addLayout(body);
    // The plugin's refusal comes with a later snapshot, while the streamer may be reaching for the
    // card below: its room is kept, shown or not, and holds the refusal with a folder's path of
    // any length the program may lie in (a longer one is cut, whole in the tooltip).
    auto* note = new widgets::LinesLabel;
    note->setProperty("role", "error");
    note->set_lines(NOTE_LINES);
    widgets::keep_place_when_hidden(note);
    note->hide();
    card->lay->addWidget(note);
    switch_notes[sw.key] = note;
    switch_pill(sw, pill);
    add(card);
    return card;
}

void GameplayPage::build_brightness() { build_switch(BRIGHTNESS, bright_pill, bright_seg); }
void GameplayPage::build_end() { build_switch(END, end_pill, end_seg); }
void GameplayPage::build_godpick() {
    pick_card = build_switch(GODPICK, pick_pill, pick_seg);
    follow_pickaxe();
}

void GameplayPage::follow_pickaxe() {
    const std::shared_ptr<const Json> cfg = current_config();
    if (!cfg || cfg == pick_of_) return;
    pick_of_ = cfg;
    widgets::set_shown(pick_card, brightness::god_pickaxe_given(*cfg));
}

bool GameplayPage::switch_value(const Switch& sw) {
    const bool saved = sw.read(*current_config());
    const auto p = switch_pending_.find(sw.key);
    if (p == switch_pending_.end()) return saved;
    const bool chosen = p->second;
    // The published configuration caught up: it is the source again.
    if (saved == chosen) switch_pending_.erase(p);
    return chosen;
}

void GameplayPage::switch_pill(const Switch& sw, widgets::Pill* pill) {
    const bool on = switch_value(sw);
    // Saved as on, but the plugin refuses it: nothing happens in the game until it is installed.
    const Json& refusal = json_member(refused_, sw.key);
    const bool refused = on && refusal.is_string();
    if (refused)
        pill->set(QString::fromUtf8(sw.on_text) + QString::fromUtf8(" \u00b7 not in effect"), "warn");
    else if (on)
        pill->set(sw.on_text, "ok");
    else
        pill->set("Off", "muted");
    widgets::LinesLabel* note = switch_notes.at(sw.key);
    widgets::set_text(note, refused ? "Saved, but not in effect: " + QString::fromStdString(refusal.get<std::string>())
                                    : QString());
    widgets::set_shown(note, refused);
}

void GameplayPage::refresh_switches(const Json& refused) {
    if (refused == refused_) return;
    refused_ = refused;
    switch_pill(BRIGHTNESS, bright_pill);
    switch_pill(END, end_pill);
    switch_pill(GODPICK, pick_pill);
}

void GameplayPage::_bright_pill() { switch_pill(BRIGHTNESS, bright_pill); }
void GameplayPage::_end_pill() { switch_pill(END, end_pill); }
void GameplayPage::_pick_pill() { switch_pill(GODPICK, pick_pill); }

void GameplayPage::set_brightness(int i) { set_switch(BRIGHTNESS, bright_seg, i); }
void GameplayPage::set_end(int i) { set_switch(END, end_seg, i); }
void GameplayPage::set_godpick(int i) { set_switch(GODPICK, pick_seg, i); }

void GameplayPage::set_switch(const Switch& sw, widgets::Segmented* seg, int i) {
    const bool on = i == 1;
    widgets::Pill* pill = seg == bright_seg ? bright_pill : seg == end_seg ? end_pill : pick_pill;
    switch_pending_[sw.key] = on;
    switch_pill(sw, pill);
    // Each choice its own key: a second click while the first is on its way is never dropped.
    const std::string job_key = "gameplay-set-" + std::to_string(++switch_jobs_);
    services_.jobs().run_bg<ops::gameplay::SetOutcome>(
        job_key, ops::gameplay::set(sw.key, on),
        [page = QPointer<GameplayPage>(this), &sw, seg, pill, on](JobResult<ops::gameplay::SetOutcome> r,
                                                                  std::exception_ptr e) {
            if (!page) return;
            if (e && timed_out(e)) {
                // The engine still works on it: a late save is no failed one, so the choice stays.
                gui_log().info("%s: the game has not confirmed the change yet (%s)", std::string(sw.title),
                               error_message(e));
                return;
            }
            std::string failed;
            if (e) {
                failed = error_message(e);
            } else if (r && !r->save_error.empty()) {
                failed = r->save_error;
            }
            if (!failed.empty()) {
                gui_log().error("Could not save %s: %s", std::string(sw.title), failed);
                // Only this choice's own mark goes; a later choice still on its way keeps its own.
                const auto p = page->switch_pending_.find(sw.key);
                if (p != page->switch_pending_.end() && p->second == on) page->switch_pending_.erase(p);
                const QSignalBlocker block(seg);
                seg->select(page->switch_value(sw) ? 1 : 0);
                page->switch_pill(sw, pill);
                return;
            }
            if (r && !r->send_error.empty())
                gui_log().warning("%s saved; the game server gets it later: %s", std::string(sw.title),
                                  r->send_error);
            page->switch_pill(sw, pill);
        });
}

}  // namespace ostrel::qtui::gameplay
