// qtui_gallery: every kit section in both themes, offscreen, motion off, ratio 1.

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "gallery.hpp"
#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/look/stylesheet.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::gallery {

// Renders the registered sections in each theme to PNG files: main fixes the environment, installs
// a theme manager, then for each theme and section builds the content on a Backdrop, shows it,
// grabs it and deletes it. The list is a function-local static because GallerySection objects in
// other source files push into it before main runs, in an order C++ leaves open; the first call
// creates it, whoever makes it. Backdrop paints its widget and the image it hands out as a
// backdrop through one draw method, so the two match.
std::vector<Section>& sections() {
    static std::vector<Section> all;
    return all;
}

namespace {

// The page behind a section: the page colour, with a soft violet light at night so the glass
// surfaces have something to show. It is its own backdrop root, as the main window's is.
class Backdrop : public QWidget, public qtui::RootHolder, public qtui::BackdropSource {
public:
    Backdrop(bool night, QColor page, std::function<void(QPainter&, QRect)> extra)
        : night_(night), page_(page), extra_(std::move(extra)) {}
    QWidget* root() const override { return const_cast<Backdrop*>(this); }
    // Draws the page afresh rather than grabbing the widget, so child widgets are not in the
    // image. A new QImage holds undefined pixels; draw covers them because it starts by filling
    // the whole rect.
    QImage grab_backdrop() override {
        QImage img(size(), QImage::Format_RGB32);
        QPainter p(&img);
        draw(p);
        return img;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        draw(p);
    }

private:
    void draw(QPainter& p) {
        p.fillRect(rect(), page_);
        // Both lights scale with the section: at 1000x720 the first is centred at (250, 108) with
        // radius 700, the second at (900, 648) with radius 500.
        if (night_) {
            QRadialGradient glow(QPointF(width() * 0.25, height() * 0.15), width() * 0.7);
            glow.setColorAt(0.0, qtui::tokens::qc("#6D5BFF", 90));
            glow.setColorAt(1.0, qtui::tokens::qc("#6D5BFF", 0));
            p.fillRect(rect(), glow);
            QRadialGradient rose(QPointF(width() * 0.9, height() * 0.9), width() * 0.5);
            rose.setColorAt(0.0, qtui::tokens::qc("#FF7AC8", 50));
            rose.setColorAt(1.0, qtui::tokens::qc("#FF7AC8", 0));
            p.fillRect(rect(), rose);
        }
        // Sections may leave backdrop empty, and calling an empty std::function throws.
        if (extra_) extra_(p, rect());
    }

    bool night_;
    QColor page_;
    std::function<void(QPainter&, QRect)> extra_;
};

}  // namespace

}  // namespace ostrel::gallery

int main(int argc, char** argv) {
    using namespace ostrel;
    // OSTREL_GALLERY_DISPLAY=1 keeps the display's platform, for the OpenGL pictures (under Xvfb).
    const char* on_display = std::getenv("OSTREL_GALLERY_DISPLAY");
    // The environment must be set before the application object exists, since Qt picks its
    // platform plugin while constructing it.
    if (!on_display || std::string(on_display) != "1") setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELMORA_REDUCE_MOTION", "1", 1);
    setenv("VELMORA_NO_INTRO", "1", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    std::filesystem::path out = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path("gallery");
    std::filesystem::create_directories(out);

    // OSTREL_GALLERY_ONLY="a,b" renders only the sections of those names.
    const char* only = std::getenv("OSTREL_GALLERY_ONLY");
    // Commas around both list and name force whole-name matches: "aura_home" becomes
    // ",aura_home,", which does not contain ",aura,". Unset or empty selects everything; spaces
    // are not trimmed.
    const auto wanted = [only](const std::string& name) {
        if (!only || !*only) return true;
        const std::string list = std::string(",") + only + ",";
        return list.find("," + name + ",") != std::string::npos;
    };
    // Qt is told of the program name only, so the output folder in argv[1] stays out of its
    // argument parsing.
    int qt_argc = 1;
    qtui::VelmoraApplication app(qt_argc, argv);
    qtui::look::register_font_folder(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "fonts");
    // Declared before store, so the settings object is destroyed, and writes its file, before the
    // directory is removed.
    QTemporaryDir store_dir;
    QSettings store(store_dir.filePath("theme.ini"), QSettings::IniFormat);
    qtui::theme::install(app, &store);

    int written = 0;
    for (const auto& [name, table] : qtui::theme::THEMES) {
        qtui::theme::manager()->set(QString::fromUtf8(name.data(), qsizetype(name.size())));
        for (const auto& section : gallery::sections()) {
            if (!wanted(section.name.toStdString())) continue;
            auto* root =
                new gallery::Backdrop(table.night(), qtui::tokens::qc(table.at("page")), section.backdrop);
            root->resize(section.size);
            section.build(root, table);
            root->show();
            // Needs the shown root; the events it queues are then delivered by processEvents,
            // before the grab.
            if (section.after_show) section.after_show(root);
            QApplication::processEvents();
            qtui::cardstyle::invalidate(root);
            QPixmap shot = root->grab();
            auto file = out / (section.name.toStdString() + "_" + std::string(name) + ".png");
            if (!shot.save(QString::fromStdString(file.string()))) {
                std::fprintf(stderr, "cannot write %s\n", file.c_str());
                return 1;
            }
            std::printf("%s\n", file.c_str());
            ++written;
            // Takes the section's child widgets with it, so nothing carries over into the next
            // picture.
            delete root;
        }
    }
    std::printf("%d pictures\n", written);
    return 0;
}
