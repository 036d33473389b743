#pragma once

// Cards side by side where the width holds all of them at their minimum widths, one under the
// other (each the full width) where it does not: a page's row of cards fits the window at its
// minimum size instead of widening the page past its view, which has no sideways scroll. Side by
// side, the width beyond the minimums goes by the items' stretch and each takes the row's height.
// Its height follows from its width (height for width).
//
//   auto* row = new widgets::SideRow(20);
//   row->add(left_column, 3);
//   row->add(connections_card, 2);
//   page->add(row);

#include <QLayout>
#include <QList>

namespace ostrel::qtui::widgets {

class SideRow : public QLayout {
public:
    explicit SideRow(int spacing);
    // The layout deletes the items it still holds (their widgets stay with their parents).
    ~SideRow() override;

    void add(QWidget* w, int stretch);
    void add(QLayout* l, int stretch);

    // Whether a width of `w` holds the items side by side.
    bool side_by_side(int w) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int i) const override;
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;
    void setGeometry(const QRect& r) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Lays the items out in `r` unless `test`; the height used.
    int place(const QRect& r, bool test) const;

    QList<QLayoutItem*> items_;
    QList<int> stretch_;
};

}  // namespace ostrel::qtui::widgets
