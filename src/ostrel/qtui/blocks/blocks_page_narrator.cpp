// The Blocks page's Block Narrator and Gift Wardens cards. Both store their keys through `_set`;
// the volume only once the slider has rested for 400 ms, so a drag stores one value.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::blocks {

using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Segmented;

namespace {

// Builds the two cards, passes their changes on to the settings and speaks a preview of the
// narrator's voice. Each builder fills its controls from the settings before it connects their
// signals, so building a card stores nothing. The mode switch stores first and then reads the
// settings back for its status line. The preview leaves the settings alone: it takes the slider's
// present value and the block name typed in the test card, runs as a background job, and reports a
// failure in the narrator card's message label.
constexpr int VOLUME_SAVE_MS = 400;

QString percent(int v) { return QString::number(v) + " %"; }

}  // namespace

void BlocksPage::_narrator_card(const Json& bs) {
    auto* c = new Card(24, 12);
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Block Narrator", "cardTitle"), 1);
    c->lay->addLayout(head);
    c->lay->addWidget(
        label("A male voice says the winning block's name once per round, during the LIVE and in "
              "tests. Its volume is its own (not the gift sounds' or Minecraft's).",
              "muted", true));
    QHBoxLayout* row = hbox(nullptr, {}, 12);
    narr_box = new QCheckBox("Narrator on");
    // Set before `toggled` is connected, so showing the stored state is not taken for a click and
    // saved again.
    narr_box->setChecked(py_truthy(json_member(bs, "narrator")));
    connect(narr_box, &QCheckBox::toggled, this, [this](bool on) { _set(Json{{"narrator", on}}); });
    row->addWidget(narr_box);
    row->addWidget(label("Volume", "name"));
    narr_vol = new QSlider(Qt::Horizontal);
    // The range must come before the value: a slider's default range ends at 99, so a stored 100
    // would be cut to 99.
    narr_vol->setRange(0, 100);
    narr_vol->setFixedWidth(180);
    const Json& vol = json_member(bs, "narrator_volume");
    // A stored value that is not a number shows as 80. A fraction is cut, so 62.9 becomes 62, and
    // the slider limits the result to its range, so 130 shows as 100.
    narr_vol->setValue(vol.is_number() ? int(vol.get<double>()) : 80);
    row->addWidget(narr_vol);
    narr_vol_lbl = label(percent(narr_vol->value()), "muted");
    row->addWidget(narr_vol_lbl);
    auto* preview = button("Preview", "secondary", "small");
    connect(preview, &QPushButton::clicked, this, [this] { _narr_preview(); });
    row->addWidget(preview);
    narr_msg = label("", "small");
    narr_msg->setTextFormat(Qt::PlainText);  // the typed block name
    row->addWidget(narr_msg, 1);
    c->lay->addLayout(row);
    connect(narr_vol, &QSlider::valueChanged, this, [this](int v) {
        widgets::set_text(narr_vol_lbl, percent(v));
        // Every change takes a new number and starts its own timer, and a timer stores only if its
        // number is still the newest. Moves at 0, 100 and 200 ms take 1, 2 and 3: the timers
        // ending at 400 and 500 ms find 3 and do nothing, the one at 600 ms saves.
        const int mine = ++_narr_save;
        services.scheduler().single_shot(VOLUME_SAVE_MS, this, "narrator volume", [this, mine] {
            if (mine == _narr_save) _set(Json{{"narrator_volume", narr_vol->value()}});
        });
    });
    add(c);
}

void BlocksPage::_warden_card() {
    auto* c = new Card(24, 12);
    warden_seg = new Segmented({"Persistent Chase", "Normal Warden AI"});
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Gift Wardens", "cardTitle"), 1);
    head->addWidget(warden_seg);
    c->lay->addLayout(head);
    const Json bs = current_settings();
    // Only the exact text "normal" selects the second entry; other values show as Persistent
    // Chase, the same rule `_warden_show` follows.
    warden_seg->select(json_member(bs, "warden_mode") == Json("normal") ? 1 : 0);
    connect(warden_seg, &Segmented::changed, this, [this](int i) { _warden_mode(i); });
    c->lay->addWidget(
        label("Persistent Chase: a gift Warden is kept at full anger at you for its whole lifetime and keeps "
              "hunting you. "
              "Normal Warden AI: Minecraft's own Warden. It hears vibrations and smells you, and its anger "
              "cools down, "
              "so you can escape by running far away and staying quiet. In both modes a Warden is never "
              "teleported to "
              "you, also not after you die. After you respawn it stays where it is and only fights you again "
              "when you "
              "meet it.",
              "muted", true));
    warden_lbl = label("", "small");
    c->lay->addWidget(warden_lbl);
    add(c);
    _warden_show();
}

// The index follows the order of the labels given to `Segmented`, so reordering them means
// changing this test and the `select` call too.
void BlocksPage::_warden_mode(int i) {
    _set(Json{{"warden_mode", i == 1 ? "normal" : "persistent"}});
    // The status line is read from the settings and not from `i`, so it does not depend on the
    // save having worked.
    _warden_show();
}

void BlocksPage::_warden_show() {
    const Json bs = current_settings();
    widgets::set_text(warden_lbl, json_member(bs, "warden_mode") == Json("normal")
                                      ? QStringLiteral("Active: Normal Warden AI.")
                                      : QStringLiteral("Active: Persistent Chase."));
}

void BlocksPage::_narr_preview() {
    if (!_bd_app()) {
        services.info("Block Narrator", engine_absent_text(services.snapshot()));
        return;
    }
    // The name comes from the test card's field, which may not exist. A field holding only spaces
    // counts as empty, and the preview then says Diamond Ore.
    std::string text = py_strip(test_block ? test_block->text().toStdString() : std::string());
    if (text.empty()) text = "Diamond Ore";
    // One preview at a time: a press while one speaks says so instead of naming a text not spoken.
    if (services.jobs().job_running("bd-narrator")) {
        widgets::set_text(narr_msg, qs("The narrator is still speaking the last preview\u2026"));
        return;
    }
    // Written before the job starts, so that an error replaces this line and not the other way
    // round.
    widgets::set_text(narr_msg, qs("Preview: the narrator says \u201c" + text + "\u201d."));
    // The answer may come after the page is gone; the QPointer is null by then.
    QPointer<QLabel> msg = narr_msg;
    // The key must stay the one asked for in `job_running` above. The volume is the slider's, even
    // if it is not stored yet.
    services.jobs().run_bg<void>(
        "bd-narrator", ops::blocks::narrator_preview(text, double(narr_vol->value())),
        [msg](JobResult<void>, std::exception_ptr e) {
            if (msg && e) widgets::set_text(msg, qs("The narrator could not speak (" + error_message(e) + ")."));
        },
        10.0);
}

}  // namespace ostrel::qtui::blocks
