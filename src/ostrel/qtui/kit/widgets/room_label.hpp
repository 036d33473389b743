#pragma once

// A wrapping plain-text label that never gives back room while the window keeps its width: it is
// at least as tall as it has been since the window last changed width, and as tall as the tallest
// of the texts it has shown through show_text or was told it may show, each laid out at the
// label's present width. A shorter text then moves nothing below it up (nor does a row whose
// shares of width shift with its neighbours' texts), and a foreseen longer one moves nothing down;
// the text sits at the top of its room. A text never seen before that needs more lines still grows
// the label, once. GUI thread only.
//
//   auto* line = new RoomLabel("muted");
//   line->foresee({"Starting the game…", "The game was not found. Install it first."});
//   line->show_text(answer);

#include <QLabel>
#include <QStringList>

namespace ostrel::qtui::widgets {

class RoomLabel : public QLabel {
public:
    // How many texts are held; past it the one with the fewest characters goes.
    static constexpr int HELD_MAX = 8;

    // `role` as widgets::label gives it (none when empty).
    explicit RoomLabel(const QString& role = {}, QWidget* parent = nullptr);

    // Shows `text` (only on a change) and keeps its room from now on.
    void show_text(const QString& text);
    // Keeps room for texts the label may show later.
    void foresee(const QStringList& texts);

    // The tallest held text's height at `w` (0 when none is held).
    int held_height(int w) const;
    // The widest preferred width of the held texts, as QLabel prefers one (0 when none is held).
    int held_width() const;

    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void hold(const QString& text);
    // The tallest height the label was given at the window's present width, else 0.
    int given() const;

    QStringList held_;
    int window_width_ = -1;
    int given_ = 0;
};

}  // namespace ostrel::qtui::widgets
