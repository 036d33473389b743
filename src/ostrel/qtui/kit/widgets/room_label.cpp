#include "ostrel/qtui/kit/widgets/room_label.hpp"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

namespace ostrel::qtui::widgets {

RoomLabel::RoomLabel(const QString& role, QWidget* parent) : QLabel(parent) {
    if (!role.isEmpty()) setProperty("role", role);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void RoomLabel::show_text(const QString& text) {
    hold(text);
    if (this->text() != text) setText(text);
}

void RoomLabel::foresee(const QStringList& texts) {
    for (const QString& t : texts) hold(t);
    updateGeometry();
}

void RoomLabel::hold(const QString& text) {
    if (text.isEmpty() || held_.contains(text)) return;
    held_.append(text);
    if (held_.size() > HELD_MAX)
        held_.erase(std::min_element(held_.begin(), held_.end(),
                                     [](const QString& a, const QString& b) { return a.size() < b.size(); }));
}

int RoomLabel::held_height(int w) const {
    // As QLabel lays out plain wrapped text: the font's box within the width its margins leave.
    const QMargins m = contentsMargins();
    const int extra = 2 * margin();
    const int inner = std::max(1, w - extra - m.left() - m.right());
    const QFontMetrics fm = fontMetrics();
    const int flags = int(alignment()) | Qt::TextWordWrap;
    int tallest = 0;
    for (const QString& t : held_) tallest = std::max(tallest, fm.boundingRect(0, 0, inner, 100000, flags, t).height());
    return tallest == 0 ? 0 : tallest + extra + m.top() + m.bottom();
}

int RoomLabel::given() const { return window()->width() == window_width_ ? given_ : 0; }

int RoomLabel::heightForWidth(int w) const {
    return std::max({QLabel::heightForWidth(w), held_height(w), given()});
}

QSize RoomLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    s.setHeight(std::max(s.height(), heightForWidth(s.width())));
    return s;
}

void RoomLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // A window of another width lays everything out anew: the room starts from the texts again.
    if (window()->width() != window_width_) {
        window_width_ = window()->width();
        given_ = 0;
    }
    given_ = std::max(given_, e->size().height());
}

}  // namespace ostrel::qtui::widgets
