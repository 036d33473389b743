#pragma once

// Lays widgets left to right at their size hints and wraps to a new line when the next would pass
// the right edge; one spacing between neighbours and between lines, no margins. Its height
// follows from its width (height for width).

#include <QLayout>
#include <QList>

namespace ostrel::qtui::stage {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    // The layout deletes the items it still holds (their widgets stay with their parents).
    ~FlowLayout() override;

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

    // The wrap pass over `r`: places the items unless `test`; the height used from r's top.
    int _do(const QRect& r, bool test) const;

private:
    QList<QLayoutItem*> items_;
    int sp_;
};

}  // namespace ostrel::qtui::stage
