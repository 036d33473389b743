#include "ostrel/qtui/kit/motion/aura_root.hpp"

#include <QCursor>
#include <thread>

#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui {

bool AuraRoot::weak_machine(unsigned processors, std::string_view renderer) {
    return (processors == 0 ? 4u : processors) <= 4u || backdrop::software_renderer(renderer);
}

AuraRoot::AuraRoot(const CrownPlacement& crown, AuraSources sources)
    : QOpenGLWidget(nullptr),
      state_(crown, motion::now(), motion::motion_ok(), weak_machine(std::thread::hardware_concurrency())),
      renderer_(std::make_unique<AuraRenderer>(sources)) {
    setObjectName("Root");
    cursor = [this] { return QPointF(mapFromGlobal(QCursor::pos())); };
    window_active = [this] { return window() && window()->isActiveWindow(); };
    window_minimised = [this] { return window() && window()->isMinimized(); };
    Ambient::get().add(this);
}

AuraRoot::~AuraRoot() {
    // The buffers, programs and texture belong to this widget's context.
    if (context()) {
        makeCurrent();
        renderer_->release();
        doneCurrent();
    }
}

void AuraRoot::request_repaint(bool asked) {
    if (!asked) return;
    ++repaints_;
    update();
}

void AuraRoot::set_light(const std::optional<std::string>& mode) { request_repaint(state_.set_light(mode)); }

void AuraRoot::set_art(const QImage& img, const QRectF& rect, const QRectF& clip) {
    request_repaint(state_.set_art(img, rect, clip, motion::now()));
}

void AuraRoot::hide_art() { request_repaint(state_.hide_art()); }

void AuraRoot::set_scroll(int px) { request_repaint(state_.set_scroll(px, height())); }

void AuraRoot::place_crown(const CrownPlacement& k, bool glide) {
    request_repaint(state_.place_crown(k, glide));
}

void AuraRoot::play_intro(double seconds) { request_repaint(state_.play_intro(seconds, motion::now())); }

bool AuraRoot::art_on() const { return state_.art_on(motion::now(), window_active(), window_minimised()); }

void AuraRoot::ambient_tick(double now) {
    if (!state_.motion || state_.failed) return;
    AuraTickInput in;
    in.now = now;
    in.cursor = cursor();
    in.size = size();
    in.active = window_active();
    in.minimised = window_minimised();
    in.busy = busy_.load();
    request_repaint(state_.ambient_tick(in));
}

QImage AuraRoot::grab_backdrop() {
    // The glass cards keep this picture until the window's size changes: the light alone. A game's
    // art in it would stay behind in the glass after its page scrolls or another page shows.
    grabbing_ = true;
    QImage img = grabFramebuffer();
    grabbing_ = false;
    if (art_on()) update();  // the screen gets its art back
    return img;
}

void AuraRoot::initializeGL() {
    renderer_->initialize(*this, state_);
    // Only now is the renderer known: a software one makes the machine weak and the light frugal.
    const std::string& name = renderer_->renderer_name();
    if (!state_.soft && backdrop::software_renderer(name)) {
        state_.soft = true;
        state_.weak = true;
        log::Logger("gui").info("Backdrop on software OpenGL (%s): drawn smaller and only when it changes",
                                name);
    }
}

void AuraRoot::paintGL() { renderer_->paint(*this, state_, art_on() && !grabbing_); }

}  // namespace ostrel::qtui
