#pragma once

// The card: a frame with a vertical layout `lay` of the given padding and spacing, styled by its
// object name ("Card" by default; "Subtle" is the quieter card). Cards made as "Card" or "Tile"
// paint the milk glass in the night theme; that is fixed when the card is made, so a later rename
// keeps it. In the night theme a card named "Card" also catches the spotlight (stage/spotlight.hpp)
// while the mouse is over it.

#include <QFrame>
#include <QString>
#include <memory>

#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/stage/spotlight.hpp"

class QVBoxLayout;

namespace ostrel::qtui::widgets {

class Card : public QFrame, public AmbientClient {
    Q_OBJECT  // for findChild and qobject_cast
public:
    explicit Card(int padding = 24, int spacing = 14, const QString& name = "Card", QWidget* parent = nullptr);

    QVBoxLayout* const lay;
    bool milk() const { return milk_; }
    stage::Spotlight& spotlight() { return *spot_; }

    void ambient_tick(double now) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    const bool milk_;
    std::unique_ptr<stage::Spotlight> spot_;
};

}  // namespace ostrel::qtui::widgets
