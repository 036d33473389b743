#include "ostrel/blocks/menuwatch.hpp"

#include "ostrel/util/async.hpp"

namespace ostrel::blocks {

bool MenuState::update(double now, bool mc_window, bool mc_foreground, bool captured, bool esc_down) {
    if (esc_down) last_esc = now;
    if (!mc_window) {
        in_game = false;
        menu = false;
        reason.clear();
        return false;
    }
    if (mc_foreground && captured) {
        in_game = true;
        menu = false;
        reason.clear();
        return false;
    }
    if (in_game) {
        // The game was played at the last poll and has now released the mouse or lost the front.
        if (mc_foreground && now - last_esc <= ESC_WINDOW) {
            menu = true;
            reason = "ESC";
        } else if (!mc_foreground && focus_loss) {
            menu = true;
            reason = "Minecraft lost the focus";
        }
        in_game = false;
    }
    return menu;
}

Probe::Probe(Clock& clock, std::shared_ptr<platform::Desktop> desktop)
    : ok(desktop && desktop->available()), clock_(clock), desktop_(std::move(desktop)) {
    if (ok) own_pid_ = desktop_->own_pid();
}

std::string Probe::exe(platform::WindowId w) {
    const std::uint32_t pid = desktop_->window_pid(w);
    if (pid == own_pid_) return {};
    if (auto it = pid_name_.find(pid); it != pid_name_.end()) return it->second;
    std::string name;
    if (auto path = desktop_->program_path(pid)) {
        const auto slash = path->find_last_of("/\\");
        name = slash == std::string::npos ? *path : path->substr(slash + 1);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A reused process id keeps its old name until the cache is emptied.
    if (pid_name_.size() > CACHE_MAX) pid_name_.clear();
    pid_name_[pid] = name;
    return name;
}

std::string Probe::title(platform::WindowId w) { return desktop_->title(w); }

bool Probe::is_mc(platform::WindowId w) {
    if (w == 0) return false;
    const std::string name = exe(w);
    // Java's program: "javaw.exe" or "java.exe" on Windows, "java" elsewhere.
    if (name != "javaw.exe" && name != "java.exe" && name != "java") return false;
    return title(w).rfind("Minecraft", 0) == 0;
}

bool Probe::any_mc() {
    for (platform::WindowId w : desktop_->top_windows())
        if (desktop_->visible(w) && is_mc(w)) return true;
    return false;
}

MenuReading Probe::read() {
    if (!ok) return {};
    const platform::WindowId h = desktop_->foreground();
    const bool fg = is_mc(h);
    const double now = clock_.monotonic();
    if (fg) {
        mc_seen_ = now;
    } else if (now - last_enum_ > ENUM_EVERY) {
        last_enum_ = now;
        if (any_mc()) mc_seen_ = now;
    }
    MenuReading r;
    r.foreground = fg;
    r.exists = fg || now - mc_seen_ <= SEEN_FOR;
    if (fg) {
        const platform::Rect clip = desktop_->cursor_clip();
        const platform::Rect win = desktop_->window_rect(h);
        const platform::Rect vs = desktop_->virtual_screen();
        // A clip over the whole virtual screen is no confinement, unless the desktop tells a free
        // mouse from one held there (a fullscreen game).
        const bool full = !desktop_->whole_screen_clip_is_held() && clip.left <= vs.left && clip.top <= vs.top &&
                          clip.right >= vs.right && clip.bottom >= vs.bottom;
        const bool inside = clip.left >= win.left - 2 && clip.top >= win.top - 2 &&
                            clip.right <= win.right + 2 && clip.bottom <= win.bottom + 2;
        r.captured = !full && inside && clip.right - clip.left > 0;
    }
    r.esc = desktop_->esc_down();
    return r;
}

}  // namespace ostrel::blocks
