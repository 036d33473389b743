// A page entrance over the night root, frozen 0.2 s after it began (fake clock): the head has
// nearly risen, the cards follow one after another, the rest of the page is fading in.

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "gallery.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/curtain.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/qtui/kit/motion/page_head.hpp"

namespace ostrel::gallery {

namespace {

// Freezes a page's entrance partway through. build stacks a NightRoot, an area, this page and a
// Curtain, and names the last three; play later finds them by name, since the two functions share
// no pointers. play sets the fake clock to a start time, lets the curtain begin, then moves the
// clock on by 0.2 s. That order matters: the entrance must start at the first time to be seen at
// the second. The page offers its head labels through PageHead.
class Page : public QWidget, public qtui::PageHead {
public:
    explicit Page(QWidget* parent) : QWidget(parent) {
        setObjectName("GalleryPage");
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(28, 24, 28, 24);
        col->setSpacing(6);
        kicker_ = new QLabel("GAME LIBRARY");
        kicker_->setStyleSheet("font-size: 11px; letter-spacing: 2px; color: #A99BFF;");
        h1_ = new QLabel("Pick tonight's game");
        h1_->setStyleSheet("font-size: 30px; font-weight: 700;");
        sub_ = new QLabel("Every card below is a world your viewers can shape.");
        sub_->setStyleSheet("font-size: 14px;");
        col->addWidget(kicker_);
        col->addWidget(h1_);
        col->addWidget(sub_);
        col->addSpacing(18);
        auto* grid = new QGridLayout;
        grid->setSpacing(16);
        const char* names[] = {"Survival", "Parkour", "Dropper", "Horror", "Blocks", "Replace"};
        for (int i = 0; i < 6; ++i) {
            // Index 4, "Blocks", gets the other frame kind and lands in the middle of the second
            // row.
            QFrame* card = glass_frame(i == 4 ? "Tile" : "Card");
            auto* inner = new QVBoxLayout(card);
            inner->setContentsMargins(18, 16, 18, 16);
            auto* title = new QLabel(names[i]);
            title->setStyleSheet("font-size: 17px; font-weight: 600; background: transparent;");
            inner->addWidget(title);
            inner->addStretch();
            card->setMinimumHeight(150);
            grid->addWidget(card, i / 3, i % 3);
        }
        col->addLayout(grid);
        col->addStretch();
    }
    // These getters serve callers that know the page just as a PageHead. The labels stay owned by
    // the page.
    QLabel* kicker() const override { return kicker_; }
    QLabel* h1() const override { return h1_; }
    QLabel* sub() const override { return sub_; }

private:
    QLabel* kicker_;
    QLabel* h1_;
    QLabel* sub_;
};

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* root = new qtui::NightRoot;
    root->setParent(parent);
    // Sizes are set by hand from the parent's size at this moment; no layout would carry a later
    // resize down to the root, area or page.
    root->setGeometry(QRect(QPoint(0, 0), parent->size()));
    auto* area = new QWidget(root);
    area->setObjectName("GalleryArea");
    area->setGeometry(0, 0, parent->width(), parent->height());
    auto* page = new Page(area);
    page->setGeometry(area->rect());
    (new qtui::Curtain(root))->setObjectName("GalleryCurtain");
}

void play(QWidget* backdrop) {
    // Static, so the fake clock outlives this call and the time set at the end still holds when
    // the picture is drawn. A second call reuses it.
    static std::unique_ptr<qtui::motion::ScopedFakeClock> clock;
    if (!clock) clock = std::make_unique<qtui::motion::ScopedFakeClock>();
    qtui::motion::set_timers_enabled(false);
    // These classes carry no Q_OBJECT: found by name, then cast.
    auto* root = dynamic_cast<qtui::NightRoot*>(backdrop->findChild<QWidget*>("Root"));
    auto* area = backdrop->findChild<QWidget*>("GalleryArea");
    auto* page = backdrop->findChild<QWidget*>("GalleryPage");
    auto* curtain = dynamic_cast<qtui::Curtain*>(backdrop->findChild<QWidget*>("GalleryCurtain"));
    // Leaves before the clock or the environment is touched. "Root" is not set in build, so that
    // search relies on the name NightRoot has by itself.
    if (!root || !area || !page || !curtain) return;
    clock->set(1000.0);
    const char* reduce = std::getenv("VELMORA_REDUCE_MOTION");
    // Copied before unsetenv, which may invalidate the pointer getenv returned.
    std::string kept = reduce ? reduce : "";
    unsetenv("VELMORA_REDUCE_MOTION");  // the entrance plays only with motion
    curtain->play(root, page, area);
    // Put back just if it was set before: an empty value returns as empty, an unset variable stays
    // unset.
    if (reduce) setenv("VELMORA_REDUCE_MOTION", kept.c_str(), 1);
    clock->set(1000.2);
}

GallerySection section{{"curtain", QSize(1000, 700), build, play, {}}};

}  // namespace

}  // namespace ostrel::gallery
