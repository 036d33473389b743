#include "ostrel/qtui/shell/stream_window_factory.hpp"

#include <QScreen>
#include <algorithm>

namespace ostrel::qtui::shell {

StreamWindow::StreamWindow(QWidget* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags) {
    if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });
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
        if (!win->has_place && owner && owner->screen()) {
            win->ensurePolished();
            const QSize size = win->size().expandedTo(win->minimumSizeHint());
            win->move(beside(owner->window()->frameGeometry(), size, owner->screen()->availableGeometry()));
        }
    }
    win->update_state(summary);
    win->show();
    win->raise();
    return win;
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
