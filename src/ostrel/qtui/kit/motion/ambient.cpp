/*
 * Drives continuously moving widgets from one timer. add() joins a widget and starts the timer;
 * each tick() drops dead entries, calls the clients that live() lets through and then chooses the
 * next interval. One live client is enough for the fast rate; with none the clock slows down, so a
 * widget that becomes visible may wait up to 500 ms for its first tick. An entry's client pointer
 * is valid only while its QPointer is not null.
 */
#include "ostrel/qtui/kit/motion/ambient.hpp"

#include <cxxabi.h>

#include <QMainWindow>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"

namespace ostrel::qtui {

namespace {

std::string class_name(const AmbientClient& c) {
    const char* mangled = typeid(c).name();
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(mangled);
}

// A client that keeps failing is reported once at first, then at most once a minute.
constexpr double REPORT_EVERY = 60.0;

}  // namespace

Ambient& Ambient::get() {
    static Ambient* inst = new Ambient;
    return *inst;
}

Ambient::Ambient() : timer_(this) {
    const char* always = std::getenv("VELMORA_AMBIENT_ALWAYS");
    always_ = always && std::string_view(always) == "1";
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(IDLE);
    connect(&timer_, &QTimer::timeout, this, slot(this, "ambient clock", [this] { tick(); }));
}

void Ambient::add(QWidget* w) {
    // A cross-cast from QWidget to a separate base class, which needs the dynamic type; a null w
    // gives a null client and is refused too.
    auto* client = dynamic_cast<AmbientClient*>(w);
    if (!w || !client) throw std::invalid_argument("an ambient client must implement AmbientClient");
    // A dead entry's QPointer is null, so a new widget at a reused address is not mistaken for the
    // old one.
    bool known = std::any_of(clients_.begin(), clients_.end(), [w](const Entry& e) { return e.widget == w; });
    if (!known) clients_.push_back(Entry{QPointer<QWidget>(w), client});
    if (!wants_running_) {
        // Set even when timers are switched off, and not cleared again, so start() is tried only
        // on the first join.
        wants_running_ = true;
        if (motion::timers_enabled()) timer_.start(interval_);
    }
}

bool Ambient::motion() {
    double t = motion::now();
    // An answer obtained at 10.0 s still serves at 15.0 s; at 15.1 s the policy is asked again.
    if (!motion_ || t - motion_t_ > 5.0) {
        motion_ = motion::motion_ok();
        motion_t_ = t;
    }
    return *motion_;
}

bool Ambient::live(QWidget* w) {
    if (!w->isVisible()) return false;
    if (!motion()) return false;
    QWidget* win = w->window();
    if (!win || win->isMinimized()) return false;
    return always_ || win->isActiveWindow();
}

bool Ambient::gl(QWidget* w) {
    auto* main = qobject_cast<QMainWindow*>(w->window());
    if (!main) return false;
    return dynamic_cast<CrownRoot*>(main->centralWidget()) != nullptr;
}

int Ambient::client_count() const {
    return int(
        std::count_if(clients_.begin(), clients_.end(), [](const Entry& e) { return !e.widget.isNull(); }));
}

void Ambient::drop_dead() {
    clients_.erase(
        std::remove_if(clients_.begin(), clients_.end(), [](const Entry& e) { return e.widget.isNull(); }),
        clients_.end());
}

// Must run inside a catch block, since it takes the current exception. After a first failure at
// 100 s, later ones are only counted until one comes at 160 s or later; that one is included in
// the logged number.
void Ambient::failure(std::size_t index, double now) {
    auto eptr = std::current_exception();
    Entry& e = clients_[index];
    if (!e.failed_once) {
        e.failed_once = true;
        e.reported_at = now;
        report_failure("ambient tick", eptr);
        return;
    }
    ++e.unreported;
    if (now - e.reported_at >= REPORT_EVERY) {
        gui_log().error("ambient client %s failed %d more times", class_name(*e.client), e.unreported);
        e.unreported = 0;
        e.reported_at = now;
    }
}

void Ambient::tick() {
    const double now = motion::now();
    drop_dead();
    bool busy = false;
    // Clients joining during this pass are appended and first visited at the next tick.
    const std::size_t count = clients_.size();
    // _gl belongs to the window: asked once per window per tick.
    std::vector<std::pair<QWidget*, bool>> gl_windows;
    for (std::size_t i = 0; i < count; ++i) {
        // Looked up by index each time: a client's tick may delete another widget or join one, and
        // joining can reallocate the vector.
        QWidget* w = clients_[i].widget.data();
        if (!w) continue;
        if (!live(w)) continue;
        busy = true;
        QWidget* win = w->window();
        auto found = std::find_if(gl_windows.begin(), gl_windows.end(),
                                  [win](const auto& p) { return p.first == win; });
        bool in_gl = found != gl_windows.end() ? found->second : gl_windows.emplace_back(win, gl(w)).second;
        AmbientClient* client = clients_[i].client;
        if (in_gl && !dynamic_cast<CrownRoot*>(w)) {
            // The 4 ms of slack fits the 16 ms beat. At 30 fps the limit is about 29.3 ms, so
            // every second tick (32 ms) passes; with the full 33.3 ms it would take a third tick,
            // at 48 ms.
            if (now - clients_[i].amb_last < 1.0 / client->amb_fps() - 0.004) continue;
            clients_[i].amb_last = now;
        }
        try {
            client->ambient_tick(now);
        } catch (...) {
            // Any failure ends this pass; the interval keeps its value until a tick ends normally.
            failure(i, now);
            return;
        }
    }
    interval_ = busy ? FAST : IDLE;
    // interval_ is updated even when the timer is not running; add() starts the timer with it.
    if (timer_.isActive()) timer_.setInterval(interval_);
}

}  // namespace ostrel::qtui
