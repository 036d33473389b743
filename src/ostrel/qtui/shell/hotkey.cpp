/*
 * Turns a shortcut text into modifier flags and a virtual-key code, and keeps that combination
 * registered system-wide. parse() does the text half and touches no shared state;
 * GlobalHotkey::set() ends the previous registration, starts a detached thread for the new one and
 * waits a bounded time for its answer. The two threads meet in a Handover, whose mutex guards the
 * flags they exchange. Presses are emitted from the registration's thread under that mutex, and
 * clear() marks the registration detached, tells it to quit and waits for `ended`.
 */
#include "ostrel/qtui/shell/hotkey.hpp"

#include <QGuiApplication>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"

namespace ostrel::qtui {

namespace {

std::optional<unsigned> lookup(const auto& table, const QString& word) {
    const std::string key = word.toStdString();
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// Only '0' to '9' count, since key_code() subtracts '0' from such a character; digits of other
// scripts, which QChar::isDigit() accepts, are refused.
bool all_ascii_digits(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// The order of the tests matters: a single letter or digit is taken first, so "f" is the letter
// key (70) and never a function key without a number. Examples: "u" gives 85, "F5" gives 116,
// "num7" gives 103.
std::optional<unsigned> key_code(const QString& k) {
    const QString kl = k.toLower();
    const QList<uint> points = k.toUcs4();
    if (points.size() == 1 && QChar::isLetterOrNumber(points[0])) return QChar::toUpper(points[0]);
    if (kl.startsWith(u'f') && all_ascii_digits(QStringView(kl).mid(1))) {
        // Leading zeros are allowed; anything longer than a few digits is out of range anyway.
        QStringView digits = QStringView(kl).mid(1);
        while (digits.size() > 1 && digits.front() == u'0') digits = digits.mid(1);
        // "F024" has become "24" here and gives 135; "F25" passes the length test, misses the
        // range and ends as nullopt.
        if (digits.size() <= 2) {
            const unsigned n = digits.toUInt();
            if (n >= 1 && n <= 24) return 111 + n;
        }
    }
    if (auto named = lookup(NAMED, kl)) return named;
    if (kl.size() == 4 && kl.startsWith(QStringLiteral("num")) && all_ascii_digits(QStringView(kl).mid(3))) {
        return 96 + unsigned(kl[3].unicode() - u'0');
    }
    return std::nullopt;
}

}  // namespace

// Example: "Ctrl + Shift + U" loses its blanks and splits into three pieces, giving mods 2 | 4 = 6
// and vk 85. Empty pieces are dropped, so "Ctrl++" is read as "Ctrl" alone.
ParsedHotkey parse(const QString& text) {
    QString flat = text;
    flat.remove(u' ');
    QStringList pieces;
    for (const QString& piece : flat.split(u'+')) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) pieces.push_back(t);
    }
    ParsedHotkey out;
    if (pieces.isEmpty()) {
        out.reason = QStringLiteral("no key");
        return out;
    }
    unsigned mods = 0;
    // Every piece but the last must be a modifier. A repeated one changes nothing because the
    // flags are or-ed; a lone "Ctrl" is treated as the key and refused by key_code().
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        auto flag = lookup(MODS, pieces[i].toLower());
        if (!flag) {
            out.reason = QStringLiteral("unknown modifier ") + pieces[i];
            return out;
        }
        mods |= *flag;
    }
    const QString& k = pieces.back();
    auto vk = key_code(k);
    if (!vk) {
        out.reason = QStringLiteral("unsupported key ") + k;
        return out;
    }
    // F1 to F24 (112 to 135), Pause and Scroll Lock type no text, so they may stand without a
    // modifier.
    const bool alone_ok = (*vk >= 112 && *vk <= 135) || *vk == 19 || *vk == 145;
    if (mods == 0 && !alone_ok) {
        out.reason =
            QStringLiteral("use Ctrl, Shift or Alt with this key (alone it would type into Minecraft)");
        return out;
    }
    out.ok = true;
    out.mods = mods;
    out.vk = *vk;
    return out;
}

std::shared_ptr<platform::HotkeyBackend> window_hotkey_backend() {
    return platform::choose_hotkey_backend(QGuiApplication::platformName().toStdString());
}

// What one registration's thread and the GUI thread share; nothing else of the object is touched
// by the thread. `detached`: the GUI thread no longer tracks this registration (cleared, replaced,
// or it answered too late): the thread emits nothing more and frees what it holds.
struct GlobalHotkey::Handover {
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    bool ok = false;
    std::optional<int> err;
    bool detached = false;
    bool ended = false;
    GlobalHotkey* owner = nullptr;  // read under mutex while !detached
    std::shared_ptr<platform::HotkeyRegistration> registration;
};

GlobalHotkey::GlobalHotkey(std::shared_ptr<platform::HotkeyBackend> backend, QObject* parent)
    : QObject(parent), backend_(backend ? std::move(backend) : platform::make_none_hotkeys()) {}

GlobalHotkey::~GlobalHotkey() { clear(); }

void GlobalHotkey::set_wait_bounds(std::chrono::milliseconds answer_wait,
                                   std::chrono::milliseconds end_wait) {
    answer_wait_ = answer_wait;
    end_wait_ = end_wait;
}

namespace {

void run_registration(auto* h, unsigned flags, unsigned vk) {
    auto& reg = *h->registration;
    // Reports the end on every way out, an exception included, and after unregister() on the
    // normal path. Setting `ready` as well spares set() the full wait when the thread failed
    // before it could answer; `ok` is then still false.
    struct Ended {
        decltype(h) handover;
        ~Ended() {
            std::lock_guard lock(handover->mutex);
            handover->ended = true;
            if (!handover->ready) handover->ready = true;  // a thread that failed before answering
            handover->changed.notify_all();
        }
    } ended{h};
    const int code = reg.register_key(flags | MOD_NOREPEAT, vk);
    bool late = false;
    {
        // The answer is published and `detached` read under one lock, so either set() sees the
        // answer in time or this thread sees that it came too late and unregisters at once.
        std::lock_guard lock(h->mutex);
        h->ok = code == platform::HOTKEY_OK;
        h->err = code;
        h->ready = true;
        late = h->detached;
        h->changed.notify_all();
    }
    if (code != platform::HOTKEY_OK) return;
    if (!late) {
        while (reg.wait() == platform::HotkeyRegistration::Wake::Pressed) {
            // The lock is held during the emit: clear() needs it to set `detached`, so the owner
            // cannot go away halfway through a signal.
            std::lock_guard lock(h->mutex);
            if (h->detached) break;
            Q_EMIT h->owner->pressed();
        }
    }
    reg.unregister();
}

}  // namespace

QString GlobalHotkey::set(const QString& text) {
    // The old registration goes first, so the same combination can be registered again. It is gone
    // even when the new text turns out to be unusable.
    clear();
    const ParsedHotkey parsed = parse(text);
    if (!parsed.ok) {
        error_ = text + QStringLiteral(": ") + parsed.reason;
        return error_;
    }
    auto h = std::make_shared<Handover>();
    h->owner = this;
    h->registration = backend_->open();
    bool ok = false;
    std::optional<int> err;
    try {
        std::thread([h, flags = parsed.mods, vk = parsed.vk] {
            run_guarded_thread("hotkey", [&] { run_registration(h.get(), flags, vk); });
        }).detach();
        current_ = h;
        std::unique_lock lock(h->mutex);
        h->changed.wait_for(lock, answer_wait_, [&] { return h->ready; });
        ok = h->ok;
        err = h->err;
        // Still under the lock: a success that arrives after the timeout finds this flag and is
        // given back.
        if (!ok) h->detached = true;
    } catch (const std::system_error&) {
        // No thread could be started: reported like a registration without an answer.
    }
    if (!ok) {
        current_.reset();
        h->registration->quit();  // a late answer frees its combination at once
        // `err` is empty when no answer came in time, which ends in the last branch with error 0.
        if (err == platform::HOTKEY_TAKEN) {
            error_ = text + QStringLiteral(
                                " is already used by another program (or reserved by the desktop). Choose "
                                "another shortcut.");
        } else if (err == platform::HOTKEY_UNAVAILABLE) {
            error_ =
                text + QStringLiteral(" could not be registered (global shortcuts are not available here).");
        } else {
            error_ =
                text +
                QStringLiteral(" could not be registered (display server error %1).").arg(err.value_or(0));
        }
        gui_log().warning("%s shortcut: %s", what_.toStdString(), error_.toStdString());
        return error_;
    }
    seq_ = text;
    error_.clear();
    gui_log().info("%s shortcut %s is active (also while Minecraft has the focus)", what_.toStdString(),
                   text.toStdString());
    return {};
}

void GlobalHotkey::clear() {
    // The exchange makes a second call harmless, such as the destructor's after an explicit
    // clear(). The lock is released before quit() and taken anew for the wait, so the thread can
    // get it to finish.
    if (auto h = std::exchange(current_, nullptr)) {
        {
            std::lock_guard lock(h->mutex);
            h->detached = true;
        }
        h->registration->quit();
        std::unique_lock lock(h->mutex);
        h->changed.wait_for(lock, end_wait_, [&] { return h->ended; });
    }
    seq_.clear();
}

}  // namespace ostrel::qtui

#include "moc_hotkey.cpp"
