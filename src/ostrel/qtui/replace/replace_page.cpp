// The Chunk Replacement page's construction: the Round, Chat voting, Replacement area, Prepared
// worlds and Pause cards, then the Blocks page's countdown window, narrator and test cards. Every
// control gets its value before its signal is connected, so building the page stores nothing and
// leaves the save bar out of sight.

#include "ostrel/qtui/replace/replace_page.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/replace.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/controls/slider_field.hpp"
#include "ostrel/qtui/kit/stage/chip_field.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::replace {

using controls::setting_row;
using controls::SliderField;
using stage::ChipField;
using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Pill;
using widgets::Segmented;

// Each row drives a slider in chat_voting_card() and its check in save(): the key names the stored
// setting, and the two numbers bound it, so round_s runs from 5 to 60 and budget_ms from 2 to 30.
// The key "budget_ms" is also compared by its text in chat_voting_card(), so renaming it here
// alone would move the row out of the Advanced fold. The header fixes the number of rows as well.
const std::array<blocks::BlocksPage::Field, 2> ReplacePage::FIELDS{{
    {"round_s", "Voting duration", "s", 5, 60,
     "How long each vote lasts (5 s by default). When it ends, the winning block replaces the terrain around "
     "and below you and the next round starts at once."},
    {"budget_ms", "Replacement speed", "ms per tick", 2, 30,
     "Server time per tick spent placing blocks (12 = a 20\u00d720 area 32 deep in well under a second). "
     "Higher = faster, more load."},
}};

const QString ReplacePage::SUBTITLE = QStringLiteral(
    "Every 5 seconds chat votes a block; the ground around and below you becomes that block. Changes apply "
    "right away and are kept.");

// Every block these examples name is one chat can vote for: a streamer tries them first.
const QString ReplacePage::MATCH_HELP = QStringLiteral(
    "Every message counts as one vote (also repeated ones from the same viewer). Upper/lower case, plurals "
    "(\"grass blocks\") and spaces don't matter; any block of your Minecraft version counts by its name "
    "(\"oak logs\", \"turtle egg\", \"diamond block\"), plus common short names (\"gold\", \"diamond\", "
    "\"grass\").\n\nA tie goes to the block voted first. Nobody voted: nothing is replaced.");

const QString ReplacePage::TEST_INTRO = QStringLiteral(
    "Type a block and click Simulate Chat Vote: a test round starts by itself and runs the real 5-second "
    "countdown (and the countdown window), also while Minecraft shows its menu because you clicked into "
    "Velmora. The winner replaces the area around you as in a LIVE. Test Replace Now does it at once. End "
    "Test "
    "Round clears the votes. Connecting to TikTok ends a test automatically.");

namespace {

// Python's text of a stored value: a text as it is, anything else as str() gives it.
std::string py_text(const Json& v) {
    // A JSON text is taken as it stands. Anything else must not reach get<std::string>(), which
    // throws on a value of another type, so a number 5 in a stored list becomes the text "5".
    if (v.is_string()) return v.get<std::string>();
    return py::str(to_py(v));
}

// A slider's start: the stored number with its fraction dropped, else the mode's default.
double slider_start(const Json& bs, const char* key) {
    // The type is tested rather than the key's presence, so a stored value of the wrong type, such
    // as "fast" for budget_ms, also falls back to the mode's default.
    const Json& v = json_member(bs, key);
    if (v.is_number()) return v.get<double>();
    const Json& d = json_member(ostrel::replace::DEFAULT_SETTINGS(), key);
    // The 0.0 is reached only when neither the stored settings nor the defaults hold a number
    // under this key.
    return d.is_number() ? d.get<double>() : 0.0;
}

// A row of `w` followed by a stretch, for a setting row's control.
QHBoxLayout* left_row(QWidget* w, int spacing = 0) {
    // The row is made without a parent widget, so the caller has to hand it to a setting row or
    // another layout. The stretch takes the spare width, which keeps the control at its own size
    // on the left.
    QHBoxLayout* row = hbox(nullptr, {}, spacing);
    row->addWidget(w);
    row->addStretch(1);
    return row;
}

}  // namespace

ReplacePage::ReplacePage(WindowServices& w, blocks::BlocksPageHost h)
    : blocks::BlocksPage(w, std::move(h), QString::fromUtf8(ostrel::replace::NAME), SUBTITLE) {
    // The settings are read once, so the cards given bs start from the same values.
    // current_settings() is virtual, but inside this constructor the call ends at ReplacePage's
    // own version, even when a derived page is being built.
    const Json bs = current_settings();
    live_round_card();
    save_bar([this] { save(); });
    chat_voting_card(bs);
    area_card(bs);
    _worlds_card();
    // refresh() shows this card while the snapshot carries a non-empty "black_hole" entry. Until
    // the first such snapshot it has to start out of sight.
    worlds_card->hide();
    pause_card(bs,
               "While the countdown is paused, votes don't count and nothing is replaced; it continues from "
               "the exact time left.");
    _timer_card(bs);
    _narrator_card(bs);
    _test_card(bs);
    // The lines from here to the loop change widgets that the inherited code made, so they must
    // stay below the card builders; moved up, they could meet pointers that are not set yet.
    test_block->setPlaceholderText("e.g. Gold Block, Water, Turtle Egg");
    test_intro->setText(TEST_INTRO);
    test_del_btn->setText("Test Replace Now");
    test_del_btn->setToolTip("Really replaces the area around and below you with that block (not undone)");
    // The line shows text that depends on what was typed. With QLabel's automatic format,
    // something that looks like HTML would be drawn as markup instead of being shown letter for
    // letter.
    try_lbl->setTextFormat(Qt::PlainText);
    // findChildren() searches the whole tree below the page, but finds only cards already placed
    // in it, so this loop has to follow the builders. The name test passes over cards with another
    // object name, and chat_card is left out because it has an Advanced fold of its own.
    for (Card* c : findChildren<Card*>())
        if (c->objectName() == "Card" && c != chat_card) controls::fold_help(c);
    finish();
}

Json ReplacePage::current_settings() const {
    // The local pointer keeps the configuration alive while settings() reads it, even if the
    // services put another one in its place meanwhile. With no configuration, settings() gets an
    // empty object instead of a null pointer being followed.
    const std::shared_ptr<const Json> cfg = services.config();
    return ostrel::replace::settings(cfg ? *cfg : Json::object());
}

// Marks the form as unsaved and does nothing else: the values stay in the controls, unchecked,
// until save() reads them. It asks for the bar with the same action as the constructor and save()
// do.
void ReplacePage::_changed() {
    save_bar([this] { save(); })->set_dirty(true);
}

void ReplacePage::live_round_card() {
    // The inherited builder makes the card and returns its button row, which the two buttons below
    // are added to.
    QHBoxLayout* row = BlocksPage::round_card();
    restart_btn = button("Restart round");
    restart_btn->setToolTip("Starts this round again from the full time; its votes are cleared");
    restart_btn->hide();
    connect(restart_btn, &QPushButton::clicked, this, [this] {
        // The host may leave its callbacks empty, as the header's default argument does, and
        // calling an empty std::function throws. The same test guards the countdown button.
        if (host.restart_round) host.restart_round();
    });
    window_btn = button("Open countdown window");
    window_btn->hide();
    connect(window_btn, &QPushButton::clicked, this, [this] {
        if (host.countdown) host.countdown();
    });
    // Index 1 puts the restart button right after the row's first item, and index 2 then puts the
    // window button after that. From a row A, B this gives A, restart, window, B; inserting in the
    // opposite order would leave B between the two.
    row->insertWidget(1, restart_btn);
    row->insertWidget(2, window_btn);
}

void ReplacePage::chat_voting_card(const Json& bs) {
    // The card is also kept in chat_card, because the constructor's loop needs the pointer to
    // leave this card out of the folding.
    auto* c = chat_card = new Card(24, 4);
    saved_pill = new Pill("Saved", "ok");
    saved_pill->hide();
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    // The title takes all the stretch, which pushes the pill to the right edge.
    head->addWidget(label("Chat voting", "cardTitle"), 1);
    head->addWidget(saved_pill);
    c->lay->addLayout(head);
    c->lay->addSpacing(8);

    for (const Field& f : FIELDS) {
        auto* slider = new SliderField(slider_start(bs, f.key), f.lo, f.hi, f.unit);
        slider->setAccessibleName(f.label);
        connect(slider, &SliderField::edited, this, [this] { _changed(); });
        // save() looks the sliders up with fields.at(), which throws on an unknown key, so every
        // row of FIELDS needs its entry here.
        fields[f.key] = slider;
        QWidget* row = setting_row(f.label, f.help, slider);
        // The string_view makes this compare the characters; == on two plain char pointers would
        // compare addresses. The speed row is only remembered here and joins the layout further
        // down, below the typo box.
        if (std::string_view(f.key) == "budget_ms")
            speed_row = row;  // behind the Advanced fold
        else
            c->lay->addWidget(row);
    }

    match_seg = new Segmented({"Only the block name", "Block name inside a sentence"});
    // Segment 1 stands for "contains". Any other stored value, or none, selects segment 0, which
    // the handler below stores as "exact", so the order of the two captions and both tests must
    // change together.
    match_seg->select(json_member(bs, "match_mode") == Json("contains") ? 1 : 0);
    connect(match_seg, &Segmented::changed, this, [this](int i) {
        _set(Json{{"match_mode", i == 1 ? "contains" : "exact"}});
    });
    c->lay->addWidget(setting_row("Which messages count", MATCH_HELP, left_row(match_seg)));

    typo_box = new QCheckBox("Accept one-letter typos (\"watter\" = Water)");
    const Json& typos = json_member(bs, "typo_tolerance");
    // A missing key means on, which is why contains() is asked first: truthiness alone would read
    // the missing value as off. A stored false or 0 switches the box off.
    typo_box->setChecked(bs.contains("typo_tolerance") ? py_truthy(typos) : true);
    connect(typo_box, &QCheckBox::toggled, this, [this](bool on) { _set(Json{{"typo_tolerance", on}}); });
    c->lay->addWidget(setting_row("Typos", "", typo_box));

    // speed_row stays null if FIELDS has no "budget_ms" row, and then neither the button nor the
    // fold is made. adv_box points at the row itself, so there is no separate container to keep in
    // step.
    if (speed_row) {
        adv_btn = button("\u25b8  Advanced", "link");
        connect(adv_btn, &QPushButton::clicked, this, [this] { _adv(); });
        c->lay->addLayout(left_row(adv_btn));
        adv_box = speed_row;
        speed_row->hide();
        c->lay->addWidget(speed_row);
    }

    QHBoxLayout* gifts = hbox(nullptr, {}, 8);
    for (const char* name : {"AIR CHUNK", "LAVA CHUNK", "COBWEB CHUNK", "BLACK HOLE"})
        gifts->addWidget(new Pill(name, "warn"));
    gifts->addStretch(1);
    c->lay->addWidget(
        setting_row("Gift-only",
                    "AIR CHUNK, LAVA CHUNK, COBWEB CHUNK and BLACK HOLE only happen through their gifts "
                    "(Gifts page) or those "
                    "gifts' Test buttons. Typing \"air\", \"lava\", \"cobweb\", \"delete chunk\", \"lava "
                    "chunk\", \"webs\" and "
                    "similar never counts, and the server refuses those blocks for chat rounds too.",
                    gifts));

    QStringList disabled;
    // Anything but an array leaves the field without chips. Entries go through py_text(), so one
    // that is not a text still gets a chip instead of ending the construction with an exception.
    if (const Json& d = json_member(bs, "disabled"); d.is_array())
        for (const Json& n : d) disabled << qs(py_text(n));
    disabled_edit = new ChipField(disabled);
    disabled_edit->setToolTip("TNT is off by default: a whole area of TNT, once lit, can freeze the server");
    connect(disabled_edit, &ChipField::edited, this, [this] { _changed(); });
    c->lay->addWidget(
        setting_row("Blocks chat can't vote",
                    "Click a block to let chat vote it again; type a block and press Enter to "
                    "block it. TNT is off by default: a whole area of TNT, once lit, can freeze "
                    "the server.",
                    disabled_edit));

    alias_edit = new QPlainTextEdit;
    alias_edit->setFixedHeight(72);
    alias_edit->setPlaceholderText("rocks = stone\nbouncy = slime_block");
    QStringList lines;
    // Each pair becomes one line in the form the help text describes: {"rocks": "stone"} gives
    // "rocks = stone". With no pairs the text is empty and the placeholder shows.
    if (const Json& a = json_member(bs, "extra_aliases"); a.is_object())
        for (const auto& [name, block] : a.items()) lines << qs(name + " = " + py_text(block));
    alias_edit->setPlainText(lines.join('\n'));
    connect(alias_edit, &QPlainTextEdit::textChanged, this, [this] { _changed(); });
    c->lay->addWidget(setting_row(
        "Your own names",
        "One per line: name = block. For example \"rocks = stone\" makes \"rocks\" in chat a vote for Stone.",
        alias_edit));

    // save() shows this line with every problem it found and hides it again after a check without
    // any.
    msg = label("", "error", true);
    msg->setTextFormat(Qt::PlainText);  // the typed names
    msg->hide();
    c->lay->addWidget(msg);
    // Kept for the Save the Blocks page has; this page saves through its save bar only.
    save_btn = button("Save", "primary");
    // The button gets the card as its parent but no place in the layout, so it takes no room and
    // is destroyed with the card.
    save_btn->setParent(c);
    save_btn->hide();
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });
    add(c);
}

void ReplacePage::area_card(const Json& bs) {
    auto* c = new Card(24, 12);
    c->lay->addWidget(label("Replacement area", "cardTitle"));
    c->lay->addWidget(label(
        "The chunk you stand in when the round ends changes (it doesn't follow you while it's placed). The "
        "whole "
        "height changes: everything above and below you, from the top of the world down to the bottom. Air "
        "(caves, the sky) stays air; bedrock, portals and spawners are never touched (in the End: the exit "
        "portal, its fountain and the crystals' bedrock; the obsidian towers do change), and your own two "
        "blocks stay free so you're never buried.",
        "muted", true));

    // settings() has already put a size outside AREA_SIZES back to 16.
    QHBoxLayout* size_row = area_row(bs, ostrel::replace::AREA_SIZES, "Replacement Area Size");
    c->lay->addLayout(size_row);

    align_seg = new Segmented({"Fixed chunk grid", "Centred on you"});
    align_seg->setAccessibleName("Area position");
    // As with the match mode, segment 1 is the one named value, "center", and everything else
    // falls to segment 0. The handler writes back by the same index.
    align_seg->select(json_member(bs, "align") == Json("center") ? 1 : 0);
    connect(align_seg, &Segmented::changed, this, [this](int i) {
        _set(Json{{"align", i == 1 ? "center" : "grid"}});
    });
    QHBoxLayout* align_row = hbox(nullptr, {}, 12);
    align_row->addWidget(label("Area position", "name"));
    align_row->addWidget(align_seg);
    align_row->addStretch(1);
    c->lay->addLayout(align_row);
    c->lay->addWidget(label(
        "Fixed chunk grid: the world is split into fixed squares of that size (16\u00d716 = exactly "
        "Minecraft's "
        "chunks) and the square you stand in changes. Stand in it and you can still mine the squares next to "
        "you. Centred on you: the square moves with where you stand.",
        "small", true));

    // The first text of each pair is the settings key, the second the words the streamer reads. A
    // caption can change freely; a changed key would no longer meet the value stored under the old
    // one.
    add_switches(c, bs,
                 {
                     {"effects", "Border flash and sound when the area changes"},
                     {"announce_rounds", "Winning block in the action bar"},
                     {"announce_gifts", "Big titles for gift actions"},
                     {"daytime", "Permanent daytime and clear weather"},
                 });
    add(c);
}

}  // namespace ostrel::qtui::replace

#include "moc_replace_page.cpp"
