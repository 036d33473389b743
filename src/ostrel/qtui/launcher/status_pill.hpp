#pragma once

// The sidebar's foot: the TikTok LIVE connection as a coloured dot and a word in a faint pill;
// 100 px wide or narrower only the dot, centred. Shows the last pair given to set().

#include <QString>
#include <QWidget>

class QPainter;

namespace ostrel::qtui::launcher {

// Paints the pill into the widget rectangle `size` (compact when its 0.5 px inset is below 100).
void paint_status_pill(QPainter& p, const QSizeF& size, const QString& text, const QString& tone);

class StatusPill : public QWidget {
public:
    StatusPill();

    // Stores the pair and repaints when either differs; an unchanged pair costs nothing.
    void set(const QString& text, const QString& tone);

    const QString& text() const { return text_; }
    const QString& tone() const { return tone_; }
    // How many repaints set() asked for.
    int repaints_asked() const { return repaints_asked_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_ = "Offline";
    QString tone_ = "muted";
    int repaints_asked_ = 0;
};

}  // namespace ostrel::qtui::launcher
