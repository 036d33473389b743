#pragma once

// A system-wide shortcut as the main window uses it: a name for its log lines, `set` registering a
// combination (an empty answer, or the reason, which it keeps in `error`), `clear`, and `pressed`,
// called on the shortcut's own thread.
//
// SEAM: the kit's GlobalHotkey (with its backends) takes this place once it lands; until then the
// window's default factory makes an UnavailableShortcut, and tests inject their own.

#include <functional>
#include <memory>
#include <string>

namespace ostrel::qtui::shell {

class ShortcutKey {
public:
    static constexpr const char* DEFAULT = "Ctrl+Shift+U";

    virtual ~ShortcutKey() = default;
    // The shortcut's name in its log lines; set before `set`.
    std::string what = "Emergency Unstuck";
    // Runs on the shortcut's own thread, once per press.
    std::function<void()> pressed;

    virtual std::string set(const std::string& seq) = 0;
    virtual void clear() = 0;
    virtual const std::string& seq() const = 0;
    virtual const std::string& error() const = 0;
};

// Registers nothing: every combination is refused with a reason the page shows.
class UnavailableShortcut : public ShortcutKey {
public:
    std::string set(const std::string& seq) override;
    void clear() override { seq_.clear(); }
    const std::string& seq() const override { return seq_; }
    const std::string& error() const override { return error_; }

private:
    std::string seq_;
    std::string error_;
};

using ShortcutFactory = std::function<std::unique_ptr<ShortcutKey>()>;

}  // namespace ostrel::qtui::shell
