/*
 * Runs the setup guide's window: it checks the configuration and the disk, derives the screens
 * still to show from the result, and moves through them. The constructor takes the first checks,
 * builds the pages and timers, and goes to the first screen; after that a 2 s timer and advance()
 * renew `state` through check_now(), and flow(), refresh() and missing_text() read it. run() shows
 * the window in a local event loop, which closeEvent() ends, and hands back `result`. Child
 * geometry is set by hand in resizeEvent(), and the backdrop is painted here when no light widget
 * was made.
 */
#include "ostrel/qtui/setup/setup_window.hpp"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QGuiApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/stylesheet.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/ring.hpp"
#include "ostrel/qtui/setup/setup_look.hpp"
#include "ostrel/server/server_proc.hpp"

namespace ostrel::qtui {

// The dots strip: a plain widget whose painting is the window's.
class DotsStrip : public QWidget {
public:
    // Clicks pass through the strip to whatever lies beneath it.
    explicit DotsStrip(SetupWindow* win) : QWidget(win), win_(win) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // flow0 is the list taken at construction, so the strip keeps its steps while flow()
        // shrinks: a guide that began with tiktok, ready and done still passes all three after the
        // name is saved. flow() stands in while flow0 is empty.
        setup_look::paint_dots(p, width(), win_->flow0.empty() ? win_->flow() : win_->flow0, win_->screen);
    }

private:
    SetupWindow* win_;
};

SetupWindow::SetupWindow(const Json& cfg_in, SetupOptions options)
    : QWidget(nullptr),
      from_app(options.from_app),
      cfg_(std::make_unique<Json>(cfg_in)),
      options_(std::move(options)) {
    setWindowTitle(
        QString::fromUtf8(theme::PRODUCT_NAME.data(), static_cast<qsizetype>(theme::PRODUCT_NAME.size())));
    setObjectName("Root");
    // The guide's ground is night in either theme: its texts take the night theme's colours, or the
    // light theme's greys and violets would sit on a dark ground.
    try {
        setPalette(theme::palette(theme::DARK));
        setStyleSheet(QString::fromStdString(theme::stylesheet(theme::DARK)));
    } catch (const std::exception& e) {
        gui_log().warning("Setup guide: the night look could not be made (%s)", std::string(e.what()));
    }
    place_on_screen();
    // Has to come before the pages and flow0, since flow(), missing_text() and refresh() read
    // `state`. There is no earlier state to keep yet, so a check that throws here ends the
    // construction.
    state = fresh_checks();

    // The light is a nicety: any failure to make it leaves the painted backdrop, without a word.
    try {
        QWidget* made = nullptr;
        if (options_.make_light) {
            made = options_.make_light();
        } else if (backdrop::gl_possible() && backdrop::aura_available()) {
            made = new AuraRoot(backdrop::CROWN_INTRO);
        }
        // The widget must offer both interfaces. If either cast gives null it is deleted, and the
        // window paints its own backdrop; a null result ends in the same branch.
        auto* crown = dynamic_cast<CrownRoot*>(made);
        auto* amb = dynamic_cast<AmbientClient*>(made);
        if (made && crown && amb) {
            made->setParent(this);
            made->lower();
            light = made;
            crown_ = crown;
            ambient_ = amb;
        } else {
            delete made;
        }
    } catch (...) {
        light = nullptr;
        crown_ = nullptr;
        ambient_ = nullptr;
    }

    ring = new Ring(this);
    col = new QWidget(this);
    col->setAttribute(Qt::WA_TranslucentBackground);
    QVBoxLayout* col_lay = widgets::vbox(col);
    stack = new QStackedWidget;
    stack->setAttribute(Qt::WA_TranslucentBackground);
    scroll = new QScrollArea;
    scroll->setObjectName("SetupColumn");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet("QScrollArea#SetupColumn, QScrollArea#SetupColumn > QWidget { background: transparent; }");
    scroll->setWidget(stack);
    stack->setAutoFillBackground(false);  // setWidget turns it on: the backdrop shows through the column
    // A change of the scroll range means the column was laid out anew, so a pending reveal() gets
    // another try.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            slot(this, "Setup reveal", [this] { reveal_now(); }));
    col_lay->addWidget(scroll);
    screens["tiktok"] = build_tiktok();
    screens["ready"] = build_ready();
    screens["done"] = build_done();
    // go() uses setup::screen_index() directly as the stack's index, so pages are added in the
    // order of SCREENS, not in the map's alphabetical order. A name without a built page throws
    // here.
    for (std::string_view name : setup::SCREENS) stack->addWidget(screens.at(std::string(name)));
    dots = new DotsStrip(this);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, slot(this, "Setup re-check", [this] { recheck(); }));
    timer->start(2000);
    anim_timer = new QTimer(this);
    anim_timer->setTimerType(Qt::PreciseTimer);
    anim_timer->setInterval(16);
    connect(anim_timer, &QTimer::timeout, this, slot(this, "Setup animation", [this] { tick(); }));
    if (motion::timers_enabled()) anim_timer->start();

    flow0 = flow();
    log_missing();
    // `screen` is still empty, so this counts as a change and enter_screen() runs; the window is
    // hidden, so the crown is placed without moving and nothing fades.
    go(first_screen());
}

SetupWindow::~SetupWindow() {
    // A worker may still run its part: the record stays busy until that part is done.
    if (job) job->update([](InstallJob::Fields& f) { f.orphan = true; });
}

setup::SetupState SetupWindow::fresh_checks() const { return setup::checks(*cfg_, options_.places); }

// With the name saved and Java found but no server, this gives ready and done. The closing "done"
// keeps the list from being empty, which first_screen() relies on when it takes front().
std::vector<std::string> SetupWindow::flow() const {
    std::vector<std::string> f;
    if (!state.done("TikTok")) f.emplace_back("tiktok");
    if (!state.done("Java") || !state.done("Server") || !state.done("EULA")) f.emplace_back("ready");
    f.emplace_back("done");
    return f;
}

void SetupWindow::go(int step) {
    // The range is tested before the cast, because a negative step would turn into a huge index.
    // Steps such as -1 or STEPS.size() fall back to "Join".
    const std::string_view name = step >= 0 && step < static_cast<int>(setup::STEPS.size())
                                      ? setup::STEPS[static_cast<std::size_t>(step)]
                                      : "Join";
    go(std::string(setup::step_screen(name)));
}

void SetupWindow::go(const std::string& name) {
    const int i = setup::screen_index(name);
    if (i < 0) throw std::invalid_argument("no setup screen named '" + name + "'");
    index = i;
    // Compared before `screen` is overwritten. Going to the screen already shown refreshes it
    // without replaying its entrance.
    const bool changed = name != screen;
    screen = name;
    // Only the shown screen asks for room: the column scrolls for it, never for a taller one behind it.
    for (int k = 0; k < stack->count(); ++k) {
        const auto p = k == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        stack->widget(k)->setSizePolicy(p, p);
    }
    stack->setCurrentIndex(index);
    if (changed) enter_screen();
    ring->setVisible(screen == "ready" && job != nullptr);
    place_ring();
    dots->update();
    refresh();
}

// The crown is placed on every entry, but the column fades and rises only in a visible window with
// motion on.
void SetupWindow::enter_screen() {
    const CrownPlacement k = setup_look::crown_at(screen);
    const bool moving = setup_look::motion() && isVisible();
    if (crown_) {
        crown_->place_crown(k, moving);
        if (screen == "done" && setup_look::motion()) crown_->play_intro(1.1);
    }
    if (!moving) return;
    auto* effect = new QGraphicsOpacityEffect(col);
    col->setGraphicsEffect(effect);
    fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(420);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The effect is removed once the fade ends, because while it is set Qt draws the whole column
    // through an offscreen image at each repaint.
    connect(fade, &QPropertyAnimation::finished, col,
            slot(col, "Setup fade end", [c = col] { c->setGraphicsEffect(nullptr); }));
    rise = new QPropertyAnimation(col, "pos", this);
    rise->setDuration(520);
    // The column starts 26 pixels below its place and ends where it stands now: at y = 100 it
    // moves from 126 to 100. The rise outlasts the fade by 100 ms.
    rise->setStartValue(col->pos() + QPoint(0, 26));
    rise->setEndValue(col->pos());
    rise->setEasingCurve(QEasingCurve::OutCubic);
    // Both animations delete themselves when they stop; the QPointer members then read null
    // instead of dangling.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

void SetupWindow::tick() {
    if (!isVisible()) return;
    const double now = motion::now();
    if (ambient_) ambient_->ambient_tick(now);
    if (ring->isVisible()) ring->tick();
}

bool SetupWindow::check_now(MsgLabel* line, QString* why) {
    // A failing check (a configuration it cannot use, say) keeps the last state; it is logged once
    // until a check succeeds again, so the 2 s timer does not flood the log.
    try {
        // The assignment happens only after fresh_checks() has returned, so a throw leaves the
        // previous state whole.
        state = fresh_checks();
        recheck_failed_ = false;
        log_missing();
        return true;
    } catch (const std::exception& e) {
        if (!recheck_failed_) gui_log().error("Setup check failed: %s", std::string(e.what()));
        recheck_failed_ = true;
        const QString text = "Could not check the installation: " + QString::fromUtf8(e.what());
        if (line) {
            line->setTextFormat(Qt::PlainText);  // the text names a file of the streamer's
            line->setText(text);
        }
        if (why) *why = text;
        return false;
    }
}

void SetupWindow::recheck() {
    // No line is passed, so a failure on the timer goes to the log and not to the screen;
    // refresh() then works from the last good state.
    check_now(nullptr);
    refresh();
    dots->update();
}

void SetupWindow::advance() {
    if (!check_now(screen == "tiktok" ? tt_msg : r_err)) return;
    const std::vector<std::string> f = flow();
    const int here = screen.empty() ? -1 : setup::screen_index(screen);
    for (const std::string& s : f) {
        // Strictly later screens only, so a step the streamer passed over does not hold them:
        // leaving an empty name on "tiktok", flow() still lists "tiktok", but "ready" or "done" is
        // chosen.
        if (setup::screen_index(s) > here) {
            go(s);
            return;
        }
    }
    go(std::string("done"));
}

void SetupWindow::finish() {
    // Set before close(), as closing quits the loop and run() then returns this value. A window
    // closed by its title bar leaves it false.
    result = true;
    close();
}

void SetupWindow::place_on_screen() {
    std::optional<QRect> area;
    if (options_.screen_area) {
        area = options_.screen_area();
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        area = s->availableGeometry();
    }
    if (!area || area->isEmpty()) {
        resize(setup_look::START_SIZE);
        return;
    }
    // In the constructor there is normally no native window yet, so the margins are zero;
    // showEvent() calls again once the real frame is known.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    setGeometry(setup_look::place_on(setup_look::START_SIZE, *area, frame));
}

void SetupWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window manager's frame is known once the window is on the screen: place it again, once,
    // so the title bar stays on the screen too.
    if (!placed_with_frame_ && windowHandle() && !windowHandle()->frameMargins().isNull()) {
        // Set before placing, so that any further show event skips the second placement.
        placed_with_frame_ = true;
        place_on_screen();
    }
}

void SetupWindow::reveal(QWidget* w) {
    reveal_ = w;
    // Put off to the next pass of the event loop, so a widget that was just shown can be laid out
    // before its position is read.
    QTimer::singleShot(0, this, slot(this, "Setup reveal", [this] { reveal_now(); }));
}

void SetupWindow::reveal_now() {
    if (!reveal_ || !reveal_->isVisible()) {
        reveal_ = nullptr;
        return;
    }
    // The whole widget, not ensureWidgetVisible's text cursor of a text box.
    const QRect r(reveal_->mapTo(scroll->widget(), QPoint(0, 0)), reveal_->size());
    // The margin is half the height plus 8, which covers the whole widget. One at y = 400 with
    // height 60 has its centre at 429 and a margin of 38, so 391 to 467 is brought into view.
    scroll->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 8);
    // The column's range grows once the wrapped lines are laid out: follow it until the widget is in view.
    const QRect in_view(reveal_->mapTo(scroll->viewport(), QPoint(0, 0)), reveal_->size());
    if (scroll->viewport()->rect().contains(in_view)) reveal_ = nullptr;
}

void SetupWindow::closeEvent(QCloseEvent* event) {
    timer->stop();
    anim_timer->stop();
    // loop_ is set only while run() waits; a window shown without run() has no loop to quit.
    if (loop_) loop_->quit();
    QWidget::closeEvent(event);
}

// Each entry begins with a line break and a dash, so callers put "Missing:" straight in front, and
// an empty string means nothing is missing.
std::string SetupWindow::missing_text(bool with_name) const {
    const std::filesystem::path dir = setup::server_dir(*cfg_);
    std::string missing;
    if (!state.done("Java")) missing += "\n- Java 21 (64-bit) or newer";
    if (!state.done("Server")) {
        const std::filesystem::path jar = dir / "paper.jar";
        std::error_code ec;
        // symlink_status() does not follow links: a link whose target is gone counts as present
        // and is reported as a bad server program, not as an absent one.
        const bool there =
            std::filesystem::symlink_status(jar, ec).type() != std::filesystem::file_type::not_found;
        // The same look as the server step's: only a Java archive that names its Main-Class runs a server.
        const server_proc::JarFault fault = server_proc::jar_fault(jar);
        // The server check failed although the archive itself is good, so the remote control
        // settings are what is left to name. This case comes first; the later ones all have a
        // faulty or absent archive.
        if (fault == server_proc::JarFault::none)
            missing += "\n- remote control (enable-rcon=true and an rcon.password in " +
                       (dir / "server.properties").string() + ")";
        else if (there && std::filesystem::is_directory(jar, ec))
            missing += "\n- the server program: " + jar.string() +
                       " is a folder, not the Paper server (move it away, then click Install what Velmora needs)";
        else if (there)
            missing += "\n- the server program: " + jar.string() +
                       " is not a Paper server (" + server_proc::jar_fault_text(fault) +
                       "; Install replaces it with Paper's)";
        else
            missing += "\n- the server program " + jar.string();
    }
    if (!state.done("EULA"))
        missing += state.eula_unreadable.empty()
                       ? "\n- the accepted EULA (eula=true in " + (dir / "eula.txt").string() + ")"
                       : "\n- the accepted EULA: " + state.eula_unreadable;
    // The window's own callers pass false, since the name has its own screen; run() asks for it on
    // a headless platform, where no screen can.
    if (with_name && !state.done("TikTok")) missing += "\n- your TikTok name (tiktok.username in config.json)";
    return missing;
}

void SetupWindow::log_missing() {
    const std::string missing = missing_text(false);
    if (missing == logged_missing_) return;
    // Stored even when empty: after everything was in place, the same failure coming back is
    // logged again.
    logged_missing_ = missing;
    if (!missing.empty()) gui_log().warning("Setup: the game server is not ready. Missing:%s", missing);
}

bool SetupWindow::run() {
    // Nobody can answer a window on a headless platform: say what is missing and end the start.
    if (!dialogs::may_run_modal()) {
        const std::string line =
            "Setup: Velmora is not ready to run the game server. Missing:" + missing_text() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return false;
    }
    QEventLoop loop;
    // Points at a local object, so it is cleared before run() returns; a later closeEvent() would
    // otherwise use a dead loop.
    loop_ = &loop;
    show();
    if (crown_ && setup_look::motion()) {
        // The constructor placed the crown while the window was hidden. The intro is set back to
        // zero and played now that it can be seen.
        crown_->set_intro(0.0);
        crown_->place_crown(setup_look::crown_at(screen), true);
        crown_->play_intro(1.4);
    }
    // If the window was closed again during the lines above, its quit() came before exec() and had
    // no effect; entering the loop then would wait for a close that has already happened.
    if (isVisible()) loop.exec();
    loop_ = nullptr;
    return result;
}

// ---- look -----------------------------------------------------------------------------------------

QRect SetupWindow::ring_geometry() const { return setup_look::ring_rect(size(), screen); }

void SetupWindow::place_ring() { ring->setGeometry(ring_geometry()); }

void SetupWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (light) light->setGeometry(0, 0, width(), height());
    col->setGeometry(setup_look::column_rect(size()));
    dots->setGeometry(setup_look::dots_rect(size()));
    place_ring();
    // Deferred because the link the box is placed against moves only when the column's layout has
    // run. `details` is tested since build_ready() creates it.
    if (details) QTimer::singleShot(0, this, slot(this, "Setup details", [this] { place_details(); }));
}

void SetupWindow::paintEvent(QPaintEvent*) {
    // The light is sized to the whole window, so the painted backdrop serves only a window without
    // one.
    if (light) return;
    QPainter p(this);
    setup_look::paint_backdrop(p, size(), screen);
}

}  // namespace ostrel::qtui
