#include "ostrel/qtui/shell/stream_window_factory.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTabBar>
#include <algorithm>
#include <optional>

namespace ostrel::qtui::shell {

StreamWindow::StreamWindow(QWidget* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags) {
    if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });
}

void StreamWindow::keyPressEvent(QKeyEvent* e) {
    // A frameless window has no close button: Escape closes it, as its opening control does.
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(e);
}

QPoint beside(const QRect& main, const QSize& size, const QRect& area, int gap) {
    const int y = std::max(area.top(), std::min(main.top(), area.bottom() + 1 - size.height()));
    const int right = main.right() + 1 + gap;
    if (right + size.width() <= area.right() + 1) return {right, y};
    const int left = main.left() - gap - size.width();
    if (left >= area.left()) return {left, y};
    return {std::max(area.left(), area.right() + 1 - size.width()), area.top()};
}

namespace {

int count_hits(const QRect& r, const std::vector<QRect>& rects) {
    int n = 0;
    for (const QRect& x : rects) n += r.intersects(x);
    return n;
}

}  // namespace

QPoint place_stream_window(const Keep& keep, const QSize& size, const QRect& area, int gap) {
    const auto at = [&](const QPoint& p) { return QRect(p, size); };
    const QPoint first = beside(keep.main, size, area, gap);
    if (!at(first).intersects(keep.main) && count_hits(at(first), keep.windows) == 0) return first;

    // Every spot of the area, from its top right corner down, then leftwards; the last column and
    // row reach the area's edges.
    std::vector<QPoint> spots;
    const int x_hi = std::max(area.left(), area.right() + 1 - size.width());
    const int y_hi = std::max(area.top(), area.bottom() + 1 - size.height());
    for (int x = x_hi;; x = std::max(area.left(), x - 8)) {
        for (int y = area.top();; y = std::min(y_hi, y + 8)) {
            spots.emplace_back(x, y);
            if (y == y_hi) break;
        }
        if (x == area.left()) break;
    }
    for (const QPoint& p : spots)
        if (!at(p).intersects(keep.main) && count_hits(at(p), keep.windows) == 0) return p;
    QPoint best = first;
    long best_cost = -1;
    for (const QPoint& p : spots) {
        const long cost = 100000L * count_hits(at(p), keep.windows) + count_hits(at(p), keep.controls);
        if (cost == 0) return p;
        if (best_cost < 0 || cost < best_cost) {
            best = p;
            best_cost = cost;
        }
    }
    return best;
}

Keep keep_clear_of(QWidget* main, const std::vector<QWidget*>& others) {
    Keep keep;
    QWidget* top = main->window();
    keep.main = top->frameGeometry();
    const QRect inner = top->geometry();
    if (inner.top() > keep.main.top())
        keep.controls.emplace_back(keep.main.left(), keep.main.top(), keep.main.width(), inner.top() - keep.main.top());
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                             qobject_cast<QTabBar*>(w) || w->cursor().shape() == Qt::PointingHandCursor;
        if (control) keep.controls.emplace_back(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    for (QWidget* w : others)
        if (w && w->isVisible()) keep.windows.push_back(w->frameGeometry());
    return keep;
}

namespace {

class NoStreamWindows : public StreamWindowFactory {
public:
    StreamWindow* make(const std::string&, QWidget*, WindowServices&) override { return nullptr; }
};

}  // namespace

std::shared_ptr<StreamWindowFactory> no_stream_windows() { return std::make_shared<NoStreamWindows>(); }

StreamWindow* find_stream_window(const Overlays& overlays, const std::string& kind) {
    for (const auto& [name, win] : overlays)
        if (name == kind && win) return win.data();
    return nullptr;
}

StreamWindow* open_stream_window(Overlays& overlays, StreamWindowFactory& factory, const std::string& kind,
                                 QWidget* owner, WindowServices& services, const Json& summary) {
    StreamWindow* win = find_stream_window(overlays, kind);
    std::optional<QRect> placed_in;
    if (!win) {
        win = factory.make(kind, owner, services);
        if (!win) return nullptr;
        // A deleted window's entry gives way to its successor: one entry per kind.
        bool replaced = false;
        for (auto& [name, held] : overlays)
            if (name == kind) {
                held = win;
                replaced = true;
                break;
            }
        if (!replaced) overlays.emplace_back(kind, win);
        // Left to the window manager, a new window lands over the main window's controls.
        // It covers none of the main window's controls and no other stream window where the
        // screen has room for that.
        if (!win->has_place && owner && owner->screen()) {
            win->ensurePolished();
            const QSize size = win->size().expandedTo(win->minimumSizeHint());
            std::vector<QWidget*> others;
            for (const auto& [name, held] : overlays)
                if (held && held != win) others.push_back(held.data());
            placed_in = owner->screen()->availableGeometry();
            win->move(place_stream_window(keep_clear_of(owner, others), size, *placed_in));
        }
    }
    win->update_state(summary);
    win->show();
    if (placed_in) {
        // The frame is known once shown: keep it on the screen too.
        const QRect f = win->frameGeometry();
        const int dx = std::max(0, placed_in->left() - f.left()) + std::min(0, placed_in->right() - f.right());
        const int dy = std::max(0, placed_in->top() - f.top()) + std::min(0, placed_in->bottom() - f.bottom());
        if (dx || dy) win->move(win->pos() + QPoint(dx, dy));
    }
    win->raise();
    return win;
}

StreamWindow* toggle_stream_window(Overlays& overlays, StreamWindowFactory& factory, const std::string& kind,
                                   QWidget* owner, WindowServices& services, const Json& summary) {
    if (StreamWindow* open = find_stream_window(overlays, kind); open && open->isVisible()) {
        open->hide();
        return nullptr;
    }
    return open_stream_window(overlays, factory, kind, owner, services, summary);
}

void restyle_stream_windows(const Overlays& overlays) {
    for (const auto& [name, win] : overlays)
        if (auto* r = dynamic_cast<Restylable*>(win.data())) r->restyle();
}

void repaint_stream_windows(const Overlays& overlays) {
    for (const auto& [name, win] : overlays)
        if (win) win->update();
}

}  // namespace ostrel::qtui::shell
