#pragma once

// The option list inside the picker: the combo box's options as a column of section headings and
// option rows (each with its own height), filtered by the search text, with one hovered entry
// under a light pill that glides (160 ms, linear) when motion is allowed. A left release on an
// enabled option emits picked with its combo index. Keys go to the picker's key map.

#include <QIcon>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "ostrel/qtui/kit/controls/picker_paint.hpp"

class QVariantAnimation;

namespace ostrel::qtui::aurakit {

class AuraPicker;

struct Entry {
    enum class Kind { head, row };
    Kind kind = Kind::row;
    int y = 0;  // top in the list's coordinates
    int h = 0;
    QString text;          // heading: the section; row: the option's text
    QString desc;          // row: its description, empty when it has none
    QIcon icon;            // row: may be null
    int index = -1;        // row: its combo index
    bool enabled = false;  // row: enabled and selectable
};

class Rows : public QWidget {
    Q_OBJECT
public:
    explicit Rows(AuraPicker* pop);

    AuraPicker* pop() const { return pop_; }
    const std::vector<Entry>& items() const { return items_; }
    int hover() const { return hover_; }
    std::optional<double> pill_y() const { return pill_y_; }
    int pill_h() const { return pill_h_; }
    QVariantAnimation* anim() const { return anim_; }

    // Rebuilds the entries from the combo box's options matching `query` (trimmed, any case, in
    // the text or the description), fixes the height (6 px above and below the entries) and
    // hovers the current option (else the first option), without a glide.
    void build(const QString& query = QString());
    // Positions in items() of the enabled option rows.
    std::vector<int> rows() const;
    void set_hover(int k, bool animate = true);
    // Moves the hover by `d` enabled rows, clamped at both ends.
    void step(int d);
    // The entry under list coordinate `y`, or -1.
    int _at(double y) const;
    void _set_pill(const QVariant& v);

Q_SIGNALS:
    void picked(int index);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    AuraPicker* pop_;
    std::vector<Entry> items_;
    int hover_ = -1;
    std::optional<double> pill_y_;
    int pill_h_;
    QVariantAnimation* anim_;
    RowsCache cache_;
};

}  // namespace ostrel::qtui::aurakit
