#pragma once

// System-wide keyboard shortcuts: a key combination that reaches the program while another window
// (the game) has the keyboard. Combinations use the Windows modifier flags and virtual-key codes,
// which stay the program's own key codes on every platform.
//
// One registration belongs to one thread: register_key, wait and unregister are called on the
// thread that registered; quit may be called from any thread and wakes that thread's wait.
//
// Back-ends: X11 key grabs (its own display connection per registration), "none" where no global
// shortcut service exists, and a fake for tests. No Qt here.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::platform {

inline constexpr unsigned HOTKEY_MOD_ALT = 1;
inline constexpr unsigned HOTKEY_MOD_CONTROL = 2;
inline constexpr unsigned HOTKEY_MOD_SHIFT = 4;
inline constexpr unsigned HOTKEY_MOD_WIN = 8;
// Holding the combination gives one press, not a stream of auto-repeated ones.
inline constexpr unsigned HOTKEY_MOD_NOREPEAT = 0x4000;

// Registration answers: 0 success; HOTKEY_TAKEN when another program holds the combination;
// HOTKEY_UNAVAILABLE when there is no global shortcut service at all; anything else is the
// back-end's own error number.
inline constexpr int HOTKEY_OK = 0;
inline constexpr int HOTKEY_TAKEN = 1409;
inline constexpr int HOTKEY_UNAVAILABLE = -1;

class HotkeyRegistration {
public:
    enum class Wake { Pressed, Quit, Failed };

    virtual ~HotkeyRegistration() = default;
    // Ties (modifier flags, virtual key) to the calling thread. flags may carry
    // HOTKEY_MOD_NOREPEAT. Answers HOTKEY_OK or an error code.
    virtual int register_key(unsigned flags, unsigned vk) = 0;
    // Sleeps until the next press of the combination or a quit request.
    virtual Wake wait() = 0;
    // Frees the combination (nothing when none is held).
    virtual void unregister() = 0;
    // Any thread: the registering thread's current or next wait answers Quit. A quit that comes
    // before or during register_key is kept too.
    virtual void quit() = 0;
};

class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;
    virtual std::string_view name() const = 0;  // "x11", "none", "fake"
    // A fresh registration, to be used by one thread.
    virtual std::shared_ptr<HotkeyRegistration> open() = 0;
};

// The back-end for a window running on the Qt platform `qpa_platform`: X11 on "xcb" when built with
// Xlib, else none.
std::shared_ptr<HotkeyBackend> choose_hotkey_backend(std::string_view qpa_platform);
std::shared_ptr<HotkeyBackend> make_none_hotkeys();
// nullptr when built without Xlib.
std::shared_ptr<HotkeyBackend> make_x11_hotkeys();

// Test back-end: combinations marked as taken answer HOTKEY_TAKEN, others `answer` (HOTKEY_OK at
// first); with `never` set a registration answers nothing until it is told to quit (then it
// answers HOTKEY_OK, as a late success would). Presses are injected with press().
class FakeHotkeys : public HotkeyBackend, public std::enable_shared_from_this<FakeHotkeys> {
public:
    // Made with std::make_shared (its registrations keep it alive).
    std::string_view name() const override { return "fake"; }
    std::shared_ptr<HotkeyRegistration> open() override;

    void mark_taken(unsigned flags, unsigned vk);
    void set_answer(int code);
    void set_never(bool never);
    // Wakes every registration that holds (flags, vk) with a press; answers how many held it.
    int press(unsigned flags, unsigned vk);
    // Registrations holding a combination right now.
    int active() const;
    // Registrations not yet closed, holding or not (one per registration thread still running).
    int open_count() const;
    // The flags and key of every register_key call so far.
    std::vector<std::pair<unsigned, unsigned>> calls() const;

private:
    class Registration;
    friend class Registration;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::pair<unsigned, unsigned>> taken_;
    int answer_ = HOTKEY_OK;
    bool never_ = false;
    std::vector<std::pair<unsigned, unsigned>> calls_;
    std::vector<Registration*> live_;
};

}  // namespace ostrel::platform
