// The gameplay page as its constructor leaves it: five cards, every value set before its signal.

#include "ostrel/qtui/parkour/gameplay_page.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/maps.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::parkour {

using widgets::label;

namespace {

// A text member of the section, empty when missing or not a text.
std::string text_of(const Json& section, const char* key) {
    // nlohmann's value() throws when called on anything but an object, so the type is checked
    // first. A missing key and a non-object section both end as null, which the next line turns
    // into an empty text.
    const Json v = section.is_object() ? section.value(key, Json()) : Json();
    return v.is_string() ? v.get<std::string>() : std::string();
}

// A switch of the section: missing (or null) counts as on.
bool switch_of(const Json& section, const char* key) {
    // The default is true and not null, so a section without the key switches the auto-reset on.
    // The numeric case below reads 0 as off and any other number as on.
    const Json v = section.is_object() ? section.value(key, Json(true)) : Json(true);
    if (v.is_null()) return true;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    return !v.empty();
}

}  // namespace

// One table drives both the rows built in the constructor and the checks in save(), so changing a
// range here changes the tooltip and the accepted values together. Both limits are allowed values:
// 10 and 600 pass for the countdown. The key is the name in the settings and also the key in
// fields and units; save() compares against "punch_cooldown_s" by name, so renaming that one means
// changing it there too.
const std::array<Field, 4> ParkourGameplayPage::FIELDS{{
    {"reset_seconds", "SAVE ME countdown", "s", 10, 600,
     "How long viewers have to send the SAVE RESET gift before a RESET sends you back to Level 1."},
    {"punch_arrows", "Arrows per PUNCH", "", 1, 5, "Each arrow knocks you back once."},
    {"punch_power", "Punch strength", "Punch", 1, 5,
     "The Punch enchantment level of the arrows (2 = Punch II)."},
    {"punch_cooldown_s", "Pause between PUNCH gifts", "s", 0, 10, "0 = as fast as they come."},
}};

// The mode is only handed on to the victory card. w_ has to be set before the body runs, because
// section() reads the config through it. The host is moved into host_, so the body uses the member
// and not the emptied parameter.
ParkourGameplayPage::ParkourGameplayPage(WindowServices& w, const std::string& mode, ParkourGameplayHost host)
    : widgets::Page("Gameplay", "How the gifts behave. Changes apply right away."),
      w_(w),
      host_(std::move(host)) {
    // One copy of the section serves all the cards, so they show the same state of the settings.
    const Json pk = section();

    // Reset and Punch.
    auto* rp = new widgets::Card(24, 14);
    auto* head = widgets::hbox(nullptr, {}, 8);
    head->addWidget(label("Reset and Punch", "cardTitle"), 1);
    saved_pill = new widgets::Pill("Saved", "ok");
    head->addWidget(saved_pill);
    rp->lay->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < static_cast<int>(FIELDS.size()); ++i) {
        const Field& f = FIELDS[static_cast<std::size_t>(i)];
        QLabel* name = label(f.label, "name");
        name->setToolTip(f.help);
        grid->addWidget(name, i, 0);
        auto* edit = new QLineEdit;
        // A missing value leaves the field empty instead of showing a default. save() then refuses
        // it with "enter a number" until something is typed.
        const Json v = pk.is_object() ? pk.value(f.key, Json()) : Json();
        if (!v.is_null()) edit->setText(qs(py::str(to_py(v))));
        // For the first row this reads "10 to 600 · How long viewers have to send ...".
        edit->setToolTip(QString::number(f.lo) + " to " + QString::number(f.hi) +
                         QString::fromUtf8(" \u00b7 ") + f.help);
        edit->setAccessibleName(f.label);
        edit->setFixedWidth(110);
        grid->addWidget(edit, i, 1);
        QLabel* unit = label(f.unit, "muted");
        grid->addWidget(unit, i, 2);
        // save() looks the edits up with at(), which throws for an unknown key, so every entry of
        // FIELDS must be stored here.
        fields[f.key] = edit;
        units[f.key] = unit;
        // textEdited fires for typing only, not for setText(). The pill goes back to "Saved" in
        // save(), once the write has gone through.
        connect(edit, &QLineEdit::textEdited, this, [this] { saved_pill->set("Not saved", "warn"); });
        // A QLineEdit with a validator holds returnPressed back until its text is acceptable.
        // These edits have none, so Enter always reaches save(), which does the checking and shows
        // the errors.
        connect(edit, &QLineEdit::returnPressed, this, [this] { save(); });
    }
    // Column 3 holds no widget. It takes the spare width, which keeps name, edit and unit together
    // on the left.
    grid->setColumnStretch(3, 1);
    rp->lay->addLayout(grid);
    // Save's answer beside it, in the room the button's row has anyway: a two-line answer moves
    // nothing below the card.
    msg = label({}, "error", true);
    msg->hide();
    auto* buttons = widgets::hbox(nullptr, {}, 10);
    buttons->addWidget(msg, 1);
    // A hidden msg takes no part in the layout. This spacer then fills the row and keeps Save at
    // the right edge.
    buttons->addStretch(0);
    save_btn = widgets::button("Save", "primary");
    buttons->addWidget(save_btn);
    rp->lay->addLayout(buttons);
    add(rp);

    // Unstuck and auto-reset.
    auto* un = new widgets::Card(24, 12);
    un->lay->addWidget(label("Unstuck and auto-reset", "cardTitle"));
    un->lay->addWidget(
        label("Stuck, flying away or glitched? Emergency Unstuck puts you back on the start of your "
              "CURRENT level and clears what the map left on you (gravity, levitation, burning, "
              "speed). Your level, gifts and settings stay. Different from the paid RESET gift (that "
              "one sends you to Level 1).",
              "muted", true));
    auto* key_row = widgets::hbox(nullptr, {}, 12);
    key_row->addWidget(label("Keyboard shortcut", "name"));
    std::string seq = text_of(pk, "unstuck_hotkey");
    // Covers a missing, empty or non-text setting. _set_key() uses the same fallback when it looks
    // for the shortcut to go back to.
    if (seq.empty()) seq = DEFAULT_HOTKEY;
    // PortableText is the form in which the shortcut is stored. NativeText can differ by platform
    // and language, so reading and writing must both stay with the portable form.
    key_edit = new controls::ShortcutEdit(QKeySequence::fromString(qs(seq), QKeySequence::PortableText));
    key_edit->setAccessibleName("Emergency Unstuck keyboard shortcut");
    key_edit->setFixedWidth(170);
    key_row->addWidget(key_edit);
    key_reset = widgets::button("Default", "secondary", "small");
    key_row->addWidget(key_reset);
    // Stays empty until show_hotkey() is called; the constructor does not call it.
    key_state = label({}, "small", true);
    key_row->addWidget(key_state, 1);
    un->lay->addLayout(key_row);
    connect(key_edit, &QKeySequenceEdit::editingFinished, this, [this] { _key_done(); });
    // The default takes the same way as a typed shortcut: _set_key() registers it, puts it in the
    // edit and saves it.
    connect(key_reset, &QPushButton::clicked, this, [this] {
        _set_key(QString::fromLatin1(DEFAULT_HOTKEY.data(), static_cast<qsizetype>(DEFAULT_HOTKEY.size())));
    });
    lava_box = new QCheckBox("Touching lava: back to the level's start");
    lava_box->setChecked(switch_of(pk, "auto_reset_lava"));
    un->lay->addWidget(lava_box);
    void_box = new QCheckBox("Falling into the void: back to the level's start");
    void_box->setChecked(switch_of(pk, "auto_reset_void"));
    un->lay->addWidget(void_box);
    // toggled also fires when code changes the box, unlike clicked. That is why the boxes are set
    // before this line, and why _safety() blocks signals when it puts a switch back.
    connect(lava_box, &QCheckBox::toggled, this, [this](bool on) { _safety("auto_reset_lava", on); });
    connect(void_box, &QCheckBox::toggled, this, [this](bool on) { _safety("auto_reset_void", on); });
    add(un);

    // The SAVE ME window.
    auto* sm = new widgets::Card(24, 12);
    sm->lay->addWidget(label("SAVE ME window", "cardTitle"));
    sm->lay->addWidget(
        label("Add the \"Velmora SAVE ME\" window with Window Capture in TikTok LIVE Studio. With a "
              "chroma-key background the whole window is one solid colour: pick a colour that is not "
              "in your SAVE RESET gift's picture and key it out in LIVE Studio. The level counter and "
              "the +1 LEVEL / PUNCH 2 messages are shown in Minecraft itself.",
              "muted", true));
    auto* bg_row = widgets::hbox(nullptr, {}, 12);
    bg_row->addWidget(label("Background", "name"));
    bg_ = new widgets::Segmented({"Dark", "Green", "Custom colour"});
    bg_row->addWidget(bg_);
    bg_row->addSpacing(12);
    preview_ = new QFrame;
    preview_->setObjectName("ColorPreview");
    preview_->setToolTip("The SAVE ME window's background");
    preview_->setAccessibleName("Background colour preview");
    preview_->setFixedSize(56, 34);
    bg_row->addWidget(preview_);
    hex_ = new QLineEdit;
    std::string color = text_of(pk, "overlay_color");
    // A stored "#00ff00" is shown as "#00FF00". The fallback only fills the field and writes
    // nothing.
    hex_->setText(color.empty() ? QString("#FF00FF") : qs(color).toUpper());
    hex_->setToolTip("Any colour as #RRGGBB, e.g. #FF00FF (magenta) or #0000FF (blue)");
    hex_->setAccessibleName("Background colour (HEX)");
    hex_->setPlaceholderText("#FF00FF");
    hex_->setFixedWidth(110);
    // The "#" is optional and zero to six digits match, so half-typed text such as "#12F" counts
    // as acceptable too. _hex_done() can therefore be called with fewer than six digits. hex_ is
    // the validator's parent and deletes it.
    hex_->setValidator(new QRegularExpressionValidator(QRegularExpression("#?[0-9A-Fa-f]{0,6}"), hex_));
    bg_row->addWidget(hex_);
    pick = widgets::button(QString::fromUtf8("Pick colour\u2026"), "secondary", "small");
    bg_row->addWidget(pick);
    bg_row->addStretch(1);
    sm->lay->addLayout(bg_row);
    const std::string background = text_of(pk, "overlay_background");
    // The numbers are positions in the list given to Segmented above: 0 Dark, 1 Green, 2 Custom
    // colour. A missing or unknown text selects Dark. Reordering that list means changing this
    // line.
    bg_->select(background == "green" ? 1 : background == "custom" ? 2 : 0);
    // The page passes itself as the SaveMeHost, whose bg(), hex() and preview() return the widgets
    // made above, so those must exist first. The handlers below and _set() use colors without a
    // null check.
    colors = std::make_unique<stream::SaveMeColors>(*this, host_.pick_color);
    connect(bg_, &widgets::Segmented::changed, this, [this](int i) { colors->_bg_mode(i); });
    connect(hex_, &QLineEdit::textEdited, this, [this](const QString& t) { colors->_hex_edited(t); });
    connect(hex_, &QLineEdit::editingFinished, this, [this] { colors->_hex_done(); });
    connect(pick, &QPushButton::clicked, this, [this] { colors->_pick(); });
    add(sm);
    // No handler has run yet, so the preview needs this call to get its first colour.
    colors->_show_preview();

    // The Victory Celebration.
    VictoryHost vh;
    // These are copied and not moved, because write() still needs host_.save_settings for the
    // page's own saves.
    vh.pk_victory_changed = host_.pk_victory_changed;
    vh.pk_test_celebration = host_.pk_test_celebration;
    vh.pick_file = host_.pick_file;
    vh.save_settings = host_.save_settings;
    victory = new VictoryCard(w_, mode, std::move(vh), pk);
    add(victory);

    // Level and checkpoint.
    auto* lv = new widgets::Card(24, 12);
    lv->lay->addWidget(label("Level and checkpoint", "cardTitle"));
    lv->lay->addWidget(
        label("Falling or dying never costs a level: you respawn at the start of your level. Only DOWN "
              "and RESET gifts move you back. The levels and checkpoints are the map's own; Velmora "
              "moves you between them.",
              "muted", true));
    QLabel* credits = label(qs(ostrel::parkour::ATTRIBUTION()), "small", true);
    // By default QLabel guesses the format and may treat the text as rich text. Plain text shows
    // the attribution exactly as the catalogue gives it.
    credits->setTextFormat(Qt::PlainText);
    lv->lay->addWidget(credits);
    add(lv);

    finish();
    // The result of save() is dropped here, since save() shows the outcome itself in msg and the
    // pill.
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });
}

// Members are destroyed before the base classes, and the base deletes the child widgets. So colors
// goes before the widgets it works on.
ParkourGameplayPage::~ParkourGameplayPage() = default;

std::shared_ptr<const Json> ParkourGameplayPage::config() const { return w_.config(); }

// Always returns an object, empty when there is no config or "parkour" is not an object, so
// callers may use value() on it directly. The result is a copy: a later save does not show in it,
// and _set_key() calls this again for the current shortcut.
Json ParkourGameplayPage::section() const {
    const std::shared_ptr<const Json> cfg = w_.config();
    if (!cfg || !cfg->is_object()) return Json::object();
    const Json pk = cfg->value("parkour", Json::object());
    return pk.is_object() ? pk : Json::object();
}

}  // namespace ostrel::qtui::parkour
