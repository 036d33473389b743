#pragma once

// Paints the Assign panel's suggestion rows (suggest_row.hpp): no input, no per-row state.
//
//   view->setItemDelegate(new SuggestDelegate(*icons, view));
//   view->setMinimumHeight(4 * SuggestDelegate::H);

#include <QStyledItemDelegate>

#include "ostrel/qtui/gifts/suggest_row.hpp"

namespace ostrel::qtui::gifts {

class Icons;

class SuggestDelegate : public QStyledItemDelegate {
public:
    static constexpr int H = SUGGEST_H;

    explicit SuggestDelegate(Icons& icons, QObject* parent = nullptr);

    // 200 × H for every row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    const SuggestFonts& fonts() const { return fonts_; }

private:
    Icons& icons_;
    SuggestFonts fonts_;
};

}  // namespace ostrel::qtui::gifts
