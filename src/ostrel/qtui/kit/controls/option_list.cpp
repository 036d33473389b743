/*
 * Turns the combo box's model into a flat column of positioned entries and runs the hover over it.
 * build() lays the entries out and picks the first hover; mouse moves and step() then move it
 * through set_hover, which drives the pill and asks the picker to scroll. Positions in items_
 * count headings and shift with the filter, while the picked signal carries the combo index stored
 * in the entry. Drawing is left to paint_rows, which shares cache_ with this widget.
 */
#include "ostrel/qtui/kit/controls/option_list.hpp"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/picker.hpp"
#include "ostrel/qtui/kit/controls/picker_paint.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::qtui::aurakit {

// Created without a parent; the picker hands it to its scroll area, which then owns it.
Rows::Rows(AuraPicker* pop) : pop_(pop), pill_h_(ROW_H), anim_(new QVariantAnimation(this)) {
    anim_->setDuration(tokens::FAST);
    connect(anim_, &QVariantAnimation::valueChanged, this, &Rows::_set_pill);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Laid out top down from y = 6. A heading, a plain option and an option with a description land at
// 6, 36 and 76; the last ends at 130, so the height becomes 136. With no match the list is 12 px
// high and nothing is hovered.
void Rows::build(const QString& query) {
    QComboBox* combo = pop_->combo();
    std::vector<Entry> items;
    int y = 6;
    if (combo) {
        QAbstractItemModel* model = combo->model();
        QString key = query.trimmed().toLower();
        QString last_section;
        for (int i = 0; i < combo->count(); ++i) {
            QModelIndex at = model->index(i, combo->modelColumn(), combo->rootModelIndex());
            QString text = combo->itemText(i);
            QString desc = model->data(at, Qt::ToolTipRole).toString();
            if (!key.isEmpty() && !text.toLower().contains(key) && !desc.toLower().contains(key)) continue;
            QString section = model->data(at, SECTION_ROLE).toString();
            // A heading is added only once an option below it has passed the filter, so a section
            // without matches shows none. An option without a section leaves last_section alone; a
            // section that returns after another one gets its heading again.
            if (!section.isEmpty() && section != last_section) {
                Entry head;
                head.kind = Entry::Kind::head;
                head.y = y;
                head.h = HEAD_H;
                head.text = section;
                items.push_back(std::move(head));
                y += HEAD_H;
                last_section = section;
            }
            Entry row;
            row.kind = Entry::Kind::row;
            row.y = y;
            row.h = desc.isEmpty() ? ROW_H : DESC_ROW_H;
            row.text = text;
            row.desc = desc;
            row.icon = combo->itemIcon(i);
            row.index = i;
            Qt::ItemFlags flags = model->flags(at);
            row.enabled = flags.testFlag(Qt::ItemIsEnabled) && flags.testFlag(Qt::ItemIsSelectable);
            y += row.h;
            items.push_back(std::move(row));
        }
    }
    items_ = std::move(items);
    // paint_rows notices a change only by width, current index and number of entries. Without
    // this, a new search with as many matches as the last would still show the old texts.
    cache_.clear();
    // AuraPicker::open reads this height back through minimumHeight() to size the popover.
    setFixedHeight(y + 6);
    int first = -1;
    int current = combo ? combo->currentIndex() : -1;
    // Remembers the first option as the fallback and stops at the current one if the filter kept
    // it.
    for (size_t k = 0; k < items_.size(); ++k) {
        if (items_[k].kind != Entry::Kind::row) continue;
        if (items_[k].index == current) {
            first = int(k);
            break;
        }
        if (first < 0) first = int(k);
    }
    set_hover(first, false);
    update();
}

std::vector<int> Rows::rows() const {
    std::vector<int> out;
    for (size_t k = 0; k < items_.size(); ++k) {
        if (items_[k].kind == Entry::Kind::row && items_[k].enabled) out.push_back(int(k));
    }
    return out;
}

void Rows::set_hover(int k, bool animate) {
    // Mouse moves within one row end here, so they do not restart the glide.
    if (k == hover_ && pill_y_) return;
    hover_ = k;
    // pill_y_ keeps its value here, and paint_rows draws no pill for a hover out of range.
    if (k < 0 || k >= int(items_.size())) {
        update();
        return;
    }
    const Entry& e = items_[size_t(k)];
    pill_h_ = e.h;
    if (!pill_y_ || !animate || !_motion()) {
        pill_y_ = double(e.y);
        update();
    } else {
        anim_->stop();
        // Starts from where the pill is drawn now, so a hover that changes in mid-glide turns
        // without a jump. Only the top glides; the height has already switched to the new entry's.
        anim_->setStartValue(*pill_y_);
        anim_->setEndValue(double(e.y));
        anim_->start();
    }
    // Scrolls to the entry's final place, not to the gliding pill.
    pop_->ensure_visible(e.y, e.h);
}

void Rows::step(int d) {
    std::vector<int> enabled = rows();
    if (enabled.empty()) return;
    auto it = std::find(enabled.begin(), enabled.end(), hover_);
    // With no enabled row hovered, either direction goes to the first enabled one.
    if (it == enabled.end()) {
        set_hover(enabled.front(), true);
        return;
    }
    // Counts in enabled rows, not entries: with enabled positions 1, 2 and 4, a step of 1 from 2
    // lands on 4 and a further one stays there.
    int at = int(it - enabled.begin()) + d;
    at = std::clamp(at, 0, int(enabled.size()) - 1);
    set_hover(enabled[size_t(at)], true);
}

int Rows::_at(double y) const {
    for (size_t k = 0; k < items_.size(); ++k) {
        // The lower edge is exclusive, so a y on the border of two entries belongs to the lower
        // one. Headings are found as well; the callers check the kind.
        if (items_[k].y <= y && y < items_[k].y + items_[k].h) return int(k);
    }
    return -1;
}

void Rows::_set_pill(const QVariant& v) {
    pill_y_ = v.toDouble();
    update();
}

void Rows::mouseMoveEvent(QMouseEvent* e) {
    int k = _at(e->position().y());
    // Over a heading, a disabled option or the margins the last hover stays.
    if (k >= 0 && items_[size_t(k)].kind == Entry::Kind::row && items_[size_t(k)].enabled) set_hover(k);
}

void Rows::mouseReleaseEvent(QMouseEvent* e) {
    int k = _at(e->position().y());
    if (e->button() != Qt::LeftButton || k < 0) return;
    const Entry& entry = items_[size_t(k)];
    if (entry.kind == Entry::Kind::row && entry.enabled) Q_EMIT picked(entry.index);
}

void Rows::keyPressEvent(QKeyEvent* e) {
    // The scroll area around the list would take the arrow keys for scrolling.
    pop_->handle_key(e);
}

void Rows::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QComboBox* combo = pop_->combo();
    // The current index is read at each paint; -1 stands for a combo box that no longer exists.
    paint_rows(
        p, RowsLook{width(), &items_, hover_, pill_y_, pill_h_, combo ? combo->currentIndex() : -1, &cache_});
}

}  // namespace ostrel::qtui::aurakit

#include "moc_option_list.cpp"
