#pragma once

// The Viruz Eder's OpenGL side, run by its widget with the widget's context current: the light
// program drawn into an offscreen buffer at RENDER_SCALE of the device pixels and blitted up with
// linear filtering, then the game art over it. Any failure leaves a plain background for good and
// one line on "gui"; nothing reaches the user.

#include <QOpenGLBuffer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ostrel/qtui/kit/motion/aura_shaders.hpp"
#include "ostrel/qtui/kit/motion/aura_state.hpp"

class QOpenGLFramebufferObject;
class QOpenGLFunctions;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QOpenGLWidget;

namespace ostrel::qtui {

struct ArtFrame;

struct AuraSources {
    const char* vert = aura::VERT;
    const char* frag = aura::FRAG;
    const char* art_frag = aura::ART_FRAG;
};

// An OpenGL failure (a shader that does not build, a context below 3.0, an invalid buffer, an
// error flag after the draws).
class AuraGlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AuraRenderer {
public:
    explicit AuraRenderer(AuraSources sources = {});
    ~AuraRenderer();
    AuraRenderer(const AuraRenderer&) = delete;
    AuraRenderer& operator=(const AuraRenderer&) = delete;

    // initializeGL: the light program, the vertex buffer, the art program under its own guard. A
    // failure of the light logs the WARNING and sets s.failed.
    void initialize(QOpenGLWidget& widget, AuraState& s);
    // paintGL: one frame under the guard (an error logs the ERROR and sets s.failed).
    void paint(QOpenGLWidget& widget, AuraState& s, bool art_on);
    // Frees the OpenGL resources (the context must be current).
    void release();

    bool has_light_program() const { return prog_ != nullptr; }
    // The context's GL_RENDERER, read by initialize ("" before, or when the context gives none).
    const std::string& renderer_name() const { return renderer_name_; }
    // How often the offscreen buffer was made and the art uploaded (for tests and benchmarks).
    int buffers_made() const { return buffers_made_; }
    int uploads() const { return uploads_; }
    // Frames painted (paintGL calls).
    int frames() const { return frames_; }
    // Tests: runs inside the frame, after the light was set up; may throw.
    std::function<void()> paint_hook;

private:
    void paint_frame(QOpenGLWidget& widget, AuraState& s, bool art_on);
    void paint_art(QOpenGLWidget& widget, QOpenGLFunctions* f, AuraState& s, const ArtFrame& frame);
    void draw_triangle(QOpenGLShaderProgram& program, QOpenGLFunctions* f);

    AuraSources sources_;
    std::string renderer_name_;
    std::unique_ptr<QOpenGLShaderProgram> prog_;
    std::unique_ptr<QOpenGLShaderProgram> art_prog_;
    QOpenGLBuffer vbo_{QOpenGLBuffer::VertexBuffer};
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    std::unique_ptr<QOpenGLTexture> art_tex_;
    int buffers_made_ = 0;
    int uploads_ = 0;
    int frames_ = 0;
};

}  // namespace ostrel::qtui
