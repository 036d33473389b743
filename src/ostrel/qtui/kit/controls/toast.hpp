#pragma once

// The toast: a small glass pill at the bottom centre of a window that rises 14 px while it fades
// in (200 ms fade, 260 ms rise), holds 1.5 s, fades out over 320 ms and deletes itself. Mouse
// input passes through it. One toast at a time in the whole application: a new one removes the
// last at once. It animates whatever the reduced-motion setting says and reads no theme token.
//
//   aurakit::toast(status_pill);            // "Saved" on the pill's window

#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPainter;
class QParallelAnimationGroup;
class QPauseAnimation;
class QPropertyAnimation;
class QSequentialAnimationGroup;

namespace ostrel::qtui::aurakit {

class Toast : public QWidget {
    Q_OBJECT
public:
    // Sizes, places, shows and raises the toast on `window` and starts its sequence.
    Toast(QWidget* window, const QString& text);

    // The newest toast of the application; reads null once that toast is gone.
    static QPointer<Toast>& _live();

    const QString& text() const { return text_; }
    QGraphicsOpacityEffect* fx() const { return fx_; }
    int y1() const { return y1_; }
    QPropertyAnimation* fade_in() const { return fade_in_; }
    QPropertyAnimation* rise() const { return rise_; }
    QParallelAnimationGroup* enter() const { return enter_; }
    QPropertyAnimation* fade_out() const { return fade_out_; }
    QSequentialAnimationGroup* seq() const { return seq_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    QGraphicsOpacityEffect* fx_;
    int y1_;
    QPropertyAnimation* fade_in_;
    QPropertyAnimation* rise_;
    QParallelAnimationGroup* enter_;
    QPauseAnimation* pause_;
    QPropertyAnimation* fade_out_;
    QSequentialAnimationGroup* seq_;
};

// Shows `text` on the anchor's window, replacing the toast still showing. Nothing without an
// anchor or when its window is not visible.
void toast(QWidget* anchor, const QString& text = QStringLiteral("Saved"));

// The pill of a toast of `size` showing `text` in `font` (13 px DemiBold on a toast).
void paint_toast(QPainter& p, QSize size, const QString& text, const QFont& font);

}  // namespace ostrel::qtui::aurakit
