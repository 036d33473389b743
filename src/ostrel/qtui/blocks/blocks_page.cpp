// The Blocks page's construction: the scaffold, the Round, Voting, Deletion and announcements and
// Pause cards, then the other card builders in the page's order. Each control is filled from the
// published settings before its signal is connected: the own-names box's change signal fires on a
// text set by the program too, so connecting first would mark the page unsaved or store at build.

#include "ostrel/qtui/blocks/blocks_page.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::blocks {

using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Pill;
using widgets::Segmented;

// `voting_card` lays these out by position and files each input in `fields` under its key. The two
// numbers are the bounds shown in the tooltip, "10 to 600" for the first.
const std::array<BlocksPage::Field, 2> BlocksPage::FIELDS{{
    {"round_s", "Voting duration", "s", 10, 600,
     "How long each vote lasts. When it ends, the winning block is deleted from the area around you and "
     "the next round starts."},
    {"budget_ms", "Deletion speed", "ms per tick", 2, 30,
     "Server time per tick spent deleting blocks (8 = gentle; a full area of stone takes a few seconds). "
     "Higher = faster, more load."},
}};

const QString BlocksPage::TITLE = QStringLiteral("Block Destruction");
const QString BlocksPage::SUBTITLE = QStringLiteral(
    "Chat votes a block every round; it disappears from the area around you (16\u00d716 up to 30\u00d730). "
    "Changes apply right away and are kept.");

namespace {

// Python's text of a stored value: a text as it is, anything else as str() gives it.
std::string py_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return py::str(to_py(v));
}

// The own names as one "name = block" line per entry, in the stored order, no final line break.
QString alias_text(const Json& aliases) {
    // Anything but an object gives an empty text, which lets the box show its placeholder. An
    // entry rocks with the value stone becomes the line "rocks = stone".
    QStringList lines;
    if (aliases.is_object())
        for (const auto& [name, block] : aliases.items()) lines << qs(name + " = " + py_text(block));
    return lines.join('\n');
}

// Joins the stored names for the one-line field: ["water", "lava"] becomes "water, lava", and
// anything but an array becomes an empty text.
QString disabled_text(const Json& names) {
    QStringList parts;
    if (names.is_array())
        for (const Json& n : names) parts << qs(py_text(n));
    return parts.join(", ");
}

// The switches follow the configuration's truth rule; a missing key reads as `absent`.
bool switch_on(const Json& bs, const char* key, bool absent) {
    const Json& v = json_member(bs, key);
    // `absent` applies only when the key is not there at all. A key stored as null is present and
    // reads as off, even where `absent` is true.
    return v.is_null() && !bs.contains(key) ? absent : py_truthy(v);
}

}  // namespace

BlocksPage::BlocksPage(WindowServices& w, BlocksPageHost h, const QString& title, const QString& subtitle)
    : widgets::Page(title, subtitle), services(w), host(std::move(h)) {}

// Virtual calls made while this constructor runs reach BlocksPage's own versions, not those of a
// class derived from it. That is why a derived page starts from the scaffold constructor and calls
// `build` in its own body.
BlocksPage::BlocksPage(WindowServices& w, BlocksPageHost h) : BlocksPage(w, std::move(h), TITLE, SUBTITLE) {
    build();
}

void BlocksPage::build() {
    // One copy of the settings is read here and handed to the card builders, so they start from
    // the same state even if a new configuration is published meanwhile.
    const Json bs = current_settings();
    round_card();
    voting_card(bs);
    deletion_card(bs);
    pause_card(bs,
               "While the countdown is paused, votes don't count and nothing is deleted; it continues from "
               "the exact time left. A deletion that already started is finished first.");
    _timer_card(bs);
    _narrator_card(bs);
    _test_card(bs);
    _warden_card();
    _lucky_card();
    finish();
}

Json BlocksPage::current_settings() const {
    // Holding the shared pointer keeps this configuration alive while it is read. With none
    // published yet, an empty object goes in and the defaults come out.
    const std::shared_ptr<const Json> cfg = services.config();
    return ostrel::blocks::settings(cfg ? *cfg : Json::object());
}

// The pill must exist before any edit signal can arrive, while the note may still be null because
// `voting_card` creates it last. Clearing the note removes the answer to an earlier Save, which no
// longer fits the edited text.
void BlocksPage::mark_unsaved() {
    saved_pill->set("Not saved", "warn");
    if (save_note) save_note->clear();
}

// The row is returned so that a caller can add more buttons to it. The pill and both labels start
// empty.
QHBoxLayout* BlocksPage::round_card() {
    auto* c = new Card(24, 12);
    state_pill = new Pill("", "muted");
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Round", "cardTitle"), 1);
    head->addWidget(state_pill);
    c->lay->addLayout(head);
    round_lbl = label("", "muted14", true);
    round_lbl->setTextFormat(Qt::PlainText);  // block names from the controller
    c->lay->addWidget(round_lbl);
    pause_btn = button("Pause countdown", "primary");
    widgets::hold_widest(pause_btn, {"Pause countdown", "Resume countdown"});
    // `host` is looked up at the click rather than copied, and the word "button" tells the
    // controller where the request came from.
    connect(pause_btn, &QPushButton::clicked, this, [this] {
        if (host.toggle_pause) host.toggle_pause("button");
    });
    QHBoxLayout* row = hbox(nullptr, {}, 10);
    row->addWidget(pause_btn);
    row->addStretch(1);
    c->lay->addLayout(row);
    last_lbl = label("", "small", true);
    last_lbl->setTextFormat(Qt::PlainText);
    c->lay->addWidget(last_lbl);
    add(c);
    return row;
}

// Two kinds of control share this card: the text inputs only mark the page unsaved until Save or
// Enter, while the match choice and the any-block box go straight through `_set`. A new control
// has to pick one of these paths, or its value is never stored.
void BlocksPage::voting_card(const Json& bs) {
    auto* c = new Card(24, 12);
    // Created ahead of the inputs because `mark_unsaved` uses it without a null test.
    saved_pill = new Pill("Saved", "ok");
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Voting", "cardTitle"), 1);
    head->addWidget(saved_pill);
    c->lay->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    adv_btn = button("\u25b8  Advanced", "link");
    connect(adv_btn, &QPushButton::clicked, this, [this] { _adv(); });
    QHBoxLayout* adv_row = hbox(nullptr, {}, 10);
    adv_row->addWidget(adv_btn);
    adv_row->addStretch(1);
    adv_box = new QWidget;
    auto* adv_grid = new QGridLayout(adv_box);
    adv_grid->setContentsMargins(0, 0, 0, 0);
    // Hiding it explicitly keeps Qt from showing the box along with the page, and gives `_adv` the
    // state it toggles from.
    adv_box->hide();

    for (std::size_t n = 0; n < FIELDS.size(); ++n) {
        const Field& f = FIELDS[n];
        // Compared as text: `==` on two `const char*` would compare addresses.
        const bool advanced = std::string_view(f.key) == "budget_ms";
        QGridLayout* target = advanced ? adv_grid : grid;
        // Each field takes two rows, input above help, and columns 0 and 2 with column 1 as the
        // gap. Index 0 lands at row 0, column 0; an ordinary field at index 3 would land at row 2,
        // column 2. The advanced field ignores its index and takes the first cell of its own grid.
        const int col = advanced ? 0 : int(n % 2) * 2;
        const int row0 = advanced ? 0 : int(n / 2) * 2;
        auto* edit = new QLineEdit(qs(py_text(json_member(bs, f.key))));
        edit->setFixedWidth(80);
        edit->setAccessibleName(f.label);
        edit->setToolTip(QStringLiteral("%1 to %2").arg(f.lo).arg(f.hi));
        QHBoxLayout* line = hbox(nullptr, {}, 10);
        line->addWidget(label(f.label, "name"));
        line->addWidget(edit);
        line->addWidget(label(f.unit, "muted"));
        line->addStretch(1);
        target->addLayout(line, row0, col);
        target->addWidget(label(f.help, "small", true), row0 + 1, col);
        fields[f.key] = edit;
        // textEdited fires for typing only, not for setText, so a program that refills the field
        // doesn't mark the page unsaved.
        connect(edit, &QLineEdit::textEdited, this, [this] { mark_unsaved(); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { save(); });
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnMinimumWidth(1, 24);
    c->lay->addLayout(grid);
    c->lay->addLayout(adv_row);
    c->lay->addWidget(adv_box);

    match_seg = new Segmented({"Only the block name", "Block name inside a sentence"});
    // Segment 0 is "exact" and segment 1 "contains", the same mapping the handler below uses to
    // store a pick. Any stored value other than "contains" shows as exact.
    match_seg->select(json_member(bs, "match_mode") == Json("contains") ? 1 : 0);
    connect(match_seg, &Segmented::changed, this, [this](int i) {
        _set(Json{{"match_mode", i != 0 ? "contains" : "exact"}});
    });
    QHBoxLayout* match_row = hbox(nullptr, {}, 12);
    match_row->addWidget(label("Which messages count", "name"));
    match_row->addWidget(match_seg);
    match_row->addStretch(1);
    c->lay->addLayout(match_row);
    c->lay->addWidget(
        label("Every message counts as one vote (spam counts). Upper/lower case and spaces or "
              "underscores don't matter. A tie goes to the block that got its first vote "
              "earliest. Bedrock, portals, command and structure blocks can never be voted.",
              "small", true));

    any_box = new QCheckBox(
        "Also accept every Minecraft block by its exact name (\"oak planks\", \"tnt\", \"chest\")");
    // A missing key reads as on here, unlike the switches made by `add_switches`, where it reads
    // as off.
    any_box->setChecked(switch_on(bs, "any_vanilla_block", true));
    connect(any_box, &QCheckBox::toggled, this, [this](bool on) { _set(Json{{"any_vanilla_block", on}}); });
    c->lay->addWidget(any_box);

    c->lay->addWidget(label("Your own names (one per line: name = block)", "name"));
    alias_edit = new QPlainTextEdit;
    alias_edit->setPlaceholderText("diamonds = diamond_ore\nrocks = stone");
    alias_edit->setFixedHeight(84);
    alias_edit->setPlainText(alias_text(json_member(bs, "extra_aliases")));
    connect(alias_edit, &QPlainTextEdit::textChanged, this, [this] { mark_unsaved(); });
    c->lay->addWidget(alias_edit);

    disabled_edit = new QLineEdit(disabled_text(json_member(bs, "disabled")));
    disabled_edit->setPlaceholderText("e.g. water, lava, chest");
    connect(disabled_edit, &QLineEdit::textEdited, this, [this] { mark_unsaved(); });
    connect(disabled_edit, &QLineEdit::returnPressed, this, [this] { save(); });
    QHBoxLayout* dis_row = hbox(nullptr, {}, 12);
    dis_row->addWidget(label("Blocks viewers can't vote", "name"));
    dis_row->addWidget(disabled_edit, 1);
    c->lay->addLayout(dis_row);

    msg = label("", "error", true);
    // A hidden label takes no room in the layout, so the card has no gap while there is no error.
    msg->hide();
    c->lay->addWidget(msg);
    save_btn = button("Save", "primary");
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });
    QHBoxLayout* save_row = hbox(nullptr, {}, 10);
    save_note = label("", "small");
    save_row->addWidget(save_note, 1);
    save_row->addWidget(save_btn);
    c->lay->addLayout(save_row);
    add(c);
}

void BlocksPage::deletion_card(const Json& bs) {
    auto* c = new Card(24, 12);
    c->lay->addWidget(label("Deletion and announcements", "cardTitle"));
    c->lay->addWidget(
        label("The deletion area is a square centred on you, taken where you stand when the round "
              "ends (not Minecraft's chunk grid). The whole height is searched, from the top of "
              "the world down to bedrock. The deletion sweeps through it in a second or two "
              "without freezing the server.",
              "muted", true));
    // Read afresh: settings() has already put an unknown size back to 16.
    QHBoxLayout* row = area_row(current_settings(), ostrel::blocks::AREA_SIZES, "Deletion Area Size");
    c->lay->addLayout(row);
    // The first text of each pair is the settings key that is read and stored, so changing it
    // detaches the switch from its stored value; the second is only the caption.
    add_switches(c, bs,
                 {
                     {"effects", "Deletion effects: area border, particles and sounds"},
                     {"physics", "Water flows in and sand falls after deletion"},
                     {"announce_rounds", "Big title when a round ends"},
                     {"announce_gifts", "Big titles for gift actions"},
                     {"daytime", "Permanent daytime and clear weather"},
                 });
    add(c);
}

QHBoxLayout* BlocksPage::area_row(const Json& bs, const std::array<int, 4>& sizes, const QString& name) {
    QStringList texts;
    // arg replaces both %1 marks with the same number, so 16 gives "16×16 blocks".
    for (int n : sizes) texts << QStringLiteral("%1\u00d7%1 blocks").arg(n);
    area_seg = new Segmented(texts);
    area_seg->setAccessibleName(name);
    const Json& stored = json_member(bs, "area_size");
    // Reading through double accepts 24 and 24.0 alike and drops a fraction; a value that is not a
    // number counts as 16. Given the sizes {16, 20, 24, 30}, a stored 24 selects segment 2 and a
    // stored 25 falls back to segment 0. Nothing is written back by this, since the signal is
    // connected afterwards.
    const int area = stored.is_number() ? int(stored.get<double>()) : 16;
    const auto* at = std::find(sizes.begin(), sizes.end(), area);
    area_seg->select(at == sizes.end() ? 0 : int(at - sizes.begin()));
    // The array is captured by value because the lambda outlives the caller's reference. The range
    // test guards the lookup against an index that matches no size, such as -1.
    connect(area_seg, &Segmented::changed, this, [this, sizes](int i) {
        if (i >= 0 && i < int(sizes.size())) _set(Json{{"area_size", sizes[std::size_t(i)]}});
    });
    QHBoxLayout* row = hbox(nullptr, {}, 12);
    row->addWidget(label(name, "name"));
    row->addWidget(area_seg);
    row->addStretch(1);
    return row;
}

void BlocksPage::add_switches(widgets::Card* c, const Json& bs,
                              std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (auto [key, text] : keys) {
        auto* box = new QCheckBox(text);
        // Set before the connection below, so showing the stored state doesn't store it again.
        box->setChecked(switch_on(bs, key, false));
        const std::string k = key;
        // Sends just the one changed key, for example {"effects": true}, and leaves the other
        // settings out of the request. The key is held as a std::string so that the lambda owns
        // its text.
        connect(box, &QCheckBox::toggled, this, [this, k](bool on) { _set(Json{{k, on}}); });
        c->lay->addWidget(box);
        boxes[k] = box;
    }
}

void BlocksPage::pause_card(const Json& bs, const QString& explanation) {
    auto* c = new Card(24, 12);
    c->lay->addWidget(label("Pause", "cardTitle"));
    c->lay->addWidget(label(explanation, "muted", true));
    // A null and an empty shortcut both fall back to the default key, so the field never starts
    // blank for lack of a stored value.
    const Json& stored = json_member(bs, "pause_hotkey");
    std::string seq = stored.is_null() ? std::string() : py_text(stored);
    if (seq.empty()) seq = DEFAULT_KEY;
    // PortableText reads the stored form, such as "Ctrl+Shift+P", the same way whatever the
    // system's language or its native key names.
    key_edit = new controls::ShortcutEdit(QKeySequence::fromString(qs(seq), QKeySequence::PortableText));
    key_edit->setFixedWidth(170);
    key_edit->setAccessibleName("Pause shortcut");
    // Acts once the whole key sequence has been entered, not on every key press.
    connect(key_edit, &QKeySequenceEdit::editingFinished, this, [this] { _key_done(); });
    key_reset = button("Default", "secondary", "small");
    connect(key_reset, &QPushButton::clicked, this, [this] { _set_key(DEFAULT_KEY); });
    key_state = label("", "small", true);
    QHBoxLayout* row = hbox(nullptr, {}, 12);
    row->addWidget(label("Pause / resume shortcut", "name"));
    row->addWidget(key_edit);
    row->addWidget(key_reset);
    row->addWidget(key_state, 1);
    c->lay->addLayout(row);
    // Has to run before the loop below, which looks two of these switches up in `boxes`; a key not
    // filed there would come back as a null pointer.
    add_switches(c, bs,
                 {
                     {"auto_pause_menu", "Pause while Minecraft's menu is open (Esc)"},
                     {"pause_on_focus_loss", "\u2026 and while Minecraft isn't in front"},
                     {"pause_on_death", "Pause while you're dead (until you respawn)"},
                 });
    menu_lbl = label("", "small", true);
    c->lay->addWidget(menu_lbl);
    // Asked once, while the card is built. A host without this callback counts as able to watch
    // the menu.
    menu_watchable = !host.menu_watchable || host.menu_watchable();
    if (!menu_watchable) {
        // Only the two switches that depend on watching the menu are turned off; the pause on
        // death stays usable. Disabling a box doesn't change its check mark or emit `toggled`, so
        // the stored choices remain as they were.
        for (const char* key : {"auto_pause_menu", "pause_on_focus_loss"}) {
            boxes[key]->setEnabled(false);
            boxes[key]->setToolTip(NO_MENU_WATCH);
        }
        menu_lbl->setText(NO_MENU_WATCH);
    }
    add(c);
}

void BlocksPage::_adv() {
    // isHidden reports the box's own flag. isVisible would also be false while the page itself is
    // off screen, and the toggle would then open a box that is already open.
    const bool show = adv_box->isHidden();
    adv_box->setVisible(show);
    adv_btn->setText(show ? "\u25be  Advanced" : "\u25b8  Advanced");
}

}  // namespace ostrel::qtui::blocks

#include "moc_blocks_page.cpp"
