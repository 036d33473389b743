#pragma once

// The header's game-mode dropdown: closed, a button with the current mode's picture tile, name and
// a small triangle; a click opens a list window below it (one row per mode: tile, bold name, one
// line of description; the current row tinted and outlined), fading in over 120 ms whatever the
// reduced-motion setting. It offers the segmented control's interface: changed(int), index(),
// select(i), buttons(). GUI thread only.
//
//   auto* picker = new ModePicker(modes);
//   picker->select(running);
//   connect(picker, &ModePicker::changed, window, &MainWindow::switch_mode);

#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QString>
#include <vector>

class QPainter;
class QPropertyAnimation;

namespace ostrel::qtui::widgets {

struct ModeRecord {
    QString key;
    QString name;   // full name: the button, the row, the tooltip
    QString desc;   // the row's second line
    QString mark;   // the picture: one emoji
    QString color;  // handed to mode_tile, painted nowhere
};

// The list window: a frameless translucent popup painting its own card.
class ModeMenu : public QFrame {
public:
    explicit ModeMenu(QWidget* parent);
    double closed_at() const { return closed_at_; }
    QPropertyAnimation* _fade() const { return fade_; }
    // Transparent, shown, then faded to opaque over 120 ms.
    void open_smoothly();

protected:
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double closed_at_ = 0.0;  // monotonic seconds of the last hide; 0 = never
    QPropertyAnimation* fade_;
};

class ModeRow : public QPushButton {
public:
    ModeRow(const QString& mark, const QString& color, const QString& name, const QString& desc);
    const QString& mark() const { return mark_; }
    const QString& name() const { return name_; }
    const QString& desc() const { return desc_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString mark_, color_, name_, desc_;
};

class ModePicker : public QPushButton {
    Q_OBJECT
public:
    // `modes` holds at least one record.
    explicit ModePicker(std::vector<ModeRecord> modes);

    const std::vector<ModeRecord>& modes() const { return modes_; }
    int index() const { return index_; }
    ModeMenu* popup() const { return popup_; }
    const QList<ModeRow*>& buttons() const { return buttons_; }

    void select(int i);
    QString current_name() const;
    // Opens the list below the picker, or closes it (also within 0.25 s of its last close).
    void open_menu();
    void _pick(int i);
    void _sync();

Q_SIGNALS:
    void changed(int index);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<ModeRecord> modes_;
    int index_ = 0;
    ModeMenu* popup_;
    QList<ModeRow*> buttons_;
};

// A mode's picture: `icon` centred in a `track` tile of corner `radius`, in the emoji font at
// max(10, 0.6 of the height) px. Leaves the painter's font and pen set.
void mode_tile(QPainter& p, const QRectF& r, const QString& icon, const QString& color = QString(),
               double radius = 7);

// A small open chevron pointing down at (x, y).
void chevron(QPainter& p, double x, double y, const QColor& color);

}  // namespace ostrel::qtui::widgets
