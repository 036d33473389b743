/*
 * Draws a backdrop in two passes: the light program fills an offscreen buffer, which is blitted
 * onto the widget's framebuffer, and an optional art program then blends a picture over it.
 * initialize() builds the programs and the triangle both passes share, paint() wraps each frame,
 * and release() frees the GL objects; all of them need the widget's context to be current. Errors
 * travel as exceptions and end up as s.failed in the shared state, after which a frame only clears
 * to the background colour.
 */
#include "ostrel/qtui/kit/motion/aura_renderer.hpp"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLWidget>
#include <string>

#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/motion/aura_uniforms.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::qtui {

// W and H are the size of the blit's target, not of the offscreen buffer, because the art is drawn
// straight onto the widget's framebuffer.
struct ArtFrame {
    aura::ArtUniforms u;
    int W, H;
};

namespace {

constexpr unsigned GL_NO_ERROR_ = 0;
constexpr GLenum GL_FRAMEBUFFER_ = 0x8D40;
constexpr GLenum GL_RENDERER_ = 0x1F01;

void clear_to_bg(QOpenGLFunctions* f) {
    const QColor bg = tokens::qc(tokens::BG);
    f->glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), 1.0f);
    f->glClear(backdrop::GL_COLOR_BUFFER_BIT_);
}

// VERT plus one fragment source, `p` bound to location 0; null when a source does not compile or
// the link fails (the log is kept in the error text).
std::unique_ptr<QOpenGLShaderProgram> build(const char* vert, const char* frag, std::string* log) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    // A vertex shader that fails skips the fragment shader, so the log speaks of the first
    // failure.
    bool compiled = program->addShaderFromSourceCode(QOpenGLShader::Vertex, vert) &&
                    program->addShaderFromSourceCode(QOpenGLShader::Fragment, frag);
    // An attribute location takes effect only at linking, so it is bound before link(). Both
    // programs then read the triangle from location 0.
    program->bindAttributeLocation("p", 0);
    if (!compiled || !program->link()) {
        if (log) *log = program->log().toStdString();
        return nullptr;
    }
    return program;
}

}  // namespace

AuraRenderer::AuraRenderer(AuraSources sources) : sources_(sources) {}

AuraRenderer::~AuraRenderer() = default;

// With prog_ gone, paint() only clears until initialize() has run again. The null art_tex_ makes
// the next art pass upload the picture even if it is not marked dirty.
void AuraRenderer::release() {
    art_tex_.reset();
    fbo_.reset();
    if (vbo_.isCreated()) vbo_.destroy();
    art_prog_.reset();
    prog_.reset();
}

void AuraRenderer::initialize(QOpenGLWidget& widget, AuraState& s) {
    try {
        QOpenGLContext* ctx = widget.context();
        if (!ctx) throw AuraGlError("no OpenGL context");
        // Read before the version check, so the name is known even when the context is refused.
        if (const auto* name = ctx->functions()->glGetString(GL_RENDERER_))
            renderer_name_ = reinterpret_cast<const char*>(name);
        // glBlitFramebuffer needs OpenGL 3.0 or OpenGL ES 3.0.
        if (ctx->format().majorVersion() < 3) {
            throw AuraGlError("OpenGL " + std::to_string(ctx->format().majorVersion()) + "." +
                              std::to_string(ctx->format().minorVersion()) + " is below 3.0");
        }
        std::string log;
        auto light = build(sources_.vert, sources_.frag, &log);
        if (!light) throw AuraGlError("light program: " + log);
        if (!vbo_.isCreated() && !vbo_.create()) throw AuraGlError("vertex buffer not created");
        vbo_.bind();
        // One triangle larger than the screen: its long edge runs along x + y = 2 and touches the
        // corner (1, 1), so the whole square from -1 to 1 is covered without a diagonal seam.
        const float tri[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
        vbo_.allocate(tri, int(sizeof tri));
        vbo_.release();
        // Assigned only once the buffer is filled, so a non-null prog_ means the triangle is ready
        // as well.
        prog_ = std::move(light);
        try {
            // The art program is optional: if it cannot be built, the light pass still works and
            // the state reports None.
            art_prog_ = build(sources_.vert, sources_.art_frag, nullptr);
        } catch (...) {
            art_prog_.reset();
        }
        s.art_prog = art_prog_ ? ArtProgram::Available : ArtProgram::None;
    } catch (...) {
        gui_log().warning("Viruz Eder unavailable (OpenGL shader failed); plain background");
        prog_.reset();
        s.failed = true;
    }
}

void AuraRenderer::paint(QOpenGLWidget& widget, AuraState& s, bool art_on) {
    ++frames_;
    try {
        paint_frame(widget, s, art_on);
    } catch (...) {
        gui_log().exception("Viruz Eder failed; plain background from now on");
        s.failed = true;
    }
}

void AuraRenderer::draw_triangle(QOpenGLShaderProgram& program, QOpenGLFunctions* f) {
    vbo_.bind();
    program.enableAttributeArray(0);
    // Two floats per vertex, read from whichever buffer is bound at this call, so vbo_ must be
    // bound first.
    program.setAttributeBuffer(0, backdrop::GL_FLOAT_, 0, 2);
    f->glDrawArrays(backdrop::GL_TRIANGLES_, 0, 3);
    program.disableAttributeArray(0);
    vbo_.release();
}

void AuraRenderer::paint_frame(QOpenGLWidget& widget, AuraState& s, bool art_on) {
    // Where the platform offers no OpenGL widget there is no context and nothing to draw into.
    if (!widget.context()) {
        s.failed = true;
        return;
    }
    QOpenGLFunctions* f = widget.context()->functions();
    if (s.failed || !prog_) {
        clear_to_bg(f);
        return;
    }
    // glGetError returns one recorded error per call, hence the loop; the check after the frame
    // then sees only what this frame caused.
    while (f->glGetError() != GL_NO_ERROR_) {
    }  // errors of others are not ours
    const double dpr = widget.devicePixelRatioF();
    const aura::Uniforms u = aura::aura_uniforms(s, widget.size(), dpr, art_on);
    const auto& z = u.sizes;
    // The buffer is kept between frames and made again only when the computed size changes.
    if (!fbo_ || fbo_->width() != z.w || fbo_->height() != z.h) {
        fbo_.reset();
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(z.w, z.h);
        ++buffers_made_;
    }
    if (!fbo_->isValid()) throw AuraGlError("offscreen buffer is not valid");
    fbo_->bind();
    f->glViewport(0, 0, z.w, z.h);
    prog_->bind();
    const auto& l = u.light;
    prog_->setUniformValue("R", aura::v2(l.R));
    prog_->setUniformValue("T", GLfloat(l.T));
    prog_->setUniformValue("I", GLfloat(l.I));
    prog_->setUniformValue("A", aura::v3(l.ABC[0]));
    prog_->setUniformValue("B", aura::v3(l.ABC[1]));
    prog_->setUniformValue("C", aura::v3(l.ABC[2]));
    prog_->setUniformValue("K", aura::v3(l.K));
    prog_->setUniformValue("P", aura::v2(l.P));
    prog_->setUniformValue("S", aura::v2(l.S));
    prog_->setUniformValue("N", GLfloat(l.N));
    prog_->setUniformValue("LP", aura::v2(l.LP));
    prog_->setUniformValue("G", aura::v4(l.G));
    prog_->setUniformValue("E", GLfloat(l.E));
    // Runs with the offscreen buffer and the light program bound; an exception from it is caught
    // in paint() and sets s.failed like any other.
    if (paint_hook) paint_hook();
    draw_triangle(*prog_, f);
    prog_->release();
    fbo_->release();

    QOpenGLExtraFunctions* x = widget.context()->extraFunctions();
    x->glBindFramebuffer(backdrop::GL_READ_FRAMEBUFFER_, fbo_->handle());
    // QOpenGLWidget renders into a framebuffer of its own, so the target is its handle and not 0.
    x->glBindFramebuffer(backdrop::GL_DRAW_FRAMEBUFFER_, widget.defaultFramebufferObject());
    x->glBlitFramebuffer(0, 0, z.w, z.h, 0, 0, z.W, z.H, backdrop::GL_COLOR_BUFFER_BIT_,
                         backdrop::GL_LINEAR_);
    // Binds the read and the draw target together, so the art pass and whatever follows work on
    // the widget's framebuffer.
    x->glBindFramebuffer(GL_FRAMEBUFFER_, widget.defaultFramebufferObject());

    if (art_on && art_prog_ && s.has_art_img && u.art) paint_art(widget, f, s, ArtFrame{*u.art, z.W, z.H});
    const GLenum err = f->glGetError();
    if (err != GL_NO_ERROR_) throw AuraGlError("OpenGL error " + std::to_string(err) + " after the frame");
}

void AuraRenderer::paint_art(QOpenGLWidget&, QOpenGLFunctions* f, AuraState& s, const ArtFrame& frame) {
    // The upload happens for a new or changed picture only. The image is flipped vertically
    // because QImage stores its top row first, while OpenGL counts texture rows from the bottom.
    if (!art_tex_ || s.art_tex_dirty) {
        if (art_tex_) art_tex_->destroy();
        art_tex_ = std::make_unique<QOpenGLTexture>(s.art_img.mirrored(false, true),
                                                    QOpenGLTexture::DontGenerateMipMaps);
        art_tex_->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
        art_tex_->setWrapMode(QOpenGLTexture::ClampToEdge);
        s.art_tex_dirty = false;
        ++uploads_;
    }
    const auto& a = frame.u;
    const aura::ScissorBox box = aura::art_scissor(a);
    // Leaves before any GL state is changed, so there is nothing to restore.
    if (box.empty()) return;
    art_prog_->bind();
    art_prog_->setUniformValue("AR", aura::v4(a.AR));
    art_prog_->setUniformValue("CL", aura::v4(a.CL));
    art_prog_->setUniformValue("AP", aura::v4(a.AP));
    art_prog_->setUniformValue("PA", aura::v2(a.PA));
    art_prog_->setUniformValue("T", GLfloat(a.T));
    f->glActiveTexture(GL_TEXTURE0);
    art_tex_->bind(0);
    // A sampler takes the number of the texture unit, here 0 as activated above, not the texture's
    // id.
    art_prog_->setUniformValue("TX", GLint(0));
    // The viewport still has the offscreen size from the light pass.
    f->glViewport(0, 0, frame.W, frame.H);
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(box.x, box.y, box.w, box.h);
    f->glEnable(GL_BLEND);
    // With a source alpha of 0.25 a pixel becomes a quarter art and three quarters of the light
    // already there.
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_triangle(*art_prog_, f);
    // Both must be off again: the next frame's light pass would otherwise be blended, and
    // scissoring also cuts glBlitFramebuffer.
    f->glDisable(GL_BLEND);
    f->glDisable(GL_SCISSOR_TEST);
    art_tex_->release(0);
    art_prog_->release();
}

}  // namespace ostrel::qtui
