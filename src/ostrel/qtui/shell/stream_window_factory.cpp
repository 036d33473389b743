#include "ostrel/qtui/shell/stream_window_factory.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <algorithm>
#include <cstdlib>

#include "ostrel/qtui/kit/controls/toast.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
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
    // Over a maximized window nearly every spot of a tall window touches some control: one whose
    // centre stays in sight can still be pressed, one whose centre is covered cannot.
    QPoint best = first;
    long best_cost = -1;
    for (const QPoint& p : spots) {
        // A field under it (the TikTok name, a setting) is worse than a button: there is no pressing
        // around it, and what the streamer types there is what they reach first.
        const long centres = centres_covered(at(p), keep.enabled) + centres_covered(at(p), keep.fields);
        const long cost = 1000000000L * count_hits(at(p), keep.keys) +
                          1000000L * count_hits(at(p), keep.windows) + 1000L * centres +
                          count_hits(at(p), keep.controls);
        if (cost == 0) return p;
        if (best_cost < 0 || cost < best_cost) {
            best = p;
            best_cost = cost;
        }
    }
    return best;
}

Keep shifted(const Keep& keep, int dx) {
    Keep out = keep;
    out.main.translate(dx, 0);
    for (auto* list : {&out.controls, &out.enabled, &out.fields, &out.keys})
        for (QRect& r : *list) r.translate(dx, 0);
    return out;
}

std::optional<int> make_room(const Keep& keep, const QSize& size, const QRect& area, int gap) {
    const auto clear = [&](int dx) {
        const Keep k = shifted(keep, dx);
        const QRect r(place_stream_window(k, size, area, gap), size);
        return count_hits(r, k.keys) == 0 && count_hits(r, k.windows) == 0;
    };
    if (clear(0)) return 0;
    // The main window stays on the screen: it moves at most to either edge.
    const int lo = area.left() - keep.main.left();
    const int hi = area.right() - keep.main.right();
    // Far enough that the stream window stands beside it, where the screen is wide enough; else the
    // shortest move that keeps its controls clear.
    std::vector<int> moves;
    const int right_of = area.right() + 1 - size.width() - gap - (keep.main.right() + 1);
    const int left_of = area.left() + size.width() + gap - keep.main.left();
    for (const int dx : {right_of, left_of})
        if (dx >= lo && dx <= hi) moves.push_back(dx);
    if (moves.size() == 2 && std::abs(moves[1]) < std::abs(moves[0])) std::swap(moves[0], moves[1]);
    for (int step = 16; step <= std::max(-lo, hi); step += 16)
        for (const int dx : {-step, step})
            if (dx >= lo && dx <= hi) moves.push_back(dx);
    for (const int dx : moves)
        if (dx != 0 && clear(dx)) return dx;
    return std::nullopt;
}

int centres_covered(const QRect& r, const std::vector<QRect>& controls) {
    int n = 0;
    for (const QRect& c : controls) n += r.contains(c.center());
    return n;
}

QString placed_words(const QString& title, const QRect& placed, const QRect& main, int covered, bool gave_way) {
    if (!placed.intersects(main)) {
        if (!gave_way) return {};
        return QStringLiteral("This window moved aside to make room for \"%1\" beside it. Drag either window to "
                              "move it.")
            .arg(title);
    }
    const QPoint c = placed.center();
    const auto third = [](int v, int lo, int len, const char* a, const char* b, const char* m) {
        if (v < lo + len / 3) return a;
        if (v >= lo + 2 * len / 3) return b;
        return m;
    };
    const QString v = third(c.y(), main.top(), main.height(), "top", "bottom", "middle");
    const QString h = third(c.x(), main.left(), main.width(), "left", "right", "middle");
    const QString where = v == h ? QStringLiteral("middle") : v + " " + h;
    const QString over = covered == 0 ? QStringLiteral("clear of its buttons and fields")
                                      : QStringLiteral("over some of its buttons");
    if (gave_way)
        return QStringLiteral("This window moved aside to make room for \"%1\": it opened at the %2 of this "
                              "window, %3. Drag either window to move it.")
            .arg(title, where, over);
    return QStringLiteral("\"%1\" opened at the %2 of this window, %3: the screen has no room beside it. "
                          "Drag it to move it.")
        .arg(title, where, over);
}

namespace {

// Where the part of `w` the streamer can see stands on the screen now and, on a page that scrolls,
// at either end of its scroll (clipped to the page's view).
std::vector<QRect> places_of(QWidget* w) {
    std::vector<QRect> out;
    const QRect seen = w->visibleRegion().boundingRect();
    if (!seen.isEmpty()) out.emplace_back(w->mapToGlobal(seen.topLeft()), seen.size());
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(p);
        if (!area) continue;
        QWidget* view = area->viewport();
        const QScrollBar* bar = area->verticalScrollBar();
        if (!view->isAncestorOf(w) || bar->maximum() <= bar->minimum()) continue;
        const QRect now(w->mapTo(view, QPoint(0, 0)), w->size());
        for (const int end : {bar->minimum(), bar->maximum()}) {
            if (end == bar->value()) continue;
            const QRect there = now.translated(0, bar->value() - end) & view->rect();
            if (!there.isEmpty()) out.emplace_back(view->mapToGlobal(there.topLeft()), there.size());
        }
        break;
    }
    return out;
}

}  // namespace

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
        // The wheel scrolls a page whose scroll bar lies under a stream window; a button there is lost.
        if (qobject_cast<QScrollBar*>(w)) continue;
        if (!control) continue;
        const bool field =
            qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
        for (const QRect& r : places_of(w)) {
            keep.controls.push_back(r);
            if (!w->isEnabled()) continue;
            keep.enabled.push_back(r);
            if (field) keep.fields.push_back(r);
            if (widgets::kept_in_sight(w)) keep.keys.push_back(r);
        }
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
                                 QWidget* owner, WindowServices& services, const Json& summary,
                                 const std::optional<QRect>& area) {
    StreamWindow* win = find_stream_window(overlays, kind);
    std::optional<QRect> placed_in;
    Keep keep;
    bool gave_way = false;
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
        if (!win->has_place && owner && (area || owner->screen())) {
            win->ensurePolished();
            const QSize size = win->size().expandedTo(win->minimumSizeHint());
            std::vector<QWidget*> others;
            for (const auto& [name, held] : overlays)
                if (held && held != win) others.push_back(held.data());
            placed_in = area ? *area : owner->screen()->availableGeometry();
            keep = keep_clear_of(owner, others);
            // A window standing in the middle of the screen leaves no spot clear of its TikTok field
            // and run buttons: it gives way along the screen, as little as that takes.
            QWidget* top = owner->window();
            if (!top->isMaximized() && !top->isFullScreen())
                if (const auto dx = make_room(keep, size, *placed_in); dx && *dx) {
                    top->move(top->pos() + QPoint(*dx, 0));
                    keep = shifted(keep, *dx);
                    gave_way = true;
                }
            win->move(place_stream_window(keep, size, *placed_in));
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
        const QRect at = win->frameGeometry();
        const QString words =
            placed_words(win->windowTitle(), at, keep.main, centres_covered(at, keep.enabled), gave_way);
        if (!words.isEmpty()) aurakit::toast(owner, words);
    }
    win->raise();
    return win;
}

StreamWindow* toggle_stream_window(Overlays& overlays, StreamWindowFactory& factory, const std::string& kind,
                                   QWidget* owner, WindowServices& services, const Json& summary,
                                   const std::optional<QRect>& area) {
    if (StreamWindow* open = find_stream_window(overlays, kind); open && open->isVisible()) {
        open->hide();
        return nullptr;
    }
    return open_stream_window(overlays, factory, kind, owner, services, summary, area);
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
