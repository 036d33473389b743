#pragma once

// The sidebar's top row: the logo tile and the two-line wordmark; below 100 px wide the tile
// alone, centred. A flat button whose click the sidebar turns into the Home pick.

#include <QPushButton>

class QPainter;

namespace ostrel::qtui::launcher {

void paint_brand_row(QPainter& p, double width);

class BrandRow : public QPushButton {
public:
    BrandRow();

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace ostrel::qtui::launcher
