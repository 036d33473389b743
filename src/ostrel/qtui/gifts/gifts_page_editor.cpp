// The editor of one gift: its picture stage, the action and quantity fields and the row they make.

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QStackedWidget>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::gifts {

namespace {

// Inserts commas from the right end. The loop stops before index 1 for a negative number, so no
// comma lands behind the minus sign: -123456 has seven characters, gets one at index 4 and becomes
// -123,456.
QString grouped(std::int64_t n) {
    QString digits = QString::number(static_cast<qlonglong>(n));
    for (int i = digits.size() - 3; i > (n < 0 ? 1 : 0); i -= 3) digits.insert(i, u',');
    return digits;
}

}  // namespace

// Puts a picture on a 200 x 170 transparent stage with a glow in its own average colour, which
// comes from smoothly scaling the picture down to a single pixel.
QPixmap _aura_framed(const QPixmap& pm) {
    QColor avg = pm.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage().pixelColor(0, 0);
    // A mostly transparent or nearly black average would give no visible glow, so a fixed colour
    // replaces it: (20, 20, 19) sums to 59 and is replaced, (20, 20, 20) is kept.
    if (avg.alpha() < 40 || avg.red() + avg.green() + avg.blue() < 60) avg = tokens::qc("#9B7BFF");
    avg = avg.lighter(130);
    QPixmap out(200, 170);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The wide faint glow goes down first, then the smaller, stronger one over it. Both end in the
    // same colour at alpha 0, so filling the whole stage leaves no edge at the radius.
    for (const auto& [radius, alpha] : {std::pair{95, 40}, std::pair{60, 70}}) {
        QRadialGradient g(QPointF(100, 88), radius);
        QColor c = avg.toRgb();
        c.setAlpha(alpha);
        g.setColorAt(0, c);
        c.setAlpha(0);
        g.setColorAt(1, c);
        p.fillRect(out.rect(), g);
    }
    p.drawPixmap(QRect(40, 25, 120, 120), pm);
    p.end();
    return out;
}

// Switches the whole editor to one gift, or to the empty state. `it` may be a reference to
// `current` itself, as when close_assign calls this.
void GiftsPage::_set_editor(const std::optional<GiftItem>& it) {
    if (!_keep_panel) ed_stack->setCurrentIndex(0);
    // Must precede the helpers below: _on_action and _show_image read `current`, not `it`.
    current = it;
    const bool chosen = it.has_value();
    const bool assigned = chosen && it->assigned();
    act->setEnabled(chosen);
    qty->setEnabled(chosen);
    save_btn->setEnabled(chosen);
    ed_fields->setVisible(assigned);
    ed_btns->setVisible(assigned);
    _show_sound();
    remove_btn->setVisible(assigned);
    change_btn->setVisible(assigned);
    not_assigned->setVisible(chosen && !assigned);
    assign_this_btn->setVisible(chosen && !assigned);
    _sync_test_btn();
    if (!chosen) {
        ed_name->setText("Pick a gift");
        ed_sub->setText("Choose a gift on the left, or click + Assign a gift.");
        not_assigned->hide();
        _show_image();
        return;
    }
    widgets::set_text(ed_name, it->name);
    widgets::set_text(ed_sub, it->sub);
    const auto& row = it->row;
    const QString a = row && !row->actions.empty() ? QString::fromStdString(row->actions.front()) : QString();
    {
        // With the signal held back, the action fields are refreshed by the explicit _on_action
        // call below, which also passes the row's stored quantity.
        const QSignalBlocker block(act);
        const int i = a.isEmpty() ? -1 : act->findData(a);
        // No action, or one the box does not list, selects the first entry.
        act->setCurrentIndex(i >= 0 ? i : 0);
    }
    _on_action(row ? row->qty : std::nullopt);
    if (row && row->actions.size() > 1)
        status->setText("This gift has several actions (" + it->action + "). Saving replaces them with one.");
    else
        status->setText({});
    _show_image();
}

void GiftsPage::_on_current(const QModelIndex& now, const QModelIndex&) {
    // An invalid index, meaning no current row, leaves the editor on the gift it already shows.
    if (!now.isValid()) return;
    _set_editor(now.data(Qt::UserRole).value<GiftItem>());
}

// Fits the quantity field and hint to the selected action. `keep_qty` is the quantity to show;
// without it the action's default appears.
void GiftsPage::_on_action(std::optional<std::int64_t> keep_qty) {
    const QString a = act->currentData().toString();
    const std::string action = a.toStdString();
    const Json& c = *cfg;
    qty_lbl->setText(!a.isEmpty() && gift_settings::amount_action(c, action) ? "Balls per gift" : "Quantity");
    // An action without a default quantity counts as not adjustable, which hides and empties the
    // field.
    const auto d = a.isEmpty() ? std::nullopt : gift_settings::default_qty(c, action);
    qty->setVisible(d.has_value());
    qty_lbl->setVisible(d.has_value());
    if (!d) {
        qty->setValue(std::nullopt);
        qty->setEnabled(false);
        qty->setPlaceholderText(a.isEmpty() ? QString() : QStringLiteral("Not adjustable for this action"));
        qty->setToolTip({});
    } else {
        qty->setEnabled(current.has_value());
        const auto max = gift_settings::max_qty(c, action);
        qty->set_max(max);
        qty->setValue(keep_qty ? keep_qty : d);
        const QString dtext = QString::number(static_cast<qlonglong>(*d));
        qty->setPlaceholderText("Default " + dtext);
        qty->setToolTip("Default " + dtext + ", 1 to " + grouped(max));
    }
    bool snd = false;
    // The key is checked first because indexing a const JSON object with a missing key is
    // undefined.
    if (!a.isEmpty() && c.contains("actions") && c["actions"].is_object()) {
        const auto it = c["actions"].find(action);
        snd = it != c["actions"].end() && it->is_object() && it->contains("type") && (*it)["type"] == "sound";
    }
    ed_hint->setText(snd ? QStringLiteral("Sound Only: nothing happens in the game; the sound below plays.")
                         : QString());
    ed_hint->setVisible(snd);
    _sync_test_btn();
}

void GiftsPage::_show_image() {
    std::optional<QPixmap> pm;
    if (current && current->gid) pm = icons->get(*current->gid, 120, 12);
    if (!pm) pm = gift_fallback(120, 12, current ? QStringLiteral("\U0001F381") : QStringLiteral("?"));
    img->setPixmap(_aura_framed(*pm));
}

// Builds the row from the fields without saving anything. Yields nothing when no gift is chosen or
// the selected entry carries no action.
std::optional<gift_settings::GiftRow> GiftsPage::editor_row() const {
    const QString a = act->currentData().toString();
    if (!current || a.isEmpty()) return std::nullopt;
    const std::string action = a.toStdString();
    const auto d = gift_settings::default_qty(*cfg, action);
    std::optional<std::int64_t> q;
    if (d) {
        q = qty->value();
        if (!q || *q == 0) q = d;
        // A quantity equal to the default is stored as none. With a default of 5, an empty field,
        // 0 and 5 all give none, while 8 is kept.
        if (q == d) q.reset();
    }
    QString key = current->key;
    std::string name;
    if (current->g && current->g->contains("name") && (*current->g)["name"].is_string())
        name = (*current->g)["name"].get<std::string>();
    // The catalogue's name wins; the name stored in the row is only a fallback.
    if (name.empty() && current->row) name = current->row->name;
    if (!all_digits(key.toStdString())) {
        // A gift keyed by name moves to its numeric id only if exactly one id has that name,
        // ignoring case. With two or more the choice would be ambiguous, so the name stays as key.
        const auto* ids = _ids_by_name.find(py_lower(key.toStdString()));
        if (ids && ids->size() == 1) {
            key = QString::fromStdString(*ids->begin());
            name.clear();
            const auto e = _by_id.find(*ids->begin());
            if (e != _by_id.end() && e->second->contains("name") && (*e->second)["name"].is_string())
                name = (*e->second)["name"].get<std::string>();
        }
    }
    const bool by_id = all_digits(key.toStdString());
    // A row keyed by name leaves its name field empty, as the key already holds it. An existing
    // row keeps its ON/OFF state; a new one starts enabled.
    return gift_settings::GiftRow{key.toStdString(),
                                  {action},
                                  q,
                                  by_id ? name : std::string(),
                                  current->row ? current->row->enabled : true};
}

}  // namespace ostrel::qtui::gifts
