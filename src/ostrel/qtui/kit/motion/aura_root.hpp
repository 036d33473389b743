#pragma once

// The Viruz Eder as the window's root: an OpenGL widget under the header and the pages, driven
// only by the ambient clock. It owns an AuraState and decides on each tick whether a new frame is
// due (at most 30 a second; 60 while a game's art shows on a machine that is neither weak nor
// running the game server). GUI thread only, except `busy`, which the main window's "art-busy"
// thread writes.

#include <QOpenGLWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/aura_renderer.hpp"
#include "ostrel/qtui/kit/motion/aura_state.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"

namespace ostrel::qtui {

class AuraRoot : public QOpenGLWidget, public CrownRoot, public AmbientClient, public BackdropSource {
public:
    // Object name "Root"; asks motion_ok once; joins the ambient clock. `sources`: the shaders
    // (tests hand in broken ones).
    explicit AuraRoot(const CrownPlacement& crown = backdrop::CROWN_HOME, AuraSources sources = {});
    ~AuraRoot() override;

    // CrownRoot
    void set_light(const std::optional<std::string>& mode) override;
    void set_art(const QImage& img, const QRectF& rect, const QRectF& clip) override;
    void hide_art() override;
    void set_scroll(int px) override;
    void place_crown(const CrownPlacement& k, bool glide = true) override;
    void play_intro(double seconds = 2.0) override;
    double intro() const override { return state_.intro; }
    void set_intro(double level) override { state_.intro = level; }
    void set_busy(bool busy) override { busy_.store(busy); }
    bool busy() const override { return busy_.load(); }
    bool failed() const override { return state_.failed; }
    ArtProgram art_program() const override { return state_.art_prog; }

    // AmbientClient
    void ambient_tick(double now) override;

    // BackdropSource: the current frame without the widgets over it and without a game's art.
    QImage grab_backdrop() override;

    // Whether the art is drawn now.
    bool art_on() const;

    const AuraState& state() const { return state_; }
    AuraState& state() { return state_; }
    // Repaints asked for by the state (each accepted frame, the jumps, hide_art, a changed scroll).
    int repaints() const { return repaints_; }
    AuraRenderer& renderer() { return *renderer_; }

    // Where the cursor is (widget pixels) and the window's state; tests replace them.
    std::function<QPointF()> cursor;
    std::function<bool()> window_active;
    std::function<bool()> window_minimised;

    // A machine with 4 or fewer logical processors (4 when the count is unknown: 0), or one whose
    // OpenGL renderer is a software rasteriser (backdrop::software_renderer).
    static bool weak_machine(unsigned processors, std::string_view renderer = {});

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void request_repaint(bool asked);

    AuraState state_;
    std::unique_ptr<AuraRenderer> renderer_;
    std::atomic<bool> busy_{false};
    int repaints_ = 0;
    bool grabbing_ = false;
};

}  // namespace ostrel::qtui
