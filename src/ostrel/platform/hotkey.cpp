/*
 * Chooses the back-end for a Qt platform and implements two of them: one that refuses
 * registrations and an in-memory one for tests. In the fake, a registration enters itself in its
 * owner's list and shares the owner's one mutex and condition variable. Presses and quit requests
 * change state under that mutex and then wake the sleepers, and a sleeper rechecks its own
 * condition before it answers.
 */
#include "ostrel/platform/hotkey.hpp"

#include <algorithm>

namespace ostrel::platform {

namespace {

// wait() answers Failed at once instead of sleeping, so a thread that ignores the refused
// registration is not left blocked.
class NoneRegistration : public HotkeyRegistration {
public:
    int register_key(unsigned, unsigned) override { return HOTKEY_UNAVAILABLE; }
    Wake wait() override { return Wake::Failed; }
    void unregister() override {}
    void quit() override {}
};

class NoneHotkeys : public HotkeyBackend {
public:
    std::string_view name() const override { return "none"; }
    std::shared_ptr<HotkeyRegistration> open() override { return std::make_shared<NoneRegistration>(); }
};

}  // namespace

std::shared_ptr<HotkeyBackend> make_none_hotkeys() { return std::make_shared<NoneHotkeys>(); }

std::shared_ptr<HotkeyBackend> choose_hotkey_backend(std::string_view qpa_platform) {
    if (qpa_platform == "xcb") {
        // A null answer means the build has no Xlib, and the choice then falls through to "none".
        if (auto x11 = make_x11_hotkeys()) return x11;
    }
    return make_none_hotkeys();
}

#ifndef OSTREL_HAVE_X11
std::shared_ptr<HotkeyBackend> make_x11_hotkeys() { return nullptr; }
#endif

// ---- fake ----

class FakeHotkeys::Registration : public HotkeyRegistration {
public:
    explicit Registration(std::shared_ptr<FakeHotkeys> owner) : owner_(std::move(owner)) {
        std::lock_guard lock(owner_->mutex_);
        owner_->live_.push_back(this);
    }
    // The list holds raw pointers that press() and active() follow, so the entry must go before
    // the object does; owner_ keeps the mutex alive meanwhile.
    ~Registration() override {
        std::lock_guard lock(owner_->mutex_);
        std::erase(owner_->live_, this);
    }

    int register_key(unsigned flags, unsigned vk) override {
        std::unique_lock lock(owner_->mutex_);
        owner_->calls_.emplace_back(flags, vk);
        if (owner_->never_) {
            // The wait gives up the mutex, so quit() can get in. Afterwards control drops to the
            // success lines below, past the taken and answer_ checks.
            owner_->changed_.wait(lock, [&] { return quit_; });
        } else if (owner_->taken_.count({flags & ~HOTKEY_MOD_NOREPEAT, vk}) != 0) {
            return HOTKEY_TAKEN;
        } else if (owner_->answer_ != HOTKEY_OK) {
            return owner_->answer_;
        }
        held_ = true;
        key_ = {flags & ~HOTKEY_MOD_NOREPEAT, vk};
        return HOTKEY_OK;
    }

    Wake wait() override {
        std::unique_lock lock(owner_->mutex_);
        owner_->changed_.wait(lock, [&] { return quit_ || presses_ > 0; });
        // Quit wins over presses still counted, and quit_ is not cleared, so later waits answer
        // Quit too.
        if (quit_) return Wake::Quit;
        // Presses are counted, not flagged: two that arrive before a wait give two Pressed
        // answers.
        --presses_;
        return Wake::Pressed;
    }

    void unregister() override {
        std::lock_guard lock(owner_->mutex_);
        held_ = false;
    }

    void quit() override {
        std::lock_guard lock(owner_->mutex_);
        quit_ = true;
        // Registrations share one condition variable, so notify_one could wake the wrong one and
        // leave this one asleep.
        owner_->changed_.notify_all();
    }

    // Under the owner's lock.
    bool holds(std::pair<unsigned, unsigned> key) const { return held_ && key_ == key; }
    void add_press() { ++presses_; }
    bool held() const { return held_; }

private:
    std::shared_ptr<FakeHotkeys> owner_;
    bool quit_ = false;
    bool held_ = false;
    int presses_ = 0;
    std::pair<unsigned, unsigned> key_{};
};

std::shared_ptr<HotkeyRegistration> FakeHotkeys::open() {
    // shared_from_this needs the back-end to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    return std::make_shared<Registration>(shared_from_this());
}

void FakeHotkeys::mark_taken(unsigned flags, unsigned vk) {
    std::lock_guard lock(mutex_);
    taken_.insert({flags, vk});
}

void FakeHotkeys::set_answer(int code) {
    std::lock_guard lock(mutex_);
    answer_ = code;
}

void FakeHotkeys::set_never(bool never) {
    std::lock_guard lock(mutex_);
    // Read when register_key starts, so clearing it does not release a call that is already
    // blocked; that takes quit().
    never_ = never;
}

int FakeHotkeys::press(unsigned flags, unsigned vk) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (Registration* r : live_) {
        // The flags are compared as given with a key stored without HOTKEY_MOD_NOREPEAT, so
        // callers pass them without that bit.
        if (r->holds({flags, vk})) {
            r->add_press();
            ++n;
        }
    }
    changed_.notify_all();
    return n;
}

int FakeHotkeys::open_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(live_.size());
}

int FakeHotkeys::active() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(live_.begin(), live_.end(), [](const Registration* r) { return r->held(); }));
}

std::vector<std::pair<unsigned, unsigned>> FakeHotkeys::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace ostrel::platform
