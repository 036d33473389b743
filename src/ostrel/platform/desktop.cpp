/*
 * Chooses the desktop implementation at build time and implements the scripted one for tests.
 * Without X11 support, system_desktop gives an object that reports itself unavailable. The
 * FakeDesktop reads defined here go through touch first, so counting and scripted failure work
 * alike for them, and then answer from its public fields.
 */
#include "ostrel/platform/desktop.hpp"

#include <stdexcept>

namespace ostrel::platform {

namespace {

// Exists so that callers get an object rather than null; its neutral answers only fill the
// interface, since available() is false.
class NoDesktop final : public Desktop {
public:
    bool available() const override { return false; }
    std::uint32_t own_pid() const override { return 0; }
    WindowId foreground() const override { return 0; }
    std::uint32_t window_pid(WindowId) const override { return 0; }
    std::optional<std::string> program_path(std::uint32_t) const override { return std::nullopt; }
    std::string title(WindowId) const override { return {}; }
    std::vector<WindowId> top_windows() const override { return {}; }
    bool visible(WindowId) const override { return false; }
    Rect cursor_clip() const override { return {}; }
    Rect window_rect(WindowId) const override { return {}; }
    Rect virtual_screen() const override { return {}; }
    bool esc_down() const override { return false; }
};

}  // namespace

std::shared_ptr<Desktop> system_desktop() {
#ifdef OSTREL_HAVE_X11_DESKTOP
    return x11_desktop();
#else
    return std::make_shared<NoDesktop>();
#endif
}

bool desktop_reads_exist() {
    // The first call decides for the rest of the process; the desktop opened for the check is
    // released right after it.
    static const bool exist = system_desktop()->available();
    return exist;
}

void FakeDesktop::touch() const {
    // Counted before the throw, so failed reads show in `reads` too, whereas path_reads and
    // enumerations rise only after touch has returned.
    ++reads;
    if (fail) throw std::runtime_error("desktop read failed");
}

WindowId FakeDesktop::foreground() const {
    touch();
    return front;
}

std::uint32_t FakeDesktop::window_pid(WindowId w) const {
    touch();
    // find rather than operator[], so asking about an unknown window gives 0 and adds no entry to
    // the scripted map.
    auto it = windows.find(w);
    return it == windows.end() ? 0 : it->second.pid;
}

std::optional<std::string> FakeDesktop::program_path(std::uint32_t pid) const {
    touch();
    ++path_reads;
    auto it = programs.find(pid);
    if (it == programs.end()) return std::nullopt;
    return it->second;
}

std::string FakeDesktop::title(WindowId w) const {
    touch();
    auto it = windows.find(w);
    return it == windows.end() ? std::string() : it->second.title;
}

std::vector<WindowId> FakeDesktop::top_windows() const {
    touch();
    ++enumerations;
    std::vector<WindowId> out;
    for (const auto& [id, w] : windows) out.push_back(id);
    return out;
}

bool FakeDesktop::visible(WindowId w) const {
    touch();
    auto it = windows.find(w);
    return it != windows.end() && it->second.visible;
}

Rect FakeDesktop::cursor_clip() const {
    touch();
    return clip;
}

Rect FakeDesktop::window_rect(WindowId w) const {
    touch();
    auto it = windows.find(w);
    return it == windows.end() ? Rect{} : it->second.rect;
}

Rect FakeDesktop::virtual_screen() const {
    touch();
    return screen;
}

bool FakeDesktop::esc_down() const {
    touch();
    return esc;
}

}  // namespace ostrel::platform
