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
    for (const QString& t : held_)
        tallest = std::max(tallest, fm.boundingRect(0, 0, inner, 100000, flags, t).height());
    return tallest == 0 ? 0 : tallest + extra + m.top() + m.bottom();
}

int RoomLabel::given() const { return window()->width() == window_width_ ? given_ : 0; }

int RoomLabel::heightForWidth(int w) const {
    return std::max({QLabel::heightForWidth(w), held_height(w), given()});
}

int RoomLabel::held_width() const {
    // As QLabel picks a wrapped text's preferred width: 80 average characters, then half or a
    // quarter of that while the text still fits in few lines.
    const QMargins m = contentsMargins();
    const int extra = 2 * margin() + m.left() + m.right();
    const QFontMetrics fm = fontMetrics();
    const int w = std::min(fm.averageCharWidth() * 80, maximumWidth()) - extra;
    const int flags = int(alignment()) | Qt::TextWordWrap;
    int widest = 0;
    for (const QString& t : held_) {
        QRect br = fm.boundingRect(0, 0, w, 100000, flags, t);
        if (br.height() < 4 * fm.lineSpacing() && br.width() > w / 2)
            br = fm.boundingRect(0, 0, w / 2, 100000, flags, t);
        if (br.height() < 2 * fm.lineSpacing() && br.width() > w / 4)
            br = fm.boundingRect(0, 0, w / 4, 100000, flags, t);
        widest = std::max(widest, br.width());
    }
    return widest == 0 ? 0 : widest + extra;
}

// The hint asks for the width a held text would: an empty label that keeps room for one line asks
// for that line, not for its words one under the other.
QSize RoomLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    s.setWidth(std::max(s.width(), held_width()));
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
