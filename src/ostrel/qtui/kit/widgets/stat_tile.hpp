#pragma once

// A glass tile (a card named "Tile") with a small title, one large value and a note under it.
// Until its first value the tile shows a loading placeholder: a faint bar with a light band that
// sweeps across it, placed from the clock at paint time and repainted by the ambient clock at most
// 20 times a second. Later whole numbers roll to their new value. Pages call set() on every
// snapshot; unchanged texts cost nothing. GUI thread only.
//
//   auto* tile = new StatTile("Gifts today");
//   tile->set("1,234", "+12 in the last hour", "ok");

#include <QRect>
#include <QString>
#include <memory>

#include "ostrel/qtui/kit/widgets/card.hpp"

class QLabel;
class QPainter;

namespace ostrel::qtui {
class NumberRoll;
}

namespace ostrel::qtui::widgets {

class StatTile : public Card {
    Q_OBJECT
public:
    explicit StatTile(const QString& title, QWidget* parent = nullptr);
    ~StatTile() override;

    QLabel* const title;
    QLabel* const value;
    QLabel* const note;
    bool loading() const { return loading_; }
    double _shim_t() const { return shim_t_; }
    NumberRoll& _roll() { return *roll_; }

    void set(const QString& value_text, const QString& note_text,
             const QString& tone = QStringLiteral("muted"));
    void ambient_tick(double now) override;

    // The placeholder bar for a value label at `g` (tile coordinates).
    static QRectF placeholder_rect(const QRect& g);
    // The band's centre at clock time `t` over the bar `r`.
    static double band_centre(const QRectF& r, double t);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::unique_ptr<NumberRoll> roll_;
    bool loading_ = true;
    double shim_t_ = 0.0;  // 0.0: never repainted for the placeholder
};

// The placeholder: the bar, then the band centred at band_centre(r, t).
void paint_placeholder(QPainter& p, const QRectF& r, double t);

}  // namespace ostrel::qtui::widgets
