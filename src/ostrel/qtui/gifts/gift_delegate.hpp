#pragma once

// Paints the gift list's rows (gift_row.hpp) and turns a click on a row's ON/OFF switch into
// `toggled` with the gift's key, without selecting the row. Keeps no per-row state: every row is
// painted from its record, with the picture the front has for it at this moment. GUI thread only.
//
//   auto* d = new GiftDelegate(*icons, view);
//   view->setItemDelegate(d);
//   view->setMouseTracking(true);      // the hover look
//   view->setUniformItemSizes(true);   // every row is ROW_H tall
//   connect(d, &GiftDelegate::toggled, this, slot(this, "switch", [this](const QString& key) { ... }));

#include <QStyledItemDelegate>

#include "ostrel/qtui/gifts/gift_row.hpp"

namespace ostrel::qtui::gifts {

class Icons;

class GiftDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GiftDelegate(Icons& icons, QObject* parent = nullptr);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // 300 × ROW_H for every row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Every press, release and double-click over an assigned row's switch area is consumed; a
    // left-button click emits toggled, a double-click twice. Anything else goes to the base class.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    const GiftRowFonts& fonts() const { return fonts_; }

Q_SIGNALS:
    void toggled(const QString& key);

private:
    Icons& icons_;
    GiftRowFonts fonts_;
    bool release_ends_double_click_ = false;
};

}  // namespace ostrel::qtui::gifts
