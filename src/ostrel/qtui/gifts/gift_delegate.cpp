/*
 * Draws each gift row from the GiftItem the model returns under Qt::UserRole, and handles mouse
 * events on the row's switch. Both paths fetch the record afresh from the index, so no copy is
 * held here that could go stale once the model is refilled. A toggle is only announced by signal,
 * with the record's key; neither record nor model is changed here.
 */
#include "ostrel/qtui/gifts/gift_delegate.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <utility>

#include "ostrel/qtui/gifts/icons.hpp"

namespace ostrel::qtui::gifts {

GiftDelegate::GiftDelegate(Icons& icons, QObject* parent) : QStyledItemDelegate(parent), icons_(icons) {}

void GiftDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant data = index.data(Qt::UserRole);
    // An index that carries no GiftItem paints nothing, not even the base class's background.
    if (!data.canConvert<GiftItem>()) return;
    const auto item = data.value<GiftItem>();
    const GiftRowState state{option.state.testFlag(QStyle::State_Selected),
                             option.state.testFlag(QStyle::State_MouseOver)};
    // A gift without a catalogue id asks with an empty string; when no picture comes back, a
    // fallback of the same size and radius takes its place.
    auto picture = icons_.get(item.gid.value_or(QString()), ROW_PICTURE, ROW_PICTURE_RADIUS);
    if (!picture) picture = gift_fallback(ROW_PICTURE, ROW_PICTURE_RADIUS);
    paint_gift_row(*p, option.rect, item, state, picture, fonts_, theme_ink());
}

QSize GiftDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(300, ROW_H);
}

bool GiftDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
        const QVariant data = index.data(Qt::UserRole);
        if (data.canConvert<GiftItem>()) {
            const auto item = data.value<GiftItem>();
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF pos = mouse->position();
            // Rounds to whole pixels, halves to the even one in the default rounding mode: 10.5
            // becomes 10, 11.5 becomes 12.
            const QPoint at(static_cast<int>(std::nearbyint(pos.x())),
                            static_cast<int>(std::nearbyint(pos.y())));
            if (item.assigned() && switch_hit_rect(option.rect).contains(at)) {
                const bool left = mouse->button() == Qt::LeftButton;
                if (type == QEvent::MouseButtonPress) {
                    // A new press starts a new click: a mark left by a double-click whose release
                    // never came must not swallow this click's release.
                    release_ends_double_click_ = false;
                } else if (type == QEvent::MouseButtonDblClick && left) {
                    // Qt's item views keep the release that ends a double-click from the delegate,
                    // so the double-click itself is the second click; should that release arrive
                    // after all, it is not counted again.
                    release_ends_double_click_ = true;
                    Q_EMIT toggled(item.key);
                } else if (type == QEvent::MouseButtonRelease && left) {
                    if (!std::exchange(release_ends_double_click_, false)) Q_EMIT toggled(item.key);
                }
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace ostrel::qtui::gifts

#include "moc_gift_delegate.cpp"
