#pragma once

// A wrapping label whose room is a fixed number of lines, whatever text it shows: a status
// sentence of any length (a folder's path, a player's name, a server's refusal) moves nothing
// around it. A plain text that needs more lines is cut at the last one with "…" and shown whole
// in the tooltip. With no line count set it is an ordinary wrapping QLabel. GUI thread only.
//
//   auto* status = new LinesLabel;
//   status->set_lines(3);
//   status->setText(sentence);   // text() stays the whole sentence

#include <QLabel>
#include <QStringList>

namespace ostrel::qtui::widgets {

class LinesLabel : public QLabel {
public:
    explicit LinesLabel(const QString& text = {}, QWidget* parent = nullptr);

    // 0: no fixed room (QLabel's own layout).
    void set_lines(int lines);
    int lines() const { return lines_; }

    // The lines painted at width `w` (the last one cut with "…" when the text needs more), and
    // whether the text was cut.
    QStringList shown_lines(int w, bool* cut = nullptr) const;
    // Cut at the present width: the tooltip then carries the whole text.
    bool is_cut() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    int room() const;
    int inner_width(int w) const;
    // The tooltip follows the cut: the whole text when cut, else none.
    void sync_tip();

    int lines_ = 0;
    bool tip_set_ = false;
};

}  // namespace ostrel::qtui::widgets
