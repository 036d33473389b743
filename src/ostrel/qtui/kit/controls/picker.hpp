#pragma once

// The option picker: the frosted popover a combo box opens in place of Qt's list (see aurakit.hpp
// for how it is reached). One popover per opening, a popup window parented to the combo box's
// window and deleted by Qt once it closes; the combo box stays the one holder of the choice:
// picking sets its index and emits its activated and textActivated as Qt's list would.
//
// Above nine options a search field filters the list. Keys: Down/Tab and Up/Backtab move the
// hover, Return/Enter (Space without a search field) pick it, Escape closes, printable keys type
// into the search field. The opening fades in over 180 ms and the close fades out over 120 ms when
// motion is allowed; otherwise both are immediate.

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QScrollArea;
class QVariantAnimation;

namespace ostrel::qtui::aurakit {

class Rows;

// Where a picker goes: its window in screen coordinates, and inside it the search field (when
// there is one) and the list's scroll area.
struct Placement {
    QRect popover;
    QRect search;
    QRect area;
};

// Screen area used when the combo box has no screen.
inline const QRect FALLBACK_SCREEN{0, 0, 3840, 2160};

// The popover below the combo box (`combo` in screen coordinates), or above it when it does not
// fit, kept 8 px inside `screen` (an available geometry); at least 340 px wide and at most
// MAX_H + 8 px tall, whatever `list_h` is.
Placement place_picker(QRect combo, int list_h, bool has_search, QRect screen);

// A key text counts as printable when every code point is: no control, format, line or paragraph
// separator, no space separator but U+0020, no surrogate, private-use or unassigned code point.
bool is_printable(const QString& text);

class AuraPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_H = 420;

    // Hidden until open(). The search field exists when the combo box has more than 8 options.
    explicit AuraPicker(QComboBox* combo);

    QComboBox* combo() const { return combo_; }
    const std::optional<QPixmap>& backdrop() const { return backdrop_; }
    double k() const { return k_; }
    bool closing() const { return closing_; }
    QLineEdit* search() const { return search_; }
    QScrollArea* area() const { return area_; }
    Rows* rows() const { return rows_; }
    QVariantAnimation* anim() const { return anim_; }

    // Places, captures the backdrop, shows (fading in when motion is allowed) and focuses.
    void open();
    // Fades out and closes; at once without motion or while hidden. Only the first call counts.
    void close_animated();
    // Scrolls the list entry at `y` with height `h` into view, with 8 px to spare.
    void ensure_visible(int y, int h);
    // Picks combo index `i`; nothing once the popover is closing.
    void _pick(int i);
    void _set_k(const QVariant& v);
    void _anim_done();
    // The blurred window area under the popover, once per opening.
    void _grab_backdrop();
    // The key map (also reached from the list and through the search field's filter).
    void handle_key(QKeyEvent* e);

    // Test seam: sees every scroll request of ensure_visible as (y, vertical margin).
    static void set_scroll_probe_for_tests(std::function<void(int y, int margin)> probe);
    // Benchmark seam: open() without the backdrop capture, to time the rest apart.
    static void set_capture_enabled_for_tests(bool on);

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // Tab and Backtab belong to the key map, not to the focus chain.
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<QComboBox> combo_;
    std::optional<QPixmap> backdrop_;
    double k_ = 0.0;
    bool closing_ = false;
    QLineEdit* search_ = nullptr;
    QScrollArea* area_ = nullptr;
    Rows* rows_ = nullptr;
    QVariantAnimation* anim_ = nullptr;
};

}  // namespace ostrel::qtui::aurakit
