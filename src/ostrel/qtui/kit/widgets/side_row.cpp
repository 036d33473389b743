/*
 * One routine, place(), both measures and lays out: heightForWidth runs it as a test and
 * setGeometry runs it for real, so the height asked for and the geometry given come from the same
 * arithmetic. The items' minimum widths decide between a row and a stack, and empty items count in
 * neither widths nor gaps. items_ and stretch_ are parallel lists: adding and taking must change
 * both, or the stretches would slide onto the wrong items.
 */
#include "ostrel/qtui/kit/widgets/side_row.hpp"

#include <QWidget>
#include <algorithm>

namespace ostrel::qtui::widgets {

namespace {

// The height `item` needs at width `w`.
int height_at(const QLayoutItem* item, int w) {
    const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    // A height for width can come out below the item's minimum height, so the larger one counts.
    return std::max(h, item->minimumSize().height());
}

}  // namespace

SideRow::SideRow(int spacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

SideRow::~SideRow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void SideRow::add(QWidget* w, int stretch) {
    // Gives the widget to the layout's parent widget if there is one. The QWidgetItem made next is
    // only a wrapper, and that wrapper is what the destructor deletes.
    addChildWidget(w);
    items_.append(new QWidgetItem(w));
    stretch_.append(stretch);
    invalidate();
}

void SideRow::add(QLayout* l, int stretch) {
    addChildLayout(l);
    items_.append(l);
    stretch_.append(stretch);
    invalidate();
}

// Items that arrive through QLayout's general interface carry no stretch; they get 1 so that both
// lists stay equally long.
void SideRow::addItem(QLayoutItem* item) {
    items_.append(item);
    stretch_.append(1);
}

int SideRow::count() const { return int(items_.size()); }

QLayoutItem* SideRow::itemAt(int i) const { return i >= 0 && i < items_.size() ? items_.at(i) : nullptr; }

QLayoutItem* SideRow::takeAt(int i) {
    // The null for an index out of range is also what ends the destructor's loop. An item taken
    // out belongs to the caller.
    if (i < 0 || i >= items_.size()) return nullptr;
    stretch_.removeAt(i);
    return items_.takeAt(i);
}

Qt::Orientations SideRow::expandingDirections() const { return Qt::Horizontal; }

bool SideRow::hasHeightForWidth() const { return true; }

int SideRow::heightForWidth(int w) const { return place(QRect(0, 0, w, 0), true); }

void SideRow::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    place(r, false);
}

bool SideRow::side_by_side(int w) const {
    int need = 0, shown = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) {
            need += item->minimumSize().width();
            ++shown;
        }
    // Minimums of 300 and 200 with a spacing of 20 need 520: a width of 520 gives a row, 519 a
    // stack.
    return need + spacing() * std::max(0, shown - 1) <= w;
}

QSize SideRow::sizeHint() const {
    QSize s;
    int shown = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) {
            const QSize h = item->sizeHint();
            s = QSize(s.width() + h.width(), std::max(s.height(), h.height()));
            ++shown;
        }
    return s + QSize(spacing() * std::max(0, shown - 1), 0);
}

// The widest item's minimum: narrower than the items side by side, the row stacks them.
QSize SideRow::minimumSize() const {
    QSize s;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    return s;
}

int SideRow::place(const QRect& r, bool test) const {
    QList<int> shown;
    for (int i = 0; i < items_.size(); ++i)
        if (!items_[i]->isEmpty()) shown.append(i);
    if (shown.isEmpty()) return 0;
    if (!side_by_side(r.width())) {
        int y = r.y();
        for (int i : shown) {
            const int h = height_at(items_[i], r.width());
            if (!test) items_[i]->setGeometry(QRect(r.x(), y, r.width(), h));
            y += h + spacing();
        }
        // The loop adds a gap after the last item too, taken off here: heights 50 and 70 with
        // spacing 20 move y by 160 and return 140.
        return y - spacing() - r.y();
    }
    // The width by stretch, as a box layout gives it; an item that would get less than its minimum
    // gets its minimum and the others share what is left.
    const int room = r.width() - spacing() * int(shown.size() - 1);
    QList<int> widths(shown.size(), 0);
    QList<bool> fixed(shown.size(), false);
    // Raising an item to its minimum leaves less for the others, so the split runs again without
    // it; each repeat fixes at least one more item, so the loop ends. Room 500, stretch 3 and 2,
    // minimums 100 and 250: the first pass gives 300 and 200, the second item is fixed at 250, and
    // the next pass gives the first 250.
    for (bool again = true; again;) {
        again = false;
        int pool = room, stretch = 0, open = 0;
        for (int k = 0; k < shown.size(); ++k) {
            if (fixed[k]) {
                pool -= widths[k];
            } else {
                stretch += std::max(1, stretch_[shown[k]]);
                ++open;
            }
        }
        int left = pool;
        for (int k = 0; k < shown.size(); ++k) {
            if (fixed[k]) continue;
            const int min = items_[shown[k]]->minimumSize().width();
            // The last open item takes the remainder, so the pixels lost to integer division do
            // not leave a gap at the right.
            widths[k] = --open == 0 ? left : pool * std::max(1, stretch_[shown[k]]) / stretch;
            left -= widths[k];
            if (widths[k] < min) {
                widths[k] = min;
                fixed[k] = again = true;
            }
        }
    }
    int h = 0;
    for (int k = 0; k < shown.size(); ++k) h = std::max(h, height_at(items_[shown[k]], widths[k]));
    if (!test) {
        h = std::max(h, r.height());
        int x = r.x();
        for (int k = 0; k < shown.size(); ++k) {
            items_[shown[k]]->setGeometry(QRect(x, r.y(), widths[k], h));
            x += widths[k] + spacing();
        }
    }
    return h;
}

}  // namespace ostrel::qtui::widgets
