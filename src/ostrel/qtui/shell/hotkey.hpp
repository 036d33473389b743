#pragma once

// System-wide shortcuts of the main window: the parser of shortcut texts ("Ctrl+Shift+U") and
// GlobalHotkey, one registered combination whose presses arrive as the signal `pressed` while
// another program (the game) has the keyboard.

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include "ostrel/platform/hotkey.hpp"

namespace ostrel::qtui {

// Modifier word (lower case) to modifier flag.
inline constexpr std::array<std::pair<std::string_view, unsigned>, 6> MODS = {
    {{"ctrl", 2}, {"control", 2}, {"shift", 4}, {"alt", 1}, {"win", 8}, {"meta", 8}}};

// Key name (lower case, no blanks) to virtual-key code.
inline constexpr std::array<std::pair<std::string_view, unsigned>, 23> NAMED = {
    {{"pause", 19},    {"insert", 45}, {"ins", 45},    {"delete", 46}, {"del", 46},      {"home", 36},
     {"end", 35},      {"pgup", 33},   {"pageup", 33}, {"pgdown", 34}, {"pagedown", 34}, {"scrolllock", 145},
     {"backspace", 8}, {"space", 32},  {"tab", 9},     {"esc", 27},    {"escape", 27},   {"return", 13},
     {"enter", 13},    {"up", 38},     {"down", 40},   {"left", 37},   {"right", 39}}};

inline constexpr unsigned MOD_NOREPEAT = platform::HOTKEY_MOD_NOREPEAT;
inline constexpr std::string_view DEFAULT_HOTKEY = "Ctrl+Shift+U";

struct ParsedHotkey {
    bool ok = false;
    unsigned mods = 0;
    unsigned vk = 0;
    QString reason;  // when !ok: "no key", "unknown modifier X", "unsupported key X", ...
};

// (modifier flags, virtual-key code) of a shortcut text, or the reason it is unusable.
ParsedHotkey parse(const QString& text);

// The back-end for this window: X11 grabs on the "xcb" platform, else none.
std::shared_ptr<platform::HotkeyBackend> window_hotkey_backend();

// One system-wide shortcut. GUI thread only (set, clear, the destructor). Each registration runs
// on its own detached thread "hotkey", which emits `pressed`; receivers on the GUI thread get it
// queued.
class GlobalHotkey : public QObject {
    Q_OBJECT
public:
    explicit GlobalHotkey(std::shared_ptr<platform::HotkeyBackend> backend, QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // Replaces the registration: empty when `text` is active, else the reason (also in error()).
    // Blocks at most answer_wait (3 s) for the answer, plus end_wait for the previous one.
    QString set(const QString& text);
    // Ends the registration, waiting at most end_wait (2 s); keeps error().
    void clear();

    const QString& seq() const { return seq_; }
    const QString& error() const { return error_; }
    const QString& what() const { return what_; }
    void set_what(const QString& what) { what_ = what; }
    std::string_view backend_name() const { return backend_->name(); }

    // Tests shorten the waits.
    void set_wait_bounds(std::chrono::milliseconds answer_wait, std::chrono::milliseconds end_wait);

Q_SIGNALS:
    void pressed();

private:
    struct Handover;

    std::shared_ptr<platform::HotkeyBackend> backend_;
    std::shared_ptr<Handover> current_;
    QString seq_;
    QString error_;
    QString what_ = QStringLiteral("Emergency Unstuck");
    std::chrono::milliseconds answer_wait_{3000};
    std::chrono::milliseconds end_wait_{2000};
};

}  // namespace ostrel::qtui
