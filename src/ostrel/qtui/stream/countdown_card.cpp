/*
 * Builds the countdown window's settings card and saves each change as it is made. The background
 * choice, number fields, colour rows, switches and reset all hand an object of `timer` keys to
 * _timer, which stores it through save_timer and then either reports the failure or logs the
 * values and calls bd_settings_changed. The widgets are filled from `bs` once; later checks and
 * restores read the current configuration instead, so the card needs no copy of the settings.
 */
#include "ostrel/qtui/stream/countdown_card.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <memory>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/stage/flow_layout.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/color_field.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::stream {

namespace {

const QString MORE_SHOWN = QStringLiteral("\u25BE  More colours");
const QString MORE_HIDDEN = QStringLiteral("\u25B8  More colours");

// The indices must agree with the labels given to the Segmented in the constructor and with
// TIMER_BACKGROUNDS, which turns an index back into the stored name. An unknown name selects
// Green.
int background_index(const std::string& background) {
    if (background == "custom") return 1;
    if (background == "transparent") return 2;
    if (background == "dark") return 3;
    return 0;
}

// A number as the field shows it: decimal, the fraction dropped.
QString decimal(const Json& v) { return QString::number(whole(v.is_number() ? v.get<double>() : 0.0)); }

QCheckBox* box(const QString& text, bool checked) {
    auto* b = new QCheckBox(text);
    b->setChecked(checked);
    return b;
}

}  // namespace

// Joins the pairs for the log: {"a": 1, "b": 2} becomes "a=1, b=2", and an empty object gives an
// empty text.
std::string timer_log_text(const Json& values) {
    std::string out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!out.empty()) out += ", ";
        out += it.key() + "=" + py::str(to_py(it.value()));
    }
    return out;
}

CountdownCard::CountdownCard(WindowServices& services, const Json& bs, Actions actions, PickColor pick,
                             QWidget* parent)
    : widgets::Card(24, 12, QStringLiteral("Card"), parent),
      services_(services),
      actions_(std::move(actions)) {
    const Json& tm_ref = json_member(bs, "timer");
    // A `timer` that is not an object is read as an empty one, so the widgets below start from
    // their fallbacks.
    const Json tm = tm_ref.is_object() ? tm_ref : Json::object();
    // The colour rows share this step, so their failures are reported in _timer like those of the
    // other controls. It holds `this`, which is fine because the rows are child widgets of the
    // card.
    const auto save = [this](const Json& v) { return _timer(v); };

    auto* head = widgets::hbox(nullptr, {0, 0, 0, 0}, 8);
    head->addWidget(widgets::label(QStringLiteral("Countdown window"), QStringLiteral("cardTitle")), 1);
    open_btn = widgets::button(QStringLiteral("Open"), QStringLiteral("primary"), QStringLiteral("small"));
    connect(open_btn, &QPushButton::clicked, this, [this] {
        if (actions_.bd_countdown) actions_.bd_countdown();
    });
    head->addWidget(open_btn);
    lay->addLayout(head);
    lay->addWidget(widgets::label(
        QStringLiteral(
            "Add the \"Velmora Countdown\" window with Window Capture in TikTok LIVE Studio and crop or "
            "place it anywhere. Drag it to move it; it remembers its place. With a chroma-key background, "
            "key that colour out in LIVE Studio."),
        QStringLiteral("muted"), true));

    auto* bg_row = widgets::hbox(nullptr, {0, 0, 0, 0}, 12);
    bg_row->addWidget(widgets::label(QStringLiteral("Background"), QStringLiteral("name")));
    bg_seg = new widgets::Segmented({"Green", "Custom colour", "Transparent", "Dark"});
    // Selected before `changed` is connected, so showing the stored background does not save it
    // again.
    bg_seg->select(background_index(text_or(tm, "background", "green")));
    connect(bg_seg, &widgets::Segmented::changed, this, [this](int i) {
        _timer(Json{{"background", TIMER_BACKGROUNDS[i]}});
    });
    bg_row->addWidget(bg_seg);
    bg_hex = new ColorField(services_, tm, "bg_color", QStringLiteral("Background colour"), save, pick);
    bg_row->addWidget(bg_hex);
    bg_row->addStretch(1);
    lay->addLayout(bg_row);

    auto* numbers = new QGridLayout;
    numbers->setHorizontalSpacing(12);
    numbers->setVerticalSpacing(8);
    int i = 0;
    for (const TimerNumber& n : TIMER_NUMBERS) {
        // Two numbers share a row and each takes three columns: label, field and unit. The fourth
        // one (i = 3) lands in row 1, columns 3 to 5; column 6 takes the spare width.
        const int row = i / 2;
        const int col = 3 * (i % 2);
        numbers->addWidget(widgets::label(QString::fromUtf8(n.label), QStringLiteral("name")), row, col);
        auto* field = new QLineEdit(decimal(json_member(tm, n.key)));
        field->setFixedWidth(80);
        field->setAccessibleName(QString::fromUtf8(n.label));
        field->setToolTip(QStringLiteral("%1 to %2").arg(n.lo).arg(n.hi));
        // Limits the typing to three digits but knows nothing of the range, and it accepts an
        // empty field. Both cases are settled in _timer_num when editing ends.
        field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), field));
        // The handler keeps its own copy of `n`, because it runs long after the loop has ended.
        connect(field, &QLineEdit::editingFinished, this, [this, n] { _timer_num(n.key, n.lo, n.hi); });
        numbers->addWidget(field, row, col + 1);
        numbers->addWidget(widgets::label(QString::fromUtf8(n.unit), QStringLiteral("muted")), row, col + 2);
        tfields.emplace_back(n.key, field);
        ++i;
    }
    numbers->setColumnStretch(6, 1);
    lay->addLayout(numbers);

    auto* colors = new QGridLayout;
    colors->setHorizontalSpacing(18);
    colors->setVerticalSpacing(8);
    colors->setColumnStretch(6, 1);
    more = new QWidget;
    auto* more_grid = new QGridLayout(more);
    more_grid->setContentsMargins(0, 0, 0, 0);
    more_grid->setHorizontalSpacing(18);
    more_grid->setVerticalSpacing(8);
    more_grid->setColumnStretch(6, 1);
    i = 0;
    for (const auto& [key, label] : TIMER_COLORS) {
        auto* name = widgets::label(QString::fromUtf8(label), QStringLiteral("name"));
        name->setFixedWidth(70);
        auto* field = new ColorField(services_, tm, key, QString::fromUtf8(label) + QStringLiteral(" colour"),
                                     save, pick);
        // The first colour stays in view beside the "More colours" link; the others go into the
        // folding grid, three to a row. For i = 5, n is 4, which gives row 1 with the name in
        // column 2 and the field in column 3.
        if (i == 0) {
            colors->addWidget(name, 0, 0);
            colors->addWidget(field, 0, 1);
            more_btn = widgets::button(MORE_HIDDEN, QStringLiteral("link"));
            connect(more_btn, &QPushButton::clicked, this, [this] { _more(); });
            colors->addWidget(more_btn, 0, 2);
        } else {
            const int n = i - 1;
            more_grid->addWidget(name, n / 3, 2 * (n % 3));
            more_grid->addWidget(field, n / 3, 2 * (n % 3) + 1);
        }
        cfields.emplace_back(key, field);
        ++i;
    }
    // Matches the MORE_HIDDEN text the button starts with; _more() changes both together.
    more->hide();
    lay->addLayout(colors);
    lay->addWidget(more);

    // Wraps: in one row the four switches and Reset look were wider than the page at the window's
    // minimum size.
    auto* switches = new stage::FlowLayout(nullptr, 16);
    top_box = box(QStringLiteral("Always on top"), flag_or(tm, "on_top", true));
    dig_box = box(QStringLiteral("Digital number"), text_or(tm, "digits", "digital") == "digital");
    ringnum_box = box(QStringLiteral("Number in the ring's colour"), flag_or(tm, "number_ring", true));
    lbl_box = box(QStringLiteral("Show PAUSED / DELETING under the number"), flag_or(tm, "show_label", true));
    // Connected only once set, so building saves nothing.
    connect(top_box, &QCheckBox::toggled, this, [this](bool on) { _timer(Json{{"on_top", on}}); });
    connect(dig_box, &QCheckBox::toggled, this, [this](bool on) {
        _timer(Json{{"digits", on ? "digital" : "font"}});
    });
    connect(ringnum_box, &QCheckBox::toggled, this, [this](bool on) { _timer(Json{{"number_ring", on}}); });
    connect(lbl_box, &QCheckBox::toggled, this, [this](bool on) { _timer(Json{{"show_label", on}}); });
    for (QCheckBox* b : {top_box, dig_box, ringnum_box, lbl_box}) switches->addWidget(b);
    reset_btn =
        widgets::button(QStringLiteral("Reset look"), QStringLiteral("secondary"), QStringLiteral("small"));
    connect(reset_btn, &QPushButton::clicked, this, [this] { _timer_defaults(); });
    switches->addWidget(reset_btn);
    lay->addLayout(switches);
}

// Gives null for a key without a field, which _timer_num checks for. The fields belong to the
// card's widget tree, so callers must not delete them.
QLineEdit* CountdownCard::tfield(const std::string& key) const {
    for (const auto& [k, f] : tfields)
        if (k == key) return f;
    return nullptr;
}

ColorField* CountdownCard::cfield(const std::string& key) const {
    for (const auto& [k, f] : cfields)
        if (k == key) return f;
    return nullptr;
}

// Returns a copy, so the values stay valid after `cfg` is released.
Json CountdownCard::stored_timer() const {
    const auto cfg = services_.config();
    const Json timer = json_member(ostrel::blocks::settings(config_of(cfg)), "timer");
    return timer.is_object() ? timer : Json::object();
}

std::string CountdownCard::save_timer(const Json& values) {
    return services_.save(
        [&](std::shared_ptr<ops::SaveClaim> claim) {
            return ops::blocks::save_settings(Json{{"timer", values}}, std::move(claim));
        },
        SAVE_WAIT_S);
}

// The answer is a text: SAVED means success, and anything else is shown to the user as the reason.
// The page hears of a change only after a successful save, and the result lets _timer_defaults
// leave the widgets alone when nothing was stored.
bool CountdownCard::_timer(const Json& values) {
    const std::string answer = save_timer(values);
    if (answer != ops::blocks::SAVED) {
        services_.error("Countdown window", "Could not save: " + answer);
        return false;
    }
    gui_log().info("Countdown window: %s", timer_log_text(values));
    if (actions_.bd_settings_changed) actions_.bd_settings_changed();
    return true;
}

void CountdownCard::_timer_num(const std::string& key, int lo, int hi) {
    QLineEdit* field = tfield(key);
    if (!field) return;
    bool ok = false;
    const int typed = field->text().trimmed().toInt(&ok, 10);
    // Text that is no number, such as an empty field, becomes -1 and is refused by the range
    // check, which relies on `lo` not being negative.
    const int v = ok ? typed : -1;
    const Json stored = stored_timer();
    if (v < lo || v > hi) {
        // A refused entry is replaced by the value in force and nothing is saved.
        field->setText(decimal(json_member(stored, key)));
        return;
    }
    const Json& was = json_member(stored, key);
    // editingFinished also fires when the focus leaves an untouched field, so an equal value must
    // not cause a save, a log line and a restyle of the page.
    if (was.is_number() && was.get<double>() == double(v)) return;
    _timer(Json{{key, v}});
}

void CountdownCard::_timer_defaults() {
    const auto cfg = services_.config();
    Json d = json_member(ostrel::blocks::defaults(config_of(cfg)), "timer");
    if (!d.is_object()) return;
    // Taken out of the copy, so the reset sends no `geometry` along with the look.
    d.erase("geometry");
    // After a failed save the card keeps showing the look that is in force.
    if (!_timer(d)) return;
    // setText does not emit editingFinished, so refilling the fields does not call _timer_num.
    for (const auto& [key, field] : tfields) field->setText(decimal(json_member(d, key)));
    // Sets the text and the swatch directly. Going through ColorField::done() would save once more
    // for each colour.
    const auto show = [&d](ColorField* f, const std::string& key) {
        const QString c = QString::fromStdString(text_or(d, key, ""));
        f->field->setText(c);
        f->show_color(c);
    };
    for (const auto& [key, field] : cfields) show(field, key);
    // The background colour's row is not in `cfields`, so it needs its own call.
    show(bg_hex, "bg_color");
    // Blocked so that selecting Green, index 0, cannot come back through `changed` as another
    // save.
    bg_seg->blockSignals(true);
    bg_seg->select(0);
    bg_seg->blockSignals(false);
    // Live signals: a box that flips saves its key once more.
    for (QCheckBox* b : {top_box, lbl_box, dig_box, ringnum_box}) b->setChecked(true);
}

void CountdownCard::_more() {
    // isVisibleTo asks whether the grid would show if the card did, so the toggle also works while
    // the card itself is hidden; isVisible would then say false in both states.
    const bool shown = !more->isVisibleTo(this);
    more->setVisible(shown);
    more_btn->setText(shown ? MORE_SHOWN : MORE_HIDDEN);
}

}  // namespace ostrel::qtui::stream
