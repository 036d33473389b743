/*
 * Draws suggestion rows for a Qt item view: paint() takes the GiftItem from the index's UserRole,
 * adds selection and hover from the style flags and a picture from the shared Icons, and leaves
 * the drawing to paint_suggest_row().
 */
#include "ostrel/qtui/gifts/suggest_delegate.hpp"

#include <QPainter>

#include "ostrel/qtui/gifts/icons.hpp"

namespace ostrel::qtui::gifts {

SuggestDelegate::SuggestDelegate(Icons& icons, QObject* parent)
    : QStyledItemDelegate(parent), icons_(icons) {}

QSize SuggestDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(200, H);
}

void SuggestDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant data = index.data(Qt::UserRole);
    // A row whose UserRole holds no GiftItem stays blank, because the base class's painting is not
    // called either.
    if (!data.canConvert<GiftItem>()) return;
    const auto item = data.value<GiftItem>();
    const GiftRowState state{option.state.testFlag(QStyle::State_Selected),
                             option.state.testFlag(QStyle::State_MouseOver)};
    const auto picture = icons_.get(item.gid.value_or(QString()), SUGGEST_PICTURE, SUGGEST_PICTURE_RADIUS);
    paint_suggest_row(*p, option.rect, item, state, picture, fonts_);
}

}  // namespace ostrel::qtui::gifts
