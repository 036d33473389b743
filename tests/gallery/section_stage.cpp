// The game stage: the seven games' stages over the night root, tall and normal, at t = 0 and
// t = 20 s (the pan at its two ends); and the stage's glow alone around a stand-in for the OpenGL
// root's art (the hand-over).

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "gallery.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"
#include "ostrel/qtui/kit/stage/game_stage.hpp"
#include "ostrel/qtui/kit/stage/game_stage_painter.hpp"

namespace ostrel::gallery {

namespace {

constexpr const char* MODES[] = {"survival", "parkour", "dropper",  "horror",
                                 "blocks",   "replace", "playrooms"};
constexpr int STAGE_W = 720;
constexpr int GAP = 16;

qtui::GameStage* make_stage(QWidget* parent, const char* mode, bool tall, double t) {
    auto* s = new qtui::GameStage;
    s->setParent(parent);
    auto* row = new QHBoxLayout(s);
    auto* titles = new QVBoxLayout;
    auto* kicker = new QLabel(tall ? "DASHBOARD" : "SETTINGS");
    kicker->setProperty("role", "kicker");
    auto* h1 = new QLabel(mode);
    h1->setProperty("role", "stageH1");
    QFont f = h1->font();
    f.setPixelSize(30);
    f.setWeight(QFont::DemiBold);
    h1->setFont(f);
    titles->addWidget(kicker);
    titles->addWidget(h1);
    titles->addStretch(1);
    row->addLayout(titles);
    row->addStretch(1);
    s->set_mode(mode, tall);
    s->resize(STAGE_W, tall ? 268 : 212);
    // Cursor at the centre: no parallax; the tick only moves the stage's time.
    s->set_cursor_for_tests([s] { return s->mapToGlobal(QPoint(s->width() / 2, s->height() / 2)); });
    s->ambient_tick(s->t0() + t);
    return s;
}

QSize stages_size() { return {2 * STAGE_W + 3 * GAP, 7 * (268 + GAP) + GAP}; }

void build_stages(QWidget* parent, double t) {
    auto* root = new qtui::NightRoot;
    root->setParent(parent);
    root->setGeometry(QRect(QPoint(0, 0), stages_size()));
    int y = GAP;
    for (const char* mode : MODES) {
        make_stage(parent, mode, true, t)->move(GAP, y);
        make_stage(parent, mode, false, t)->move(2 * GAP + STAGE_W, y + 28);
        y += 268 + GAP;
    }
}

// Stands for the OpenGL root that took the art: the night colour with the cover on the screen,
// and the stage's own case D (the glow alone, clear of the screen) over it.
class HandedOver : public QWidget {
public:
    HandedOver(const char* mode, bool tall) : mode_(mode) {
        stage_.set_mode(mode, tall);
        stage_.resize(STAGE_W, tall ? 268 : 212);
        setFixedSize(stage_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor("#07060E"));
        const QRectF sr = stage_.screen_rect();
        if (auto c = qtui::stage::cover(mode_)) p.drawPixmap(sr, *c, QRectF(c->rect()));
        qtui::stage::StageFrame f;
        f.kind = qtui::stage::StageCase::D;
        f.tint = stage_.tint();
        f.screen = sr;
        f.glow = qtui::stage::make_aura_glow(width(), height(), 1.0, stage_.tint(), sr);
        qtui::stage::GameStagePainter::paint(p, QRectF(rect()), f);
    }

private:
    const char* mode_;
    qtui::GameStage stage_;
};

void build_handed(QWidget* parent) {
    auto* col = new QVBoxLayout(parent);
    col->setContentsMargins(GAP, GAP, GAP, GAP);
    col->setSpacing(GAP);
    col->addWidget(new HandedOver("parkour", true));
    col->addWidget(new HandedOver("dropper", false));
    col->addStretch(1);
}

GallerySection t0{{"stage_t0",
                   stages_size(),
                   [](QWidget* parent, const qtui::theme::ThemeTable&) { build_stages(parent, 0.0); },
                   {},
                   {}}};
GallerySection t20{{"stage_t20",
                    stages_size(),
                    [](QWidget* parent, const qtui::theme::ThemeTable&) { build_stages(parent, 20.0); },
                    {},
                    {}}};
GallerySection handed{{"stage_handed",
                       QSize(STAGE_W + 2 * GAP, 268 + 212 + 3 * GAP),
                       [](QWidget* parent, const qtui::theme::ThemeTable&) { build_handed(parent); },
                       {},
                       {}}};

}  // namespace

}  // namespace ostrel::gallery
