#pragma once

// The game stage tests' fixture: a main window whose central widget is a recording stand-in for
// the OpenGL root (or the night root, or nothing), a page (a scroll area) inside it and a stage at
// the page's top; the fake clock from 1000.0; stages with a chosen pixel ratio and a test cover.

#include <QAbstractScrollArea>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/kit/stage/game_stage.hpp"

namespace ostrel::qtui::testing {

// Records what the stage hands over.
class RecordingRoot : public QWidget, public CrownRoot {
public:
    struct Art {
        QImage img;
        QRectF rect;
        QRectF clip;
    };
    void set_light(const std::optional<std::string>&) override {}
    void set_art(const QImage& img, const QRectF& rect, const QRectF& clip) override {
        arts.push_back({img, rect, clip});
    }
    void hide_art() override { ++hides; }
    void set_scroll(int) override {}
    void place_crown(const CrownPlacement&, bool) override {}
    void play_intro(double) override {}
    double intro() const override { return 1.0; }
    void set_intro(double) override {}
    void set_busy(bool) override {}
    bool busy() const override { return false; }
    bool failed() const override { return failed_; }
    ArtProgram art_program() const override { return program; }

    std::vector<Art> arts;
    int hides = 0;
    bool failed_ = false;
    ArtProgram program = ArtProgram::Undecided;
};

// A stage at a chosen ratio.
class RatioStage : public GameStage {
public:
    double dpr() const override { return ratio; }
    double ratio = 1.0;
};

// Left half green, right half magenta: where the pan stands shows in one pixel.
inline QPixmap halves_cover(int w = 1280, int h = 720) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, QColor(0, 255, 0));
    p.fillRect(w / 2, 0, w - w / 2, h, QColor(255, 0, 255));
    p.end();
    return QPixmap::fromImage(img);
}

class StageTest : public ostrel::testing::KitTest {
protected:
    enum class RootKind { None, Crown, Plain };

    // A shown main window with `kind` of root; the page is a scroll area at `page_at` in the root,
    // `page_size` big, holding the stage (fixed height) at its top. Returns the stage.
    RatioStage* build(RootKind kind, QSize stage_size = {900, 212}, QPoint page_at = {20, 96},
                      QSize page_size = {900, 400}) {
        win = new QMainWindow;
        win->resize(page_at.x() + page_size.width() + 40, page_at.y() + page_size.height() + 40);
        QWidget* holder = nullptr;
        if (kind == RootKind::Crown) {
            root = new RecordingRoot;
            holder = root;
            win->setCentralWidget(root);
        } else if (kind == RootKind::Plain) {
            holder = new QWidget;
            win->setCentralWidget(holder);
        } else {
            holder = new QWidget(win);
            holder->setGeometry(0, 0, win->width(), win->height());
        }
        page = new QScrollArea(holder);
        page->setFrameShape(QFrame::NoFrame);
        page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page->setWidgetResizable(true);
        page->setGeometry(QRect(page_at, page_size));
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        stage = new RatioStage;
        stage->setFixedSize(stage_size);
        col->addWidget(stage, 0, Qt::AlignLeft | Qt::AlignTop);
        col->addStretch(1);
        page->setWidget(content);
        win->show();
        win->layout()->activate();
        content->layout()->activate();
        return stage;
    }

    motion::ScopedFakeClock clock{1000.0};
    QMainWindow* win = nullptr;
    RecordingRoot* root = nullptr;
    QScrollArea* page = nullptr;
    RatioStage* stage = nullptr;
};

}  // namespace ostrel::qtui::testing
