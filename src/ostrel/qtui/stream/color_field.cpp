/*
 * Builds one colour row and keeps its text field, its swatch and the saved value in step. Typing
 * and the dialog both end in done(), which parses the text and then either repaints the swatch and
 * calls save_, or puts the stored text back. The first text comes from `tm`, later ones from the
 * current configuration.
 */
#include "ostrel/qtui/stream/color_field.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

namespace {

// The stored value as text, "" when missing.
QString stored_text(const Json& tm, const std::string& key) {
    return QString::fromStdString(text_or(tm, key, ""));
}

}  // namespace

QString color_row_sheet(const QString& c) {
    // The selector matches the object name the constructor gives the swatch, so the two must
    // change together. `c` goes in unchecked and has to be a colour that style sheets accept.
    return QStringLiteral("QFrame#ColorPreview { background: ") + c +
           QStringLiteral("; border-radius: 6px; border: 1px solid rgba(128,128,128,0.55); }");
}

ColorField::ColorField(WindowServices& services, const Json& tm, std::string key, QString name, Save save,
                       PickColor pick, QWidget* parent)
    : QWidget(parent),
      services_(services),
      key_(std::move(key)),
      name_(std::move(name)),
      save_(std::move(save)),
      pick_(std::move(pick)) {
    auto* row = widgets::hbox(this, {0, 0, 0, 0}, 6);
    swatch = new QFrame;
    swatch->setObjectName("ColorPreview");
    swatch->setFixedSize(26, 26);

    const QString stored = stored_text(tm, key_);
    field = new QLineEdit(stored.isEmpty() ? QStringLiteral("#000000") : stored.toUpper());
    field->setFixedWidth(104);
    field->setAccessibleName(name_);
    // Unfinished entries such as "#12" also match, so editingFinished still fires for them and
    // done() has to check for the full six digits.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#?[0-9A-Fa-f]{0,6}")), field));

    pick_button =
        widgets::button(QStringLiteral("Pick"), QStringLiteral("secondary"), QStringLiteral("small"));
    pick_button->setToolTip(QStringLiteral("Pick the ") + name_.toLower());
    pick_button->setFixedWidth(64);

    connect(field, &QLineEdit::editingFinished, this, [this] { done(); });
    connect(pick_button, &QPushButton::clicked, this, [this] { choose(); });
    show_color(stored.isEmpty() ? QStringLiteral("#000000") : stored);
    row->addWidget(swatch);
    row->addWidget(field);
    row->addWidget(pick_button);
}

void ColorField::show_color(const QString& c) { swatch->setStyleSheet(color_row_sheet(c)); }

void ColorField::done() {
    if (const auto c = parse_hex(field->text())) {
        // Setting the text from code does not emit editingFinished, so done() does not call
        // itself.
        field->setText(*c);
        show_color(*c);
        save_(Json{{key_, c->toStdString()}});
        return;
    }
    // Read afresh: the card may have saved since the row was built.
    const auto cfg = services_.config();
    const Json tm = json_member(ostrel::blocks::settings(config_of(cfg)), "timer");
    field->setText(stored_text(tm, key_).toUpper());
}

void ColorField::choose() {
    // Text that is not a full colour opens the dialog at black.
    const QColor initial(parse_hex(field->text()).value_or(QStringLiteral("#000000")));
    const QColor chosen = pick_(initial, window(), name_);
    if (!chosen.isValid()) return;
    // name() gives "#rrggbb" without alpha, a form parse_hex accepts, so done() goes on to save
    // it.
    field->setText(chosen.name().toUpper());
    done();
}

}  // namespace ostrel::qtui::stream
