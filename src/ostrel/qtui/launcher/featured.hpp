#pragma once

// The Home page's large card for the game loaded now: its cover on the left melting into the card,
// "LOADED NOW", the name, what it is, a status line, and Play and Gifts. Shows and signals only.

#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;
class QPushButton;

namespace ostrel::qtui::launcher {

struct FeaturedLook {
    QString mode, name, desc, meta;
};

// Paints the card into a widget of `size`.
void paint_featured(QPainter& p, const QSizeF& size, const FeaturedLook& look);

// The status line's box in a card of `size`.
QRectF featured_meta_box(const QSizeF& size);

// The Play button's glow colour for a mode: its first GAME_LIGHT colour, else "#C8B4FF".
QColor play_glow(const QString& mode);

class Featured : public QWidget {
    Q_OBJECT
public:
    Featured(const QString& mode, const QString& name, const QString& desc, const QString& meta);

    QString mode, name, desc, meta;
    QPushButton* play_btn = nullptr;
    QPushButton* gifts_btn = nullptr;

    // A new status line repaints only its box; the same one nothing.
    void set_meta(const QString& m);
    int repaints_asked() const { return repaints_asked_; }

Q_SIGNALS:
    void play();
    void gifts();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int repaints_asked_ = 0;
};

}  // namespace ostrel::qtui::launcher
