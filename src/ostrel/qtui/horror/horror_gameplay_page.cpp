/*
 * Builds the four cards of a settings page from one reading of the stored values, then turns edits
 * into saves. Writing goes through store(), which waits for the save op and hands a failure back
 * as text, so each caller picks the dialog that shows it. The two number fields wait for save(),
 * while the path and the check box are written as soon as they change. The background controls
 * belong to colors_, which calls back into the page as its SaveMeHost, so _set() links them to
 * store() and to the repaint of the stream windows.
 */
#include "ostrel/qtui/horror/horror_gameplay_page.hpp"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/horror.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::horror {

using widgets::label;

namespace {

// Stands in for a stored colour that is empty or not text, and doubles as the placeholder of the
// HEX field.
const QString FALLBACK_COLOR = QStringLiteral("#FF00FF");

// The stored value of `key`, else the mode's default.
Json setting(const Json& section, const char* key) {
    // A stored null counts as missing. A value of an unexpected type comes back as it is, which is
    // why callers test is_string() before they call get().
    if (auto it = section.find(key); it != section.end() && !it->is_null()) return *it;
    // A key that has no default either yields null, which stored_text() turns into an empty field.
    return ostrel::horror::DEFAULT_SETTINGS().value(key, Json());
}

QWidget* card_title(const QString& text) { return label(text, "cardTitle"); }

}  // namespace

HorrorGameplayPage::HorrorGameplayPage(WindowServices& w, HorrorGameplayHost host)
    : widgets::Page("Gameplay", QStringLiteral("How the %1 gifts behave. Changes apply right away.")
                                    .arg(qs(ostrel::horror::GAME_NAME))),
      save_op(ops::horror::save_settings),
      w_(w),
      host_(std::move(host)) {
    // One copy of the section fills every card, so all controls start from the same configuration.
    const Json hz = stored();

    // Reset and crow PUNCH.
    auto* numbers = new widgets::Card(24, 14);
    auto* head = widgets::hbox(nullptr, {}, 8);
    head->addWidget(card_title("Reset and crow PUNCH"), 1);
    saved_pill = new widgets::Pill("Saved", "ok");
    head->addWidget(saved_pill);
    numbers->lay->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Each table entry becomes one grid row, and its edit is filed under the setting's key. save()
    // walks the same table and looks the edits up with at(), which throws for a key that was not
    // filed here.
    for (const GameplayField& f : FIELDS) {
        const QString help = QString::fromUtf8(f.help);
        QLabel* name = label(QString::fromUtf8(f.label), "name");
        name->setToolTip(help);
        auto* edit = new QLineEdit(qs(stored_text(setting(hz, f.key))));
        edit->setFixedWidth(110);
        // The bounds come from the same table that save() checks against: "10 to 600" for
        // reset_seconds and "0.2 to 3.0" for punch_force.
        edit->setToolTip(qs(number_text(f.lowest, f.whole)) + " to " + qs(number_text(f.highest, f.whole)) +
                         QString::fromUtf8(" \u00B7 ") + help);
        edit->setAccessibleName(QString::fromUtf8(f.label));
        // textEdited is sent for typing but not for setText(), so filling a field from code leaves
        // the pill as it is.
        connect(edit, &QLineEdit::textEdited, this,
                slot(this, "Gameplay edit", [this] { saved_pill->set("Not saved", "warn"); }));
        connect(edit, &QLineEdit::returnPressed, this, slot(this, "Gameplay save", [this] { save(); }));
        grid->addWidget(name, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(label(QString::fromUtf8(f.unit), "muted"), row, 2);
        grid->addWidget(label(help, "small", true), row, 3);
        fields[f.key] = edit;
        ++row;
    }
    grid->setColumnStretch(3, 1);
    numbers->lay->addLayout(grid);
    msg = label({}, "error", true);
    msg->hide();
    numbers->lay->addWidget(msg);
    auto* save_row = widgets::hbox(nullptr, {}, 10);
    save_row->addStretch(1);
    save_btn = widgets::button("Save", "primary");
    save_row->addWidget(save_btn);
    numbers->lay->addLayout(save_row);
    add(numbers);

    // Game program.
    auto* program = new widgets::Card(24, 12);
    program->lay->addWidget(card_title("Game program"));
    program->lay->addWidget(
        label(QStringLiteral("Where the %1 game program is. Leave it empty to use the one Velmora "
                             "finds (the build next to this app, or an installed copy).")
                  .arg(qs(ostrel::horror::GAME_NAME)),
              "muted", true));
    auto* path_row = widgets::hbox(nullptr, {}, 10);
    const Json game_path = setting(hz, "game_path");
    // A stored value that is not text leaves the field empty, which on this card means the
    // automatic search.
    path = new QLineEdit(game_path.is_string() ? qs(game_path.get<std::string>()) : QString());
    path->setPlaceholderText("found automatically");
    path_row->addWidget(path, 1);
    browse = widgets::button(QString::fromUtf8("Choose\u2026"), "secondary", "small");
    path_row->addWidget(browse);
    program->lay->addLayout(path_row);
    auto_box = new QCheckBox("Start the game together with Velmora");
    auto_box->setChecked(py_truthy(setting(hz, "auto_launch")));
    program->lay->addWidget(auto_box);
    add(program);

    // SAVE ME window.
    auto* window = new widgets::Card(24, 12);
    window->lay->addWidget(card_title("SAVE ME window"));
    window->lay->addWidget(label(
        QStringLiteral(
            "RESET and SAVE ME are shown only here, in the \"Velmora SAVE ME\" window (the same window as in "
            "Parkour), never inside the game. Add it with Window Capture in TikTok LIVE Studio. With a "
            "chroma-key background the whole window is one solid colour: pick a colour that is not in your "
            "SAVE RESET gift's picture and key it out in LIVE Studio."),
        "muted", true));
    auto* bg_row = widgets::hbox(nullptr, {}, 12);
    bg_row->addWidget(label("Background", "name"));
    bg_ = new widgets::Segmented({"Dark", "Green", "Custom colour"});
    const Json background = setting(hz, "overlay_background");
    const std::string mode = background.is_string() ? background.get<std::string>() : std::string();
    // The numbers follow the order of the segments listed above. Any mode other than "green" or
    // "custom", including a value that is not text, shows as Dark.
    bg_->select(mode == "green" ? 1 : mode == "custom" ? 2 : 0);
    bg_row->addWidget(bg_);
    bg_row->addSpacing(12);
    preview_ = new QFrame;
    preview_->setObjectName("ColorPreview");
    preview_->setFixedSize(56, 34);
    preview_->setToolTip("The SAVE ME window's background");
    preview_->setAccessibleName("Background colour preview");
    bg_row->addWidget(preview_);
    const Json color = setting(hz, "overlay_color");
    QString shown = color.is_string() ? qs(color.get<std::string>()) : QString();
    // Shown in upper case whatever was stored: "#00ff7f" appears as "#00FF7F".
    hex_ = new QLineEdit((shown.isEmpty() ? FALLBACK_COLOR : shown).toUpper());
    hex_->setFixedWidth(110);
    hex_->setPlaceholderText(FALLBACK_COLOR);
    hex_->setAccessibleName("Background colour (HEX)");
    hex_->setToolTip("Any colour as #RRGGBB, e.g. #FF00FF (magenta) or #0000FF (blue)");
    // The pattern has to accept every stage of typing, so "#FF0" and even an empty text match.
    // editingFinished can therefore arrive with an incomplete colour. The validator is a child of
    // hex_ and is deleted with it.
    hex_->setValidator(new QRegularExpressionValidator(QRegularExpression("#?[0-9A-Fa-f]{0,6}"), hex_));
    bg_row->addWidget(hex_);
    pick = widgets::button(QString::fromUtf8("Pick colour\u2026"), "secondary", "small");
    bg_row->addWidget(pick);
    bg_row->addStretch(1);
    window->lay->addLayout(bg_row);
    add(window);
    // Reads host_ because the parameter host was moved into it. Without a picker from the host,
    // the stream dialog is used. bg_, preview_ and hex_ must be set before this point, since the
    // colour operations reach them through the page's accessors.
    colors_ = std::make_unique<stream::SaveMeColors>(
        *this, host_.pick_color ? host_.pick_color : stream::PickColor(stream::dialog_pick_color));
    colors_->_show_preview();

    // In the game.
    auto* game = new widgets::Card(24, 12);
    game->lay->addWidget(card_title("In the game"));
    game->lay->addWidget(
        label(QStringLiteral(
                  "The level counter (LEVEL 031 / 100) and the UP 1 / UP 5 / DOWN 1 / DOWN 5 messages are "
                  "drawn by the game itself in a corner of the screen (top right by default; corner, size "
                  "and margins in the game's Settings, Stream HUD). Water Survival Time, jumpscares, the "
                  "look of the course, camera shake and volumes are set in the game's own Settings menu "
                  "(Esc)."),
              "muted", true));
    add(game);
    finish();

    // Connected only now: the first states above save nothing.
    connect(save_btn, &QPushButton::clicked, this, slot(this, "Gameplay save", [this] { save(); }));
    // Sent on Return and when the focus leaves the field, so Return on an unchanged path stores
    // the same path again.
    connect(path, &QLineEdit::editingFinished, this, slot(this, "Game program", [this] { _path_done(); }));
    // clicked carries a bool that this lambda does not take; slot() drops trailing arguments the
    // function cannot accept.
    connect(browse, &QPushButton::clicked, this,
            slot(this, "Choose the game program", [this] { _browse(); }));
    connect(auto_box, &QCheckBox::toggled, this,
            slot(this, "Start the game together", [this](bool on) { _auto_toggled(on); }));
    connect(bg_, &widgets::Segmented::changed, this,
            slot(this, "SAVE ME background", [this](int i) { colors_->_bg_mode(i); }));
    connect(hex_, &QLineEdit::textEdited, this,
            slot(this, "SAVE ME colour", [this](const QString& t) { colors_->_hex_edited(t); }));
    connect(hex_, &QLineEdit::editingFinished, this,
            slot(this, "SAVE ME colour", [this] { colors_->_hex_done(); }));
    connect(pick, &QPushButton::clicked, this, slot(this, "SAVE ME colour", [this] { colors_->_pick(); }));
}

HorrorGameplayPage::~HorrorGameplayPage() = default;

// Gives the colour operations the whole published configuration, not just the "horror" section
// that stored() cuts out.
std::shared_ptr<const Json> HorrorGameplayPage::config() const { return w_.config(); }

Json HorrorGameplayPage::stored() const {
    // Holding the shared pointer keeps this configuration alive while the section is copied out of
    // it. If there is no configuration, or either level is not an object, the empty result makes
    // setting() fall back to the defaults.
    const std::shared_ptr<const Json> cfg = w_.config();
    if (cfg && cfg->is_object())
        if (auto it = cfg->find("horror"); it != cfg->end() && it->is_object()) return *it;
    return Json::object();
}

std::optional<std::string> HorrorGameplayPage::store(const Json& values) {
    // The lambda borrows `values`, but save_op takes its Json by value and so works on its own
    // copy. The wait ends after save_wait_s at the latest.
    const std::string answer =
        w_.save([&](std::shared_ptr<ops::SaveClaim> claim) { return save_op(values, std::move(claim)); },
                save_wait_s);
    // Success is recognised by this exact text; whatever else comes back is taken as the reason
    // for the failure.
    if (answer == ops::horror::SAVED) return std::nullopt;
    return answer;
}

// Stops at the first field that fails, before store() is called, so one bad number keeps the other
// from being saved. If store() fails, the pill keeps the state it had.
bool HorrorGameplayPage::save() {
    Json values = Json::object();
    QStringList logged;
    for (const GameplayField& f : FIELDS) {
        const std::optional<double> v = read_number(fields.at(f.key)->text());
        // The range test is negated as a whole so that NaN is refused: read_number() accepts
        // "nan", and NaN fails both comparisons. For reset_seconds 600 passes and 600.5 does not.
        if (!v || !(*v >= f.lowest && *v <= f.highest)) {
            widgets::set_text(msg, QStringLiteral("%1: a number from %2 to %3")
                                       .arg(QString::fromUtf8(f.label), qs(number_text(f.lowest, f.whole)),
                                            qs(number_text(f.highest, f.whole))));
            msg->show();
            return false;
        }
        // Converting after the check cannot push a value out of range, because the bounds are
        // themselves whole numbers or have at most two decimals.
        values[f.key] = field_value(f, *v);
        // Logs the converted value rather than the typed text: "45.9" gives "reset_seconds=45".
        logged << QString::fromUtf8(f.key) + "=" + qs(stored_text(values[f.key]));
    }
    // Clears the complaint of an earlier attempt once all fields have passed; a failing store() is
    // shown in a dialog instead.
    msg->hide();
    if (const auto failure = store(values)) {
        w_.error("Gameplay", "Could not save: " + *failure);
        return false;
    }
    saved_pill->set("Saved", "ok");
    gui_log().info("Murkfall settings saved: %s", logged.join(", ").toStdString());
    return true;
}

bool HorrorGameplayPage::_set(const Json& values) {
    std::optional<std::string> failure = store(values);
    // Restyling waits for a successful store because the windows are repainted from the stored
    // look. Without a restyle callback the store alone decides the result.
    if (!failure && host_.restyle) {
        try {
            host_.restyle();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (failure) w_.error("Gameplay", "Could not save: " + *failure);
    colors_->_show_preview();
    return !failure;
}

void HorrorGameplayPage::_browse() {
    if (!host_.pick_file) return;
    const QString start = path->text().isEmpty() ? QDir::homePath() : path->text();
    const QString exe = qs(ostrel::horror::EXE_NAME);
    // Two filters, separated by ";;" as Qt expects: the game's own file name first, then any .exe.
    const QString chosen =
        host_.pick_file(this, "Choose the game program", start, exe + " (" + exe + ");;Programs (*.exe)");
    if (chosen.isEmpty()) return;
    // setText() does not send editingFinished, so the check and the save have to be started by
    // hand.
    path->setText(chosen);
    _path_done();
}

// Spaces around the path are cut for both the check and the saved value. A refused path is not
// stored, so the earlier setting stays in force while the field keeps the typed text.
void HorrorGameplayPage::_path_done() {
    const QString text = path->text().trimmed();
    // Empty text skips the file check because it is a valid setting.
    if (!text.isEmpty()) {
        std::error_code ec;
        // A folder is refused like a missing file. With the error_code form, a path that cannot be
        // examined gives false instead of throwing, and ends in the same dialog.
        if (!std::filesystem::is_regular_file(std::filesystem::path(text.toStdString()), ec)) {
            w_.error("Game program", text.toStdString() + " does not exist.");
            return;
        }
    }
    if (const auto failure = store(Json{{"game_path", text.toStdString()}}))
        w_.error("Game program", "Could not save: " + *failure);
}

void HorrorGameplayPage::_auto_toggled(bool on) {
    const auto failure = store(Json{{"auto_launch", on}});
    if (!failure) return;
    w_.error("Gameplay", "Could not save: " + *failure);
    // The box shows what is stored again, without a second save.
    const QSignalBlocker quiet(auto_box);
    // Reading the configuration afresh, rather than flipping `on` back, keeps the box right even
    // if the setting has changed meanwhile.
    auto_box->setChecked(py_truthy(setting(stored(), "auto_launch")));
}

}  // namespace ostrel::qtui::horror
