#pragma once

// The card: a frame with a vertical layout `lay` of the given padding and spacing, styled by its
// object name ("Card" by default; "Subtle" is the quieter card). Cards made as "Card" or "Tile"
// paint the milk glass in the night theme; that is fixed when the card is made, so a later rename
// keeps it.

#include <QFrame>
#include <QString>

class QVBoxLayout;

namespace ostrel::qtui::widgets {

class Card : public QFrame {
    Q_OBJECT  // for findChild and qobject_cast
public:
    explicit Card(int padding = 24, int spacing = 14, const QString& name = "Card", QWidget* parent = nullptr);

    QVBoxLayout* const lay;
    bool milk() const { return milk_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const bool milk_;
};

}  // namespace ostrel::qtui::widgets
