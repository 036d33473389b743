// The crown painters at several sizes, and the intro at chosen moments of its timeline (painted
// background, no light), each a still picture under a fixed clock.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/splash/crown.hpp"
#include "ostrel/qtui/splash/splash.hpp"

namespace ostrel::gallery {

namespace {

using qtui::splash::Splash;

// Returns the picture's label, not the cell around it. Callers that place the result in a layout
// must take parentWidget(), or the caption would be left behind in a cell that no layout manages.
QLabel* picture(const QImage& img, const QString& caption, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* label = new QLabel(cell);
    label->setPixmap(QPixmap::fromImage(img));
    auto* text = new QLabel(caption, cell);
    text->setProperty("role", "strong");
    v->addWidget(label);
    v->addWidget(text);
    return label;
}

void build_crowns(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    for (int size : {32, 64, 128, 256}) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; clearing it lets the page show through wherever the
        // crown paints nothing.
        img.fill(Qt::transparent);
        QPainter p(&img);
        qtui::splash::paint_crown(p, QRectF(0, 0, size, size));
        // Ends painting before the image is read below; otherwise the painter would stay active on
        // it until the end of the loop body.
        p.end();
        row->addWidget(picture(img, QString("tile %1").arg(size), parent)->parentWidget());
    }
    {
        QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor("#3A2F7A"));
        QPainter p(&img);
        qtui::splash::paint_crown(p, QRectF(0, 0, 128, 128), false);
        p.end();
        row->addWidget(picture(img, "no ring", parent)->parentWidget());
    }
    {
        QImage img(96, 72, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor("#040308"));
        QPainter p(&img);
        qtui::splash::paint_crown_mark(p, QRectF(0, 0, 96, 72), QColor("#FFFFFF"));
        p.end();
        row->addWidget(picture(img, "mark 96", parent)->parentWidget());
    }
    // Takes up the spare width on the right, so the tiles stay together at the left instead of
    // spreading out.
    row->addStretch(1);
}

// The whole intro window, children included, over black, at `t` seconds (or before start).
QImage intro_at(std::optional<double> t, bool motion) {
    // The fake clock is made before the Splash and so outlives it, which keeps the whole life of
    // the intro on fake time. For t = 2.2 the intro starts at 10.0 and its tick runs at 12.2.
    qtui::motion::ScopedFakeClock clock(10.0);
    qtui::splash::SplashOptions o;
    o.motion = motion;
    Splash s("v1.3.15", o);
    // Without a time the intro is neither started nor ticked, and the picture shows it just as
    // constructed.
    if (t) {
        s.start();
        // The advance has to fall between start() and tick(): before start() it would only shift
        // the beginning, and after tick() it would come too late for the picture.
        clock.advance(*t);
        s.tick();
    }
    QImage img(Splash::W, Splash::H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so the black fill remains wherever the
    // intro itself paints nothing.
    s.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.scaled(Splash::W / 2, Splash::H / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void build_intro(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(16);
    const struct {
        std::optional<double> t;
        bool motion;
        const char* caption;
    } frames[] = {
        {std::nullopt, true, "before start"},
        {1.0, true, "t = 1.0 s"},
        {2.2, true, "t = 2.2 s"},
        {10.0, false, "motion off, after start"},
    };
    int i = 0;
    for (const auto& f : frames) {
        // intro_at returns a finished image and drops its fake clock before the next frame begins,
        // so the four moments do not affect one another. Frames fill the grid two to a row.
        grid->addWidget(picture(intro_at(f.t, f.motion), f.caption, parent)->parentWidget(), i / 2, i % 2);
        ++i;
    }
}

GallerySection crowns{{"crown", QSize(900, 340), build_crowns, {}, {}}};
GallerySection intro{{"intro", QSize(1180, 780), build_intro, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
