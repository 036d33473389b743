/*
 * Runs one popover from opening to deletion. The constructor builds the list and, for long lists,
 * the search field; open() places the window, takes the backdrop and shows it; choosing goes
 * through _pick, which updates the combo box and starts the close. A single animation serves both
 * fades, and closing_ tells its handlers which one is running. Keys from the list, the search
 * field and the popover itself meet in handle_key. The combo box is held by a QPointer because it
 * may be destroyed while the popover is open.
 */
#include "ostrel/qtui/kit/controls/picker.hpp"

#include <QComboBox>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVariantAnimation>
#include <algorithm>

#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/option_list.hpp"
#include "ostrel/qtui/kit/controls/picker_paint.hpp"

namespace ostrel::qtui::aurakit {

namespace {

const char* const SEARCH_QSS =
    "QLineEdit#PickerSearch{background:rgba(255,255,255,0.06);border:1px solid rgba(255,255,255,0.10);"
    "border-radius:14px;min-height:34px;padding:0 12px;font-size:13px;color:#F4F2FF}"
    "QLineEdit#PickerSearch:focus{border-color:rgba(201,184,255,0.7)}";

const char* const AREA_QSS =
    "QScrollArea{background:transparent}QScrollArea > QWidget > QWidget{background:transparent}";

// A static inside the function is created on first use, so it does not depend on the order in
// which global objects are initialised.
std::function<void(int, int)>& scroll_probe() {
    static std::function<void(int, int)> probe;
    return probe;
}

bool g_capture = true;

}  // namespace

// With a search field and a 600 px list, the body is cut to 420 - 52 = 368 and the window is 428
// high. For a 36 px combo box at y = 900 on a screen whose bottom is 1079, it would start at 942
// and end at 1370, past 1071, so it goes above, at 900 - 428 - 6 = 466.
Placement place_picker(QRect combo, int list_h, bool has_search, QRect scr) {
    // 52 is the search field's 10 px offset and 34 px height plus 8 px of gap.
    int top = has_search ? 52 : 8;
    int body = std::min(AuraPicker::MAX_H - top, list_h);
    int w = std::max(combo.width(), 340);
    int h = top + body + 8;
    // The left bound wins when the screen is too narrow for both.
    int x = std::max(scr.left() + 8, std::min(combo.x(), scr.right() - w - 8));
    int below = combo.y() + combo.height() + 6;
    int y = below + h <= scr.bottom() - 8 ? below : std::max(scr.top() + 8, combo.y() - h - 6);
    Placement p;
    p.popover = QRect(x, y, w, h);
    if (has_search) p.search = QRect(10, 10, w - 20, 34);
    p.area = QRect(0, top, w, body + 4);
    return p;
}

// Empty text, as modifier keys give, is refused. So are the control characters that Ctrl
// combinations produce, which keeps shortcuts from typing into the search field.
bool is_printable(const QString& text) {
    if (text.isEmpty()) return false;
    // By code points: a character outside the basic plane arrives as two surrogates.
    for (char32_t cp : text.toUcs4()) {
        switch (QChar::category(cp)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Other_Surrogate:
            case QChar::Other_PrivateUse:
            case QChar::Other_NotAssigned:
                return false;
            case QChar::Separator_Space:
                if (cp != U' ') return false;
                break;
            default:
                break;
        }
    }
    return true;
}

AuraPicker::AuraPicker(QComboBox* combo)
    : QWidget(combo->window(), Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      combo_(combo) {
    // Lets the corners outside the rounded glass stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt deletes the popover after it closes, so a plain pointer to it must not be kept beyond
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    if (combo->count() > 8) {
        search_ = new QLineEdit(this);
        search_->setPlaceholderText(QStringLiteral("Search"));
        search_->setObjectName(QStringLiteral("PickerSearch"));
        search_->setStyleSheet(QString::fromLatin1(SEARCH_QSS));
        search_->installEventFilter(this);
    }
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    // The list has a fixed height but no fixed width; this makes it follow the width of the scroll
    // area.
    area_->setWidgetResizable(true);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setStyleSheet(QString::fromLatin1(AREA_QSS));
    rows_ = new Rows(this);
    connect(rows_, &Rows::picked, this, &AuraPicker::_pick);
    area_->setWidget(rows_);
    if (search_)
        connect(search_, &QLineEdit::textChanged, rows_, [this](const QString& q) { rows_->build(q); });
    // Building hovers an entry, and that calls ensure_visible, so area_ has to exist by now.
    rows_->build();
    anim_ = new QVariantAnimation(this);
    connect(anim_, &QVariantAnimation::valueChanged, this, &AuraPicker::_set_k);
    connect(anim_, &QVariantAnimation::finished, this, &AuraPicker::_anim_done);
}

void AuraPicker::open() {
    QComboBox* c = combo_;
    if (!c) return;
    QScreen* screen = c->screen();
    Placement p = place_picker(QRect(c->mapToGlobal(QPoint(0, 0)), c->size()), rows_->minimumHeight(),
                               search_ != nullptr, screen ? screen->availableGeometry() : FALLBACK_SCREEN);
    // The geometry has to be set before the backdrop is taken, since _grab_backdrop reads it to
    // know which part of the window to capture.
    setGeometry(p.popover);
    if (search_) search_->setGeometry(p.search);
    area_->setGeometry(p.area);
    if (g_capture) _grab_backdrop();
    if (_motion()) {
        k_ = 0.0;
        // Set before show(), so the window does not flash up at full opacity before the first
        // animation step.
        setWindowOpacity(0.0);
        anim_->setDuration(180);
        anim_->setEasingCurve(QEasingCurve::OutCubic);
        anim_->setStartValue(0.0);
        anim_->setEndValue(1.0);
        show();
        anim_->start();
    } else {
        k_ = 1.0;
        show();
    }
    if (search_) {
        search_->setFocus();
    } else {
        rows_->setFocus();
    }
}

// One value drives both the window's opacity and, through the repaint, the scale of the glass.
void AuraPicker::_set_k(const QVariant& v) {
    k_ = v.toDouble();
    setWindowOpacity(k_);
    update();
}

// Also called at the end of the opening fade, where closing_ is still false and nothing must
// happen.
void AuraPicker::_anim_done() {
    if (closing_) QWidget::close();
}

void AuraPicker::close_animated() {
    if (closing_) return;
    closing_ = true;
    if (!_motion() || !isVisible()) {
        QWidget::close();
        return;
    }
    // Taken first: setting the curve makes the animation report a value, which moves k.
    double from = k_;
    anim_->stop();
    anim_->setDuration(120);
    anim_->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the opacity reached so far: a popover closed while it is at 0.6 fades from 0.6
    // to 0 instead of first jumping to 1.
    anim_->setStartValue(from);
    anim_->setEndValue(0.0);
    anim_->start();
}

// Expressed as a centre and a margin for QScrollArea::ensureVisible. An entry at y = 36 with h =
// 40 gives centre 56 and margin 28, which covers 28 to 84: the entry with 8 px on either side.
void AuraPicker::ensure_visible(int y, int h) {
    double half = h / 2.0;
    int centre = int(y + half);
    int margin = int(half + 8);
    if (auto& probe = scroll_probe()) probe(centre, margin);
    area_->ensureVisible(0, centre, 0, margin);
}

void AuraPicker::set_scroll_probe_for_tests(std::function<void(int, int)> probe) {
    scroll_probe() = std::move(probe);
}

void AuraPicker::set_capture_enabled_for_tests(bool on) { g_capture = on; }

void AuraPicker::_pick(int i) {
    // A double click lands its second press on the fading popover: one choice, one set of signals.
    if (closing_) return;
    // Code connected to these signals may delete the combo box, so the pointer is tested again
    // before each use.
    QPointer<QComboBox> c = combo_;
    if (c && i != c->currentIndex()) c->setCurrentIndex(i);
    // Sent even when the current option is chosen again, where the index does not change.
    if (c) Q_EMIT c->activated(i);
    if (c) Q_EMIT c->textActivated(c->itemText(i));
    close_animated();
    if (c) c->setFocus();
}

void AuraPicker::handle_key(QKeyEvent* e) {
    int key = e->key();
    if (key == Qt::Key_Down || key == Qt::Key_Tab) {
        rows_->step(1);
    } else if (key == Qt::Key_Up || key == Qt::Key_Backtab) {
        rows_->step(-1);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Space && !search_)) {
        // The hover is a position among the entries; _pick needs the combo index stored in the
        // entry.
        int h = rows_->hover();
        const auto& items = rows_->items();
        if (h >= 0 && h < int(items.size()) && items[size_t(h)].kind == Entry::Kind::row) {
            _pick(items[size_t(h)].index);
        }
    } else if (key == Qt::Key_Escape) {
        close_animated();
    } else if (search_ && is_printable(e->text())) {
        search_->setFocus();
        search_->setText(search_->text() + e->text());
    } else {
        QWidget::keyPressEvent(e);
    }
}

void AuraPicker::keyPressEvent(QKeyEvent* e) { handle_key(e); }

// Because this reports that the focus did not move, Qt passes Tab on to keyPressEvent, where the
// key map treats it as a step.
bool AuraPicker::focusNextPrevChild(bool) { return false; }

bool AuraPicker::eventFilter(QObject* obj, QEvent* e) {
    // Only the keys that steer the list are taken from the search field; letters, Left, Right and
    // Space keep their editing meaning there.
    if (obj == search_ && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        switch (key->key()) {
            case Qt::Key_Down:
            case Qt::Key_Up:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                handle_key(key);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(obj, e);
}

void AuraPicker::_grab_backdrop() {
    try {
        if (!combo_) return;
        QWidget* win = combo_->window();
        QPoint at = win->mapFromGlobal(geometry().topLeft());
        // grab() renders the window's own widgets rather than copying the screen, so other windows
        // do not appear in it.
        QPixmap shot = win->grab(QRect(at, size()));
        if (shot.isNull()) return;
        backdrop_ = frost(shot, size());
    } catch (...) {
        // The backdrop is decoration: after a failure the popover opens without one and
        // paint_glass leaves that layer out.
        backdrop_.reset();
    }
}

void AuraPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_glass(p, size(), k_, backdrop_ ? &*backdrop_ : nullptr);
}

}  // namespace ostrel::qtui::aurakit

#include "moc_picker.cpp"
