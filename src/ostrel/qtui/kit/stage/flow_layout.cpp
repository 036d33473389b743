/*
 * Wraps items into lines with one routine, _do, which both measures and places. heightForWidth
 * runs it dry and setGeometry runs it for real, so the height promised for a width matches the
 * lines later laid out. The layout owns its items until takeAt gives one away.
 */
#include "ostrel/qtui/kit/stage/flow_layout.hpp"

#include <algorithm>

namespace ostrel::qtui::stage {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), sp_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int i) const { return i >= 0 && i < items_.size() ? items_.at(i) : nullptr; }

QLayoutItem* FlowLayout::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int w) const { return _do(QRect(0, 0, w, 0), true); }

void FlowLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    _do(r, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The widest and the tallest single item set the minimum, so the layout may shrink until each
    // line holds one item.
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

int FlowLayout::_do(const QRect& r, bool test) const {
    int x = r.x();
    int y = r.y();
    int line = 0;
    for (QLayoutItem* item : items_) {
        QSize hint = item->sizeHint();
        int nx = x + hint.width() + sp_;
        // QRect::right() is x + width - 1, hence the + 1, and the trailing spacing does not count:
        // in a width of 100 with spacing 8, two items of 46 end at exactly 100 and share a line.
        // The test on line keeps an item that is too wide from wrapping off a still empty line.
        if (nx - sp_ > r.right() + 1 && line > 0) {
            x = r.x();
            y = y + line + sp_;
            nx = x + hint.width() + sp_;
            line = 0;
        }
        if (!test) item->setGeometry(QRect(QPoint(x, y), hint));
        x = nx;
        line = std::max(line, hint.height());
    }
    return y + line - r.y();
}

}  // namespace ostrel::qtui::stage
