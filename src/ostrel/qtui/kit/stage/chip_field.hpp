#pragma once

// The chip field: a short list of block names as removable chips followed by a small add box.
// A click on a chip removes its name; names typed into the box (comma-separated) are added on
// Enter, skipping names already there in any letter case. To its page it is a one-line text
// edit: text() and setText() take the comma-separated text a plain line edit would hold, and
// edited fires after a change made through the field (never on setText). GUI thread only.
//
//   auto* field = new ChipField({"honey_block", "tnt"});
//   connect(field, &ChipField::edited, page, [bar] { bar->set_dirty(true); });

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace ostrel::qtui::stage {

class FlowLayout;

// One block name as a pill: swatch, display name, remove mark. A left release inside removes.
class Chip : public QWidget {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const QString& shown() const { return shown_; }
    bool hover() const { return hover_; }

    // Underscores as spaces, trimmed, lower case, each letter after a non-letter (or first) in
    // title case: "honey_block" -> "Honey Block", "tnt" -> "Tnt".
    static QString display_form(const QString& text);

Q_SIGNALS:
    void removed(const QString& text);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    QString shown_;
    bool hover_ = false;
};

// A chip's picture: pill (glass at night, the theme's subtle fill by day), swatch of `text`'s
// colour, `shown`, and the remove mark (rose while hovered). Reads the theme's tokens.
void paint_chip(QPainter& p, QSize size, const QString& text, const QString& shown, const QFont& font,
                bool hover, bool night);

class ChipField : public QWidget {
    Q_OBJECT
public:
    explicit ChipField(const QStringList& names = {},
                       const QString& placeholder = QStringLiteral("Add a block, then press Enter"),
                       QWidget* parent = nullptr);

    FlowLayout* flow() const { return flow_; }
    const QStringList& names() const { return names_; }
    QLineEdit* add_edit() const { return add_edit_; }

    // The names, then the text still typed in the box (whole), joined by ", ".
    QString text() const;
    // Names from comma-separated text (trimmed, empty pieces dropped, duplicates kept); no signal.
    void setText(const QString& t);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

    void _rebuild();
    void _add_typed();
    void _remove(const QString& name);

Q_SIGNALS:
    void edited();

private:
    FlowLayout* flow_;
    QStringList names_;
    QLineEdit* add_edit_;
};

}  // namespace ostrel::qtui::stage
