/*
 * Serves a flat vector of GiftItem records to Qt's views, which read it through rowCount and data;
 * set_items swaps the whole vector, so a row number from row_of holds only until the next swap.
 */
#include "ostrel/qtui/gifts/gift_model.hpp"

namespace ostrel::qtui::gifts {

GiftModel::GiftModel() : QAbstractListModel(nullptr) {}

int GiftModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant GiftModel::data(const QModelIndex& index, int role) const {
    // The sign is tested before the cast, which would turn -1 into a huge number.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= items_.size())
        return {};
    const GiftItem& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return item.name;
        case Qt::UserRole:
            return QVariant::fromValue(item);
        case Qt::AccessibleTextRole:
            return item.name + QStringLiteral(": ") +
                   (item.action.isEmpty() ? NOT_ASSIGNED.toString() : item.action);
        default:
            return {};
    }
}

void GiftModel::set_items(std::vector<GiftItem> items) {
    // The swap has to lie between the two reset calls, or views would keep indexes into the old
    // rows.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int GiftModel::row_of(const QString& key) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].key == key) return static_cast<int>(i);
    return -1;
}

}  // namespace ostrel::qtui::gifts
