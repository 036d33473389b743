#pragma once

// The Home page's big cover card: the game's cover across its upper part, name and description in
// a milk band, a status badge over the art. Hover lifts it up to 4 px, zooms the cover up to 5 %,
// brightens its edge and spreads the game's tint under it. Acts like a button: a left release
// inside it or Return, Enter or Space emits its mode id; entering and leaving emit the mode id or
// "".

#include <QString>
#include <QWidget>

class QPainter;

namespace ostrel::qtui::launcher {

class Anim;

struct GameCardLook {
    QString mode, name, desc, badge;
    double h = 0.0;
    bool focused = false;
};

// Paints the card into a widget of `size`.
void paint_game_card(QPainter& p, const QSizeF& size, const GameCardLook& look);

// The badge pill's width: the upper-cased badge's advance plus 30 for "Running", else plus 20.
double badge_width(const QString& badge);

class GameCard : public QWidget {
    Q_OBJECT
public:
    GameCard(const QString& mode, const QString& name, const QString& desc, const QString& badge);

    const QString mode, name, desc;
    QString badge;

    // A new badge (the running game's engine failed: no "Running" on its card); repaints on change.
    void set_badge(const QString& b);

    double h() const { return h_; }
    Anim& hover_animation() { return *ha_; }
    GameCardLook look() const { return {mode, name, desc, badge, h_, hasFocus()}; }

Q_SIGNALS:
    void clicked(const QString& mode);
    void hovered(const QString& mode);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double h_ = 0.0;
    Anim* ha_ = nullptr;
};

}  // namespace ostrel::qtui::launcher
