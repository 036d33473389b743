#pragma once

// The frame of every modal dialog of the window. At night it is a frameless, rounded glass panel
// that fades in and rises 10 px into place over Dim, a blurred and darkened picture of the window
// behind it, and can be dragged by any part no child takes; in the light theme it is an ordinary
// framed dialog styled by the application style sheet. The look is fixed when the dialog is made.
// A dialog serves one modal run. GUI thread only.
//
//   Dialog d(window, "Update");
//   d.lay->addWidget(widgets::label("Install now?", "muted14", true));
//   d.buttons({{"Cancel", "cancel", false}, {"Install", "ok", true}});
//   d.exec();
//   if (d.answer() == "ok") ...

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace ostrel::qtui::dialogs {

// One answer button: its text, the answer key it returns and whether it is the primary (default)
// button.
struct Choice {
    QString text;
    QString key;
    bool primary = false;
};

// The backdrop over the window behind a night dialog: the window's picture shrunk by 12 and grown
// back (a cheap blur made once), under a dark veil, both as strong as k. It covers the window's
// rectangle as it was when made and lets the mouse through.
class Dim : public QWidget {
    Q_OBJECT  // for findChild and qobject_cast
public:
    explicit Dim(QWidget* win);

    double k() const { return k_; }
    void set_k(double k);
    const std::optional<QPixmap>& blur() const { return blur_; }

    // The veil's alpha at strength k: 140 × k, truncated.
    static int veil_alpha(double k);
    // The picture's size while it is small: a twelfth across and down, at least 1 px.
    static QSize small_size(QSize full);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    double k_ = 0.0;
    std::optional<QPixmap> blur_;
};

class Dialog : public QDialog {
    Q_OBJECT  // for findChild and qobject_cast
public:
    static constexpr int RISE = 10;         // px the panel rises while it fades in
    static constexpr int ENTRANCE_MS = 220;

    explicit Dialog(QWidget* parent, const QString& title, int width = 460);
    ~Dialog() override;

    // The content, top to bottom; margins 30, 28, 30, 26, spacing 14.
    QVBoxLayout* const lay;

    // The row of answer buttons, right-aligned, below what lay holds so far. A primary choice is
    // the default and auto-default button (Enter presses it); a secondary one never is.
    void buttons(const std::vector<Choice>& choices);
    // What each answer button calls: stores the key and accepts.
    void finish(const QString& key);
    // Every way of closing passes here: the backdrop goes.
    void done(int r) override;

    // The key of the button that closed the dialog; none when it closed otherwise.
    const std::optional<QString>& answer() const { return answer_; }
    bool glass() const { return glass_; }
    Dim* dim() const { return dim_; }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void step(double v, int y0);

    const bool glass_;
    std::optional<QString> answer_;
    QPointer<Dim> dim_;
    std::optional<QPoint> drag_;
};

}  // namespace ostrel::qtui::dialogs
