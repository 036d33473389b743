// The Assign panel: search TikTok's gift list (or type a numeric id the list lacks), pick a gift,
// choose what it does, assign. The same panel moves an existing assignment to another gift. Page 1
// of the editor stack; every other way to the editor (_set_editor) closes it.

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/qtui/gifts/suggest_delegate.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/look/action_meta.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::gifts {

using widgets::button;
using widgets::hbox;
using widgets::label;
using widgets::vbox;

namespace {

// The suggestion list stops here; the count line still counts every match.
constexpr std::size_t MAX_SUGGESTIONS = 60;

// A label that shows outside text (gift names come from TikTok's list or the streamer's typing).
constexpr int PICK_H = 80;

QLabel* plain(const QString& role, bool wrap = false) {
    auto* l = label({}, role, wrap);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Gift key and display name of a row made from a picked record: the catalogue id when the
// catalogue knows the gift, and a name only for a catalogue gift or a typed id.
std::pair<std::string, std::string> key_and_name(const GiftItem& it) {
    const QString key = it.gid ? *it.gid : it.key;
    const bool named = it.g || it.manual;
    return {key.toStdString(), named ? it.name.toStdString() : std::string()};
}

}  // namespace

// ---- building --------------------------------------------------------------------------------

QWidget* GiftsPage::_build_assign() {
    auto* panel = new QWidget;
    auto* lay = vbox(panel, {}, 10);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    as_title = plain("cardTitle");
    as_title->setText("Assign a gift");
    head->addWidget(as_title, 1);
    as_close = button("Cancel", "secondary", "small");
    head->addWidget(as_close);
    lay->addLayout(head);

    as_intro = label("Search TikTok's gift list, pick the gift, choose what it does.", "muted", true);
    lay->addWidget(as_intro);

    as_search = new QLineEdit;
    as_search->setObjectName("Search");
    as_search->setPlaceholderText("Type a gift name, e.g. meteor");
    as_search->setClearButtonEnabled(true);
    lay->addWidget(as_search);

    sug_view = new QListView;
    sug_view->setObjectName("GiftList");
    sug_model = new GiftModel;
    sug_model->setParent(sug_view);
    sug_view->setModel(sug_model);
    sug_view->setItemDelegate(new SuggestDelegate(*icons, sug_view));
    sug_view->setUniformItemSizes(true);
    sug_view->setMouseTracking(true);
    sug_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A fixed height, and everything below it laid out from the top: a line or preview that comes
    // and goes under a field never moves the field or the Assign button above it.
    sug_view->setFixedHeight(5 * SuggestDelegate::H);
    lay->addWidget(sug_view);

    // Its longest texts are whole sentences: they wrap rather than run off the panel's edge.
    sug_info = label({}, "small", true);
    lay->addWidget(sug_info);

    pick = new QFrame;
    pick->setObjectName("Subtle");
    auto* pl = hbox(pick, {12, 10, 12, 10}, 10);
    pick_img = new QLabel;
    pick_img->setFixedSize(44, 44);
    pl->addWidget(pick_img);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    pick_name = plain("rowName");
    // A long name or line never widens the panel (which would move every field in it): the name is
    // cut at the frame's edge and the line wraps inside the frame's fixed height.
    pick_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(pick_name);
    pick_sub = plain("small", true);
    names->addWidget(pick_sub);
    pl->addLayout(names, 1);
    // Room for the picture or the name and two lines of its details, kept while no gift is picked,
    // so the fields below stay where they are.
    pick->setFixedHeight(PICK_H);
    widgets::keep_place_when_hidden(pick);
    lay->addWidget(pick);

    as_act_lbl = label("What happens", "field");
    lay->addWidget(as_act_lbl);
    as_act = action_combo(choices);
    lay->addWidget(as_act);
    as_qty_lbl = label("Quantity", "field");
    lay->addWidget(as_qty_lbl);
    as_qty = new QtyField;
    lay->addWidget(as_qty);

    as_adv_btn = button("Advanced: enter a numeric gift ID", "link");
    lay->addWidget(as_adv_btn);
    as_adv = new QWidget;
    auto* al = hbox(as_adv, {}, 8);
    as_id = new QLineEdit;
    as_id->setPlaceholderText("Gift ID (numbers)");
    // ASCII digits only, as the gift model's is_id: \d alone would also take other scripts' digits.
    as_id->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,12}"), as_id));
    al->addWidget(as_id);
    as_id_name = new QLineEdit;
    as_id_name->setPlaceholderText("Name (optional)");
    al->addWidget(as_id_name);
    lay->addWidget(as_adv);

    as_save = button("Assign", "primary");
    lay->addWidget(as_save);
    // Why Assign is off for a gift that has an assignment, under the button it explains.
    as_msg = plain("error", true);
    lay->addWidget(as_msg);
    as_edit_btn = button("Edit that assignment", "link");
    lay->addWidget(as_edit_btn);
    lay->addStretch(1);

    as_pick.reset();
    auto choose_at = [this](const QModelIndex& index) {
        if (index.isValid()) _choose(index.data(Qt::UserRole).value<GiftItem>());
    };
    connect(as_search, &QLineEdit::textChanged, this, slot(this, "gift suggestions", [this] { _suggest(); }));
    connect(sug_view, &QListView::clicked, this, slot(this, "suggestion pick", choose_at));
    connect(sug_view, &QListView::activated, this, slot(this, "suggestion pick", choose_at));
    connect(as_act, &QComboBox::currentIndexChanged, this,
            slot(this, "assign action", [this] { _as_action(); }));
    connect(as_close, &QPushButton::clicked, this, slot(this, "Cancel", [this] { close_assign(); }));
    connect(as_save, &QPushButton::clicked, this, slot(this, "Assign", [this] { on_assign_save(); }));
    connect(as_adv_btn, &QPushButton::clicked, this,
            slot(this, "Advanced: enter a numeric gift ID", [this] { _toggle_adv(); }));
    connect(as_id, &QLineEdit::textChanged, this, slot(this, "gift id", [this] { _id_typed(); }));
    // The name typed after the id belongs to the same pick.
    connect(as_id_name, &QLineEdit::textChanged, this, slot(this, "gift id name", [this] {
                if (!as_adv->isHidden()) _id_typed();
            }));
    connect(as_edit_btn, &QPushButton::clicked, this,
            slot(this, "Edit that assignment", [this] { _edit_existing(); }));

    pick->hide();
    as_msg->hide();
    as_edit_btn->hide();
    as_adv->hide();
    return panel;
}

// ---- opening and closing -----------------------------------------------------------------------

void GiftsPage::open_assign(const std::optional<GiftItem>& it, bool change) {
    _changing = change && current ? current->row : std::nullopt;
    const bool changing = _changing.has_value();
    as_title->setText(changing ? "Change " + current->name : QStringLiteral("Assign a gift"));
    as_intro->setText(changing
                          ? QStringLiteral("Pick the new gift. Its action, quantity, sound and ON/OFF stay.")
                          : QStringLiteral("Search TikTok's gift list, pick the gift, choose what it does."));
    for (QWidget* w : {static_cast<QWidget*>(as_act_lbl), static_cast<QWidget*>(as_act),
                       static_cast<QWidget*>(as_qty_lbl), static_cast<QWidget*>(as_qty)})
        w->setVisible(!changing);
    as_save->setText(changing ? QStringLiteral("Use this gift") : QStringLiteral("Assign"));
    ed_stack->setCurrentIndex(1);
    // Each opening starts at the panel's head, however far down the last one was left.
    as_scroll->verticalScrollBar()->setValue(0);

    as_pick.reset();
    as_adv->hide();
    {
        // Clearing the id field must not make a pick of its own.
        const QSignalBlocker block(as_id);
        as_id->clear();
    }
    {
        const QSignalBlocker block(as_id_name);
        as_id_name->clear();
    }
    {
        // One search below, not a second one for setting the text.
        const QSignalBlocker block(as_search);
        as_search->setText(it ? it->name : QString());
    }
    _suggest();
    _as_action();
    if (it)
        _choose(*it);
    else
        _show_pick();
    as_search->setFocus();
}

void GiftsPage::close_assign() { _set_editor(current); }

// ---- suggestions and the pick ------------------------------------------------------------------

void GiftsPage::_suggest() {
    const QString text = as_search->text().trimmed();
    if (text.isEmpty()) {
        sug_model->set_items({});
        sug_info->setText({});
        return;
    }
    const auto found = catalog->search(text.toStdString());
    std::vector<GiftItem> items;
    items.reserve(std::min(found.size(), MAX_SUGGESTIONS));
    for (std::size_t i = 0; i < found.size() && i < MAX_SUGGESTIONS; ++i) {
        const auto id = gift_catalog::id_text(*found[i]);
        if (!id) continue;
        const QString gid = qs(*id);
        const auto row = _row_for(gid, gid);
        items.push_back(_item(row ? qs(row->gift) : gid, gid, row));
    }
    sug_model->set_items(std::move(items));
    const auto n = found.size();
    QString info;
    if (n == 0 && catalog->gifts().empty())
        // A fresh folder offline: there is no list to look a name up in.
        info =
            "There is no TikTok gift list yet (it downloads by itself once the app can reach TikTok). "
            "Until then, use the Advanced option below for a numeric gift ID.";
    else if (n == 0)
        info =
            "No gift with that name in TikTok's list. Check the spelling, or use the Advanced option "
            "below for a numeric ID.";
    else
        info = QString::number(static_cast<qulonglong>(n)) + " matching gift(s)" +
               (n > MAX_SUGGESTIONS ? QStringLiteral(" · showing the first 60") : QString());
    sug_info->setText(info);
}

void GiftsPage::_choose(const GiftItem& it) {
    as_pick = it;
    as_adv->hide();
    _show_pick();
}

void GiftsPage::_toggle_adv() {
    const bool open = as_adv->isHidden();
    as_adv->setVisible(open);
    if (open) {
        as_pick.reset();
        _id_typed();
    } else {
        _show_pick();
    }
}

void GiftsPage::_id_typed() {
    const QString gid = as_id->text().trimmed();
    if (gid.isEmpty()) {
        as_pick.reset();
    } else {
        const auto row = _row_for(gid, gid);
        if (_by_id.contains(gid.toStdString())) {
            as_pick = _item(row ? qs(row->gift) : gid, gid, row);
        } else {
            GiftItem m;
            m.key = gid;
            const QString typed = as_id_name->text().trimmed();
            m.name = typed.isEmpty() ? "Gift " + gid : typed;
            m.sub = "ID " + gid + " · not in TikTok's list (fine if TikTok sends it)";
            if (row) {
                QStringList labels;
                for (const auto& a : row->actions) labels << qs(gift_settings::label(a));
                m.action = labels.join(" + ");
            }
            m.row = row;
            m.manual = true;
            as_pick = std::move(m);
        }
    }
    _show_pick();
}

void GiftsPage::_show_pick() {
    // The theme hook may run before the panel exists.
    if (!as_save) return;
    const auto& it = as_pick;
    pick->setVisible(it.has_value());
    const bool dup = it && it->row;
    as_msg->setVisible(dup);
    as_edit_btn->setVisible(dup);
    if (dup)
        as_msg->setText(it->name + " is already assigned (" + it->action +
                        "). Each gift can have one assignment: edit it instead.");
    as_save->setEnabled(it && !dup);
    if (!it) return;
    pick_name->setText(it->name);
    pick_sub->setText(it->sub);
    std::optional<QPixmap> pm;
    if (it->gid) pm = icons->get(*it->gid, 44, 10);
    if (!pm) {
        QPixmap ph(44, 44);
        ph.fill(Qt::transparent);
        QPainter p(&ph);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 44, 44), 10, 10);
        p.fillPath(path, theme::tok("track"));
        p.end();
        pm = ph;
    }
    pick_img->setPixmap(*pm);
}

void GiftsPage::_as_action() {
    const QString a = as_act->currentData().toString();
    const std::string action = a.toStdString();
    const Json& c = *cfg;
    as_qty_lbl->setText(!a.isEmpty() && gift_settings::amount_action(c, action) ? "Balls per gift"
                                                                                : "Quantity");
    const auto d = a.isEmpty() ? std::nullopt : gift_settings::default_qty(c, action);
    if (!d) {
        as_qty->setValue(std::nullopt);
        as_qty->setEnabled(false);
        as_qty->setPlaceholderText("Not adjustable for this action");
        return;
    }
    as_qty->setEnabled(true);
    as_qty->set_max(gift_settings::max_qty(c, action));
    as_qty->setValue(d);
    as_qty->setPlaceholderText("Default " + QString::number(static_cast<qlonglong>(*d)));
}

void GiftsPage::_edit_existing() {
    if (!as_pick) return;
    const GiftItem it = *as_pick;
    search->clear();
    fill();
    const int i = model->row_of(it.key);
    if (i >= 0) {
        view->setCurrentIndex(model->index(i));
        view->scrollTo(model->index(i));
    }
    _set_editor(i >= 0 ? model->items()[static_cast<std::size_t>(i)] : it);
}

// ---- saving --------------------------------------------------------------------------------------

bool GiftsPage::on_assign_save() {
    if (!as_pick) {
        as_msg->setText("Pick a gift from the suggestions first.");
        as_msg->show();
        return false;
    }
    const GiftItem it = *as_pick;
    if (_changing) return change_gift(*_changing, it);
    // The panel already says why and keeps Assign disabled for a gift with an assignment.
    if (it.row) return false;

    const std::string action = as_act->currentData().toString().toStdString();
    std::optional<std::int64_t> q;
    if (const auto d = gift_settings::default_qty(*cfg, action)) {
        q = as_qty->value();
        if (!q || *q == 0) q = d;
        if (q == d) q.reset();
    }
    auto [key, name] = key_and_name(it);
    const gift_settings::GiftRow row{key, {action}, q, name, true};
    const auto problems = gift_settings::validate_row(row, *cfg);
    if (!problems.empty()) {
        QStringList lines;
        for (const auto& p : problems) lines << qs(p);
        as_msg->setText(lines.join("\n"));
        as_msg->show();
        return false;
    }
    auto cand = rows;
    cand.push_back(row);
    if (!_commit(cand)) return false;

    search->clear();
    const QString k = qs(row.gift);
    current = _item(k, row.is_id() ? std::optional<QString>(k) : std::nullopt, row);
    fill();
    if (const int i = model->row_of(k); i >= 0) {
        view->setCurrentIndex(model->index(i));
        view->scrollTo(model->index(i));
    }
    _set_editor(current);
    status->setText(_not_active.isEmpty()
                        ? "Assigned: " + current->name + " → " + current->action + ". " + _when_active()
                        : "Saved, but not active yet: " + _not_active);
    return true;
}

bool GiftsPage::change_gift(const gift_settings::GiftRow& old, const GiftItem& it) {
    // Also the gift `old` already has: that one carries `old` as its row.
    if (it.row) return false;
    const auto at = std::find(rows.begin(), rows.end(), old);
    if (at == rows.end()) return false;
    auto [key, name] = key_and_name(it);
    const gift_settings::GiftRow fresh{key, old.actions, old.qty, name, old.enabled};
    auto cand = rows;
    cand[static_cast<std::size_t>(at - rows.begin())] = fresh;
    if (!_commit(cand)) return false;

    // The sound follows only a saved change, so a refused one leaves it with the gift that still
    // has the assignment.
    const QString snd_failed = _move_sound(old.gift, fresh.gift);

    _changing.reset();
    search->clear();
    const QString k = qs(fresh.gift);
    current = _item(k, fresh.is_id() ? std::optional<QString>(k) : std::nullopt, fresh);
    fill();
    if (const int i = model->row_of(k); i >= 0) {
        view->setCurrentIndex(model->index(i));
        view->scrollTo(model->index(i));
    }
    _set_editor(current);
    // After the editor has shown the new gift's sound, which would otherwise clear the note.
    if (!snd_failed.isEmpty()) _snd_note(snd_failed, true);
    status->setText(_not_active.isEmpty() ? "Changed to " + current->name + ". " + _when_active()
                                          : "Saved, but not active yet: " + _not_active);
    return true;
}

}  // namespace ostrel::qtui::gifts
