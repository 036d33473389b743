// The Playrooms Gameplay page as built: six cards, every control filled from the published
// configuration before its signal is connected, and the small change handlers (pills marked, the
// one-key saves of the switches and choices, the previews).

#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/mod.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/motion/number_roll.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::playrooms {

using widgets::button;
using widgets::hbox;
using widgets::label;

namespace {

// The validator matches this against the whole text, so it keeps out other characters but accepts
// a short or empty one. A field holding "#12" therefore still emits editingFinished, and the
// handlers behind that signal can run on an unfinished colour.
const char* const HEX_PATTERN = "#?[0-9A-Fa-f]{0,6}";
const char* const FALLBACK_COLOR = "#FF00FF";

// A stored value as the field shows it: its plain text form (60, 3.0, a text as it is).
QString value_text(const Json& v) {
    // A missing setting leaves its field empty instead of showing a written-out null.
    if (v.is_null()) return {};
    // Texts are taken out directly, so they appear without JSON quotes.
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(py::str(to_py(v)));
}

// The field is returned without a parent. The layout the caller adds it to hands it to the card,
// and the validator goes with the field.
QLineEdit* color_edit(const QString& text) {
    auto* e = new QLineEdit(text);
    e->setFixedWidth(110);
    // Each field owns its validator.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(HEX_PATTERN), e));
    return e;
}

// Gives the swatch its name and size but no colour. The constructor has both swatches painted once
// all the cards exist.
QFrame* color_preview() {
    auto* f = new QFrame;
    f->setObjectName("ColorPreview");
    f->setFixedSize(56, 34);
    return f;
}

// The stored colour in upper case, "#FF00FF" when missing or empty.
QString stored_color_text(const Json& v) {
    // A value of another type counts as missing: "#ff8800" is shown as "#FF8800", while a stored
    // number gives the fallback colour.
    const QString c = v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
    return (c.isEmpty() ? QString(FALLBACK_COLOR) : c).toUpper();
}

}  // namespace

int counter_scope_index(const Json& counter_room) {
    // The condition groups as (null or truthy), so a missing setting selects segment 1, "Current
    // room". Only a stored value that is falsy, such as false, selects 0, "Whole run".
    return counter_room.is_null() || py_truthy(counter_room) ? 1 : 0;
}
int notify_background_index(const Json& w) {
    // The numbers are positions in nbg_'s list (Custom colour, Green, Dark, Transparent).
    // Reordering that list means changing them here too. A missing or unknown word ends at 0,
    // "Custom colour".
    return json_is_text(w, "green") ? 1 : json_is_text(w, "dark") ? 2 : json_is_text(w, "transparent") ? 3 : 0;
}
// The reverse of the ANCHORS table in build_notes_card: "bottom" gives 2, and ANCHORS[2] is
// "bottom" again. The two must stay in step.
int anchor_index(const Json& w) { return json_is_text(w, "middle") ? 1 : json_is_text(w, "bottom") ? 2 : 0; }
// The default here is the middle segment, not the first, so "left" needs its own test; without it
// a stored "left" would show as "Center".
int align_index(const Json& w) { return json_is_text(w, "left") ? 0 : json_is_text(w, "right") ? 2 : 1; }
// The order differs from the notification window's: here 2 is "Custom colour" and 0 is "Dark",
// while there 2 is "Dark" and 0 is "Custom colour". The two functions can't stand in for each
// other.
int overlay_background_index(const Json& w) { return json_is_text(w, "green") ? 1 : json_is_text(w, "custom") ? 2 : 0; }

// The build order matters. The two helpers get this page as their host while bg(), nbg() and the
// other accessors still return null, so their previews are painted only after the six cards have
// made the controls. The services are kept by reference and have to outlive the page.
PlayroomsGameplayPage::PlayroomsGameplayPage(WindowServices& w, PlayroomsHost host)
    : widgets::Page("Gameplay", "Playrooms Velmora settings. Changes apply right away."),
      w_(w),
      host_(std::move(host)) {
    // The full qualification is needed: a plain playrooms:: would find this page's own namespace,
    // and a bare loader_host is the member being set. Without a source the member stays empty.
    if (ostrel::playrooms::has_loader_source()) loader_host = std::string(ostrel::playrooms::loader_host());
    // One picker serves both helpers: the host's if it supplied one, otherwise the standard
    // dialog. It is read from host_ because the parameter has already been moved from. This local
    // hides the member of the same name, the "Pick colour" button that build_save_me_card makes
    // later.
    stream::PickColor pick =
        host_.pick_color ? stream::PickColor(host_.pick_color) : stream::PickColor(stream::dialog_pick_color);
    // Both helpers exist before any card is built, because the cards' signal handlers call
    // straight through these pointers without a null check.
    notes_ = std::make_unique<stream::BallNotesCard>(*this, pick);
    colors_ = std::make_unique<stream::SaveMeColors>(*this, pick);
    build_reset_card();
    build_follow_card();
    build_mod_card();
    build_game_card();
    build_notes_card();
    build_save_me_card();
    colors_->_show_preview();
    notes_->_show_npreview();
    finish();
    connect_last();
}

PlayroomsGameplayPage::~PlayroomsGameplayPage() = default;

// Hands the helpers the whole published configuration, not just this mode's section. The shared
// pointer keeps that version alive for as long as they hold it.
std::shared_ptr<const Json> PlayroomsGameplayPage::config() const { return w_.config(); }

Json PlayroomsGameplayPage::stored(const char* key, const Json& fallback) const {
    // Held in a local so that the configuration v refers into stays alive until the result has
    // been copied out.
    const auto cfg = w_.config();
    const Json& v = json_member(section_of(cfg), key);
    // Only null gives way to the fallback. A stored false or 0 is returned as it is, so a switch
    // turned off doesn't come back on through a fallback of true.
    return v.is_null() ? fallback : v;
}

// Touches the pill alone; the typed text stays in its field and nothing is saved.
void PlayroomsGameplayPage::mark(widgets::Pill* pill) { pill->set("Not saved", "warn"); }

std::vector<QLineEdit*> PlayroomsGameplayPage::nfields() {
    std::vector<QLineEdit*> out;
    // Walks the table rather than the map, so the fields come in table order and not sorted by
    // key. at() throws for a key that isn't there, so this may be called only after
    // build_notes_card has filled nfields_.
    for (const stream::NoteField& f : NOTE_FIELDS) out.push_back(nfields_.at(f.key));
    return out;
}

void PlayroomsGameplayPage::build_reset_card() {
    auto* card = new widgets::Card(24, 14);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("RESET", "cardTitle"), 1);
    saved_pill = new widgets::Pill("Saved", "ok");
    head->addWidget(saved_pill);
    card->lay->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int row = 0;
    for (const NumberField& f : FIELDS) {
        grid->addWidget(label(f.label, "name"), row, 0);
        auto* e = new QLineEdit(value_text(stored(f.key, Json())));
        e->setFixedWidth(110);
        e->setToolTip(field_tooltip(f));
        e->setAccessibleName(f.label);
        // textEdited fires only for the user's typing, unlike textChanged, so text set by code
        // doesn't turn the pill to "Not saved".
        connect(e, &QLineEdit::textEdited, this, [this] { mark(saved_pill); });
        connect(e, &QLineEdit::returnPressed, this, [this] { save(); });
        grid->addWidget(e, row, 1);
        grid->addWidget(label(f.unit, "muted"), row, 2);
        grid->addWidget(label(f.tip, "small", true), row, 3);
        // The table's key is both the configuration key and the way to find the field again, so
        // each key must be unique within the table.
        fields[f.key] = e;
        ++row;
    }
    grid->setColumnStretch(3, 1);
    card->lay->addLayout(grid);
    card->lay->addWidget(label(
        "When the countdown runs out, the mod starts a fresh Slot 3 run (balls, pits and money back to the "
        "start) with the same starting conditions. A RESET while one is counting does nothing; if Playrooms "
        "closes or leaves the run during the countdown, the countdown is cancelled, so no old reset can fire "
        "later.",
        "small", true));
    // Save's answer beside it, in the room the button's row has anyway: a two-line answer moves
    // nothing below the card.
    msg = label({}, "error", true);
    msg->hide();
    auto* bottom = hbox(nullptr, {}, 10);
    bottom->addWidget(msg, 1);
    // While msg is hidden it takes no part in the layout, and this spacer is what keeps Save at
    // the right edge. Once msg shows, its stretch of 1 wins over the spacer's 0 and it gets the
    // free width.
    bottom->addStretch(0);
    // Made here, but its click is connected in connect_last.
    save_btn = button("Save", "primary");
    bottom->addWidget(save_btn);
    card->lay->addLayout(bottom);
    add(card);
}

void PlayroomsGameplayPage::build_follow_card() {
    const auto cfg = w_.config();
    // With no configuration published yet, both sections are null. The conditional makes a copy in
    // either case, and binding it to a const reference keeps that copy alive to the end of the
    // function.
    const Json& follow = cfg ? json_member(*cfg, "follow") : Json();
    const Json& actions = cfg ? json_member(*cfg, "actions") : Json();

    auto* card = new widgets::Card(24, 12);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Follow", "cardTitle"), 1);
    follow_pill = new widgets::Pill("Saved", "ok");
    head->addWidget(follow_pill);
    card->lay->addLayout(head);
    card->lay->addWidget(
        label("What happens when someone follows you during the LIVE. Each viewer counts once "
              "per session (unfollow and follow again does nothing).",
              "muted", true));

    auto* row = hbox(nullptr, {}, 10);
    follow_act = new QComboBox;
    // Each entry carries its action name as item data, because positions shift with the action
    // table: "SAVE RESET" is at index 4 when every choice is offered, but at 3 when pr_reset is
    // absent.
    follow_act->addItem("Nothing", QString());
    for (const FollowChoice& c : FOLLOW_CHOICES)
        if (actions.is_object() && actions.contains(c.action))
            follow_act->addItem(c.label, QString(c.action));
    const Json& action = json_member(follow, "action");
    const int at =
        action.is_string() ? follow_act->findData(QString::fromStdString(action.get<std::string>())) : 0;
    // findData gives -1 for a stored action that the list doesn't offer, and the box then shows
    // "Nothing". That changes only the display; the stored action stays until a save.
    follow_act->setCurrentIndex(at < 0 ? 0 : at);
    row->addWidget(follow_act);
    row->addWidget(label("Balls", "name"));
    const Json& qty = json_member(follow, "qty");
    // A missing or zero amount is shown as 10, while a stored 25 shows as "25".
    follow_qty = new QLineEdit(py_truthy(qty) ? value_text(qty) : QStringLiteral("10"));
    follow_qty->setFixedWidth(90);
    follow_qty->setToolTip("1 to " + NumberRoll::grouped(ostrel::playrooms::MAX_AMOUNT) +
                           " (for ADD / REMOVE BALLS)");
    row->addWidget(follow_qty);
    follow_save = button("Save", "primary", "small");
    row->addWidget(follow_save);
    follow_test = button("Test follow", "secondary", "small");
    follow_test->setToolTip("Runs the follow action through the real game, like a real follow");
    row->addWidget(follow_test);
    row->addStretch(1);
    card->lay->addLayout(row);

    // Connected only now because filling the box changes its index too: the first addItem moves it
    // from -1 to 0, which would mark an untouched card as not saved.
    connect(follow_act, &QComboBox::currentIndexChanged, this, [this] { mark(follow_pill); });
    connect(follow_qty, &QLineEdit::textEdited, this, [this] { mark(follow_pill); });
    connect(follow_save, &QPushButton::clicked, this, [this] { save_follow(); });
    connect(follow_test, &QPushButton::clicked, this, [this] {
        // The host's callbacks are optional, and calling an empty std::function throws, hence the
        // test before each one on this page. Nothing typed on the card is passed along here.
        if (host_.pr_test_follow) host_.pr_test_follow();
    });
    add(card);
}

void PlayroomsGameplayPage::build_mod_card() {
    auto* card = new widgets::Card(24, 12);
    card->lay->addWidget(label("Velmora mod for Playrooms", "cardTitle"));
    card->lay->addWidget(label(
        "A small BepInEx plugin inside your own Steam copy of Playrooms (the game files are not changed). "
        "Installing backs up your saves first. It uses the BepInEx 6 loader that is already there (also "
        "used by other Playrooms mods) or installs the official one. Disable switches the mod off without "
        "removing it; Uninstall removes only the Velmora files.",
        "muted", true));
    mod_state = label({}, "strong", true);
    // Versions and plug-in names come from the game folder.
    mod_state->setTextFormat(Qt::PlainText);
    card->lay->addWidget(mod_state);
    auto* buttons = hbox(nullptr, {}, 10);
    install_btn = button("Install / update mod", "primary", "small");
    disable_btn = button("Disable mod", "secondary", "small");
    uninstall_btn = button("Uninstall mod", "secondary", "small");
    buttons->addWidget(install_btn);
    buttons->addWidget(disable_btn);
    buttons->addWidget(uninstall_btn);
    buttons->addStretch(1);
    card->lay->addLayout(buttons);
    auto* folder = hbox(nullptr, {}, 10);
    folder->addWidget(label("Game folder", "name"));
    // With no stored folder the field is empty, and only then does Qt draw the placeholder.
    path = new QLineEdit(value_text(stored("game_dir", Json(""))));
    path->setPlaceholderText("found through Steam");
    folder->addWidget(path, 1);
    browse = button(QString::fromUtf8("Choose\u2026"), "secondary", "small");
    folder->addWidget(browse);
    card->lay->addLayout(folder);
    connect(browse, &QPushButton::clicked, this, [this] { _browse(); });
    add(card);
}

void PlayroomsGameplayPage::build_game_card() {
    auto* card = new widgets::Card(24, 12);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("In the game: ball counter and ADD / REMOVE notifications", "cardTitle"), 1);
    game_pill = new widgets::Pill("Saved", "ok");
    head->addWidget(game_pill);
    card->lay->addLayout(head);
    card->lay->addWidget(
        label(QString::fromUtf8("+500 BALLS in red and \u2212500 BALLS in green, drawn inside "
                                "Playrooms itself: centred so they fit the vertical TikTok crop, a "
                                "little below the middle of the screen, one line per gift, "
                                "stacked, with a short fade. Display time and spacing are shared "
                                "with the window below."),
              "muted", true));

    auto* row = hbox(nullptr, {}, 12);
    counter = new QCheckBox("Ball counter at the top centre");
    counter->setToolTip("BALLS LEFT, the number, and LEVEL n OF 7 - ROOM (the room you are in)");
    // A missing setting counts as on. set_switch uses the same fallback when it puts a box back,
    // so the two must agree.
    counter->setChecked(py_truthy(stored("counter", true)));
    row->addWidget(counter);
    counter_scope = new widgets::Segmented({"Whole run", "Current room"});
    counter_scope->setToolTip(
        "Whole run: every ball still to collect in all rooms. Current room: only the room you are standing "
        "in.");
    counter_scope->select(counter_scope_index(stored("counter_room", Json())));
    row->addWidget(counter_scope);
    row->addWidget(label("Size", "name"));
    counter_size = new QLineEdit(value_text(stored("counter_scale", 100)));
    counter_size->setFixedWidth(70);
    counter_size->setToolTip("50 to 250 %");
    row->addWidget(counter_size);
    row->addWidget(label("%", "muted"));
    row->addStretch(1);
    card->lay->addLayout(row);
    connect(counter, &QCheckBox::toggled, this, [this](bool on) { set_switch(counter, "counter", on); });
    connect(counter_scope, &widgets::Segmented::changed, this, [this](int i) {
        // The segment is stored as a boolean: "Current room" saves true, "Whole run" false. The
        // last argument is worked out before the save is tried, so it is the segment to return to
        // if the save fails.
        set_choice(counter_scope, "counter_room", i == 1,
                   counter_scope_index(stored("counter_room", Json())));
    });
    // Both: Return and the end of editing each run it (the second finds the value stored).
    connect(counter_size, &QLineEdit::returnPressed, this, [this] { _counter_size(); });
    connect(counter_size, &QLineEdit::editingFinished, this, [this] { _counter_size(); });

    in_game = new QCheckBox("Show ADD / REMOVE notifications inside the game");
    in_game->setChecked(py_truthy(stored("notify_in_game", true)));
    card->lay->addWidget(in_game);
    connect(in_game, &QCheckBox::toggled, this,
            [this](bool on) { set_switch(in_game, "notify_in_game", on); });

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    int i = 0;
    for (const NumberField& f : GAME_FIELDS) {
        // One row with three columns per field for label, input and unit: the second field (i = 1)
        // takes columns 3, 4 and 5.
        grid->addWidget(label(f.label, "name"), 0, 3 * i);
        auto* e = new QLineEdit(value_text(stored(f.key, Json())));
        e->setFixedWidth(90);
        e->setToolTip(field_tooltip(f));
        e->setAccessibleName(f.label);
        connect(e, &QLineEdit::textEdited, this, [this] { mark(game_pill); });
        connect(e, &QLineEdit::returnPressed, this, [this] { save_game_notes(); });
        grid->addWidget(e, 0, 3 * i + 1);
        grid->addWidget(label(f.unit, "muted"), 0, 3 * i + 2);
        gfields[f.key] = e;
        ++i;
    }
    card->lay->addLayout(grid);

    auto* buttons = hbox(nullptr, {}, 10);
    game_prev_add = button("Preview +500 in the game", "secondary", "small");
    game_prev_rem = button(QString::fromUtf8("Preview \u2212500 in the game"), "secondary", "small");
    game_save = button("Save", "primary", "small");
    buttons->addWidget(game_prev_add);
    buttons->addWidget(game_prev_rem);
    buttons->addStretch(1);
    buttons->addWidget(game_save);
    card->lay->addLayout(buttons);
    connect(game_prev_add, &QPushButton::clicked, this, [this] {
        // The flag tells adding (true) from removing (false). The text is a fixed sample, and
        // numbers typed on the card but not yet saved are not handed over.
        if (host_.pr_game_preview) host_.pr_game_preview("+500 BALLS", true);
    });
    connect(game_prev_rem, &QPushButton::clicked, this, [this] {
        // The sign is the typographic minus U+2212, not an ASCII hyphen, so a comparison with
        // "-500" would not match.
        if (host_.pr_game_preview) host_.pr_game_preview("\u2212500 BALLS", false);
    });
    connect(game_save, &QPushButton::clicked, this, [this] { save_game_notes(); });
    gmsg = label({}, "error", true);
    gmsg->hide();
    card->lay->addWidget(gmsg);
    add(card);
}

void PlayroomsGameplayPage::build_notes_card() {
    auto* card = new widgets::Card(24, 12);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("ADD / REMOVE notification window (optional)", "cardTitle"), 1);
    note_pill_ = new widgets::Pill("Saved", "ok");
    head->addWidget(note_pill_);
    card->lay->addLayout(head);
    card->lay->addWidget(label(
        QString::fromUtf8("\"Velmora Ball Notifications\" shows +500 BALLS in red and \u2212500 BALLS in "
                          "green, one line per gift, stacked. Add it in TikTok LIVE Studio with Window "
                          "Capture and key out the background colour (or use Transparent if your capture "
                          "supports it). Drag the window to move it."),
        "muted", true));

    auto* row = hbox(nullptr, {}, 12);
    row->addWidget(label("Background", "name"));
    nbg_ = new widgets::Segmented({"Custom colour", "Green", "Dark", "Transparent"});
    nbg_->select(notify_background_index(stored("notify_background", Json())));
    row->addWidget(nbg_);
    npreview_ = color_preview();
    row->addWidget(npreview_);
    nhex_ = color_edit(stored_color_text(stored("notify_color", Json())));
    nhex_->setPlaceholderText(FALLBACK_COLOR);
    nhex_->setAccessibleName("Notification background colour (HEX)");
    row->addWidget(nhex_);
    npick = button(QString::fromUtf8("Pick colour\u2026"), "secondary", "small");
    row->addWidget(npick);
    row->addStretch(1);
    card->lay->addLayout(row);
    connect(nbg_, &widgets::Segmented::changed, this, [this](int i) { notes_->_nbg_mode(i); });
    // This field has no textEdited handler, unlike the SAVE ME window's, so a typed colour is
    // taken up only when editing ends.
    connect(nhex_, &QLineEdit::editingFinished, this, [this] { notes_->_nhex_done(); });
    connect(npick, &QPushButton::clicked, this, [this] { notes_->_npick(); });

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const stream::NoteField& f : NOTE_FIELDS) {
        // Recasts the shared table's row as a NumberField so that field_tooltip can describe it;
        // the name serves as the label.
        const NumberField nf{f.key, f.name, f.unit, f.lo, f.hi};
        // Three fields to a row, three columns each: field i = 4 lands in row 1 with its label in
        // column 3, its input in 4 and its unit in 5.
        const int r = i / 3, c = 3 * (i % 3);
        grid->addWidget(label(f.name, "name"), r, c);
        auto* e = new QLineEdit(value_text(stored(f.key, Json())));
        e->setFixedWidth(90);
        e->setToolTip(field_tooltip(nf));
        e->setAccessibleName(f.name);
        connect(e, &QLineEdit::textEdited, this, [this] { mark(note_pill_); });
        // Return and the Save button take the same path: save_notes lives in the helper, which
        // reaches these inputs through nfields().
        connect(e, &QLineEdit::returnPressed, this, [this] { notes_->save_notes(); });
        grid->addWidget(e, r, c + 1);
        grid->addWidget(label(f.unit, "muted"), r, c + 2);
        nfields_[f.key] = e;
        ++i;
    }
    card->lay->addLayout(grid);

    auto* pos = hbox(nullptr, {}, 12);
    pos->addWidget(label("Position", "name"));
    anchor = new widgets::Segmented({"Top", "Middle", "Bottom"});
    anchor->select(anchor_index(stored("notify_anchor", Json())));
    pos->addWidget(anchor);
    align = new widgets::Segmented({"Left", "Center", "Right"});
    align->select(align_index(stored("notify_align", Json())));
    pos->addWidget(align);
    pos->addStretch(1);
    card->lay->addLayout(pos);
    // Static because the handlers below use the tables long after this function has returned; as
    // statics they also need no capture. Their order must follow the segments' labels.
    static const char* const ANCHORS[] = {"top", "middle", "bottom"};
    static const char* const ALIGNS[] = {"left", "center", "right"};
    connect(anchor, &widgets::Segmented::changed, this, [this](int i) {
        // Keeps an index outside the three segments, such as -1 for no choice, from reading past
        // the table.
        if (i >= 0 && i < 3)
            set_choice(anchor, "notify_anchor", ANCHORS[i], anchor_index(stored("notify_anchor", Json())));
    });
    connect(align, &widgets::Segmented::changed, this, [this](int i) {
        if (i >= 0 && i < 3)
            set_choice(align, "notify_align", ALIGNS[i], align_index(stored("notify_align", Json())));
    });

    ontop = new QCheckBox("Keep the notification window on top of other windows");
    ontop->setChecked(py_truthy(stored("notify_on_top", true)));
    card->lay->addWidget(ontop);
    connect(ontop, &QCheckBox::toggled, this, [this](bool on) { set_switch(ontop, "notify_on_top", on); });

    auto* buttons = hbox(nullptr, {}, 10);
    open_notes = button("Open notification window", "secondary", "small");
    prev_add = button("Preview +500", "secondary", "small");
    prev_rem = button(QString::fromUtf8("Preview \u2212500"), "secondary", "small");
    for (QPushButton* b : {prev_add, prev_rem})
        b->setToolTip("Shows a sample line in the window only (nothing happens in the game)");
    nsave = button("Save", "primary", "small");
    buttons->addWidget(open_notes);
    buttons->addWidget(prev_add);
    buttons->addWidget(prev_rem);
    buttons->addStretch(1);
    buttons->addWidget(nsave);
    card->lay->addLayout(buttons);
    connect(open_notes, &QPushButton::clicked, this, [this] {
        if (host_.pr_notes_window) host_.pr_notes_window();
    });
    connect(prev_add, &QPushButton::clicked, this, [this] {
        // This callback takes the line's colour itself, red for adding and green for removing,
        // where the in-game preview takes a flag.
        if (host_.pr_notes_preview) host_.pr_notes_preview("+500 BALLS", "#FF3B3B");
    });
    connect(prev_rem, &QPushButton::clicked, this, [this] {
        if (host_.pr_notes_preview) host_.pr_notes_preview("\u2212500 BALLS", "#33E06A");
    });
    connect(nsave, &QPushButton::clicked, this, [this] { notes_->save_notes(); });
    nmsg_ = label({}, "error", true);
    nmsg_->hide();
    card->lay->addWidget(nmsg_);
    add(card);
}

void PlayroomsGameplayPage::build_save_me_card() {
    auto* card = new widgets::Card(24, 12);
    card->lay->addWidget(label("SAVE ME window", "cardTitle"));
    card->lay->addWidget(
        label("RESET and SAVE ME are shown in the \"Velmora SAVE ME\" window, the same window as "
              "in the other modes. Pick a background colour that is not in your SAVE RESET gift's "
              "picture and key it out in LIVE Studio.",
              "muted", true));
    auto* row = hbox(nullptr, {}, 12);
    row->addWidget(label("Background", "name"));
    bg_ = new widgets::Segmented({"Dark", "Green", "Custom colour"});
    // The stored word decides the segment, and with none stored the card starts on "Dark".
    bg_->select(overlay_background_index(stored("overlay_background", Json())));
    row->addWidget(bg_);
    preview_ = color_preview();
    row->addWidget(preview_);
    hex_ = color_edit(stored_color_text(stored("overlay_color", Json())));
    row->addWidget(hex_);
    // This assigns the member button, not the colour picker of the same name in the constructor,
    // which is gone once construction ends.
    pick = button(QString::fromUtf8("Pick colour\u2026"), "secondary", "small");
    row->addWidget(pick);
    row->addStretch(1);
    card->lay->addLayout(row);
    connect(bg_, &widgets::Segmented::changed, this, [this](int i) { colors_->_bg_mode(i); });
    // Two stages: _hex_edited runs on each keystroke with the text so far, _hex_done once editing
    // ends. This card has no Save button or pill.
    connect(hex_, &QLineEdit::textEdited, this, [this](const QString& t) { colors_->_hex_edited(t); });
    connect(hex_, &QLineEdit::editingFinished, this, [this] { colors_->_hex_done(); });
    connect(pick, &QPushButton::clicked, this, [this] { colors_->_pick(); });
    add(card);
}

void PlayroomsGameplayPage::connect_last() {
    // The lambda also settles the overload: save() is the RESET card's save, while save(values)
    // belongs to the helpers' host interface, so a bare member pointer would be ambiguous.
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });
    connect(path, &QLineEdit::editingFinished, this, [this] { _path_done(); });
    connect(install_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_install_mod) host_.pr_install_mod();
    });
    connect(disable_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_toggle_mod) host_.pr_toggle_mod();
    });
    connect(uninstall_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_uninstall_mod) host_.pr_uninstall_mod();
    });
}

void PlayroomsGameplayPage::set_switch(QCheckBox* box, const char* key, bool on) {
    // The nested braces build an object with a single key, such as counter: true, so no other
    // setting is part of the request. By now the box already shows the new state, and success
    // leaves nothing to do.
    if (notes_->_nset(Json{{key, on}})) return;
    // Without the blocker, putting the box back would emit toggled, call this function again and
    // try another save. It lifts itself on return.
    const QSignalBlocker quiet(box);
    // The fallback of true fits the three switches that come through here. A switch that is off by
    // default would need its own.
    box->setChecked(py_truthy(stored(key, true)));
}

// The caller passes back because each control maps its stored word to a segment in its own way. If
// "Right" is clicked while "left" is stored and the save fails, back is 0 and "Left" is selected
// again.
void PlayroomsGameplayPage::set_choice(widgets::Segmented* seg, const char* key, const Json& value,
                                       int back) {
    if (notes_->_nset(Json{{key, value}})) return;
    const QSignalBlocker quiet(seg);
    seg->select(back);
}

}  // namespace ostrel::qtui::playrooms
