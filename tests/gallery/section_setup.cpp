// The setup guide's screens at 1180 × 760 (shown at half size): the TikTok name with its check,
// "Getting ready" idle, installing with the ring, and after a failed Java download, and the last
// screen. Painted backdrop (no light offscreen), motion off, a fresh folder as ROOT.

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/ring.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::gallery {

namespace {

using qtui::SetupWindow;

// Puts the caption under the picture in one cell, so the grid can place the two as a unit. The
// pixmap is made from img here, so the caller may pass a temporary image. The cell belongs to the
// given parent, and the labels belong to the cell.
QWidget* picture(const QImage& img, const QString& caption, QWidget* parent) {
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
    return cell;
}

// Takes a still picture of a window whose state the caller has already set. It is rendered at the
// window's own size and then halved, so a window 1180 wide gives a picture 590 wide. The window is
// only hidden again, not destroyed: its owner stays the calling block.
QImage shot(SetupWindow& w) {
    // Must be set before show(): the window is then laid out and styled like a visible one, yet
    // does not appear on the desktop.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it needs a fill. Black also lies behind whatever the
    // window paints half transparent.
    img.fill(Qt::black);
    w.render(&img);
    w.hide();
    return img.scaled(w.width() / 2, w.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Each block below makes its own window, puts it in one state by hand, takes its picture and
// destroys it at the closing brace. Only the still pictures go into the grid, so no state can leak
// from one window to the next.
void build_setup(QWidget* parent, const qtui::theme::ThemeTable&) {
    // Static, because QTemporaryDir deletes its folder when destroyed: a plain local would remove
    // the folder on return while the root path still names it.
    static QTemporaryDir dir;
    set_root_for_tests(dir.path().toStdString());
    const Json cfg = Json::parse(R"({"minecraft": {"server_dir": "server"},
                                     "tiktok": {"username": "YOUR_TIKTOK_USERNAME"}})");
    qtui::SetupOptions o;
    // Answers every variable name with "not set", so the pictures do not depend on the environment
    // of the machine that runs the gallery.
    o.places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // A constant time, so that nothing drawn from it differs between two runs.
    o.time_of_day = [] { return QTime(14, 3, 7); };
    o.make_light = [] { return nullptr; };

    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(16);
    int i = 0;
    // The running count gives the place, two pictures to a row: the fifth call has i = 4 and lands
    // in row 2, column 0. The order of the blocks is therefore the order in the grid.
    auto add = [&](const QImage& img, const QString& caption) {
        grid->addWidget(picture(img, caption, parent), i / 2, i % 2);
        ++i;
    };
    {
        SetupWindow w(cfg, o);
        w.tt->setText("anna.live");
        add(shot(w), "tiktok, a name typed");
    }
    {
        SetupWindow w(cfg, o);
        w.go(std::string("ready"));
        add(shot(w), "ready, idle");
    }
    {
        SetupWindow w(cfg, o);
        w.go(std::string("ready"));
        // A bare job object is put in place and nothing is started here; the button, ring and
        // status line are then set by hand to match a running install.
        w.job = std::make_shared<qtui::InstallJob>();
        w.install_btn->hide();
        w.ring->set_value(0.7);
        w.ring->set_shown(0.62);
        w.ring->set_spin(40.0);
        w.ring->show();
        // Puts the ring on top of its sibling widgets, so none of them covers it in the picture.
        w.ring->raise();
        w.r_status->setText(QString::fromUtf8("Building your world server\u2026"));
        add(shot(w), "ready, installing");
    }
    {
        SetupWindow w(cfg, o);
        w.go(std::string("ready"));
        // Both lines go in before the details button is clicked further down, so the box opens
        // with its text already there.
        w.detail("Java 21: downloading Eclipse Temurin 21 from adoptium.net");
        w.detail("Problem: The Java 21 download from adoptium.net was damaged (checksum mismatch).");
        w.r_err->setTextFormat(Qt::RichText);
        w.r_err->setText(
            "That didn't work. Check your internet connection and try again. Or install Java 21 from "
            "<a style=\"color:#C4B5FD\" href=\"#\">adoptium.net</a> and click \"Look for Java again\".");
        w.install_btn->setText("Try again");
        w.java_again->show();
        // Opened as the streamer opens it, on the laid-out window: the box lies beside its link.
        w.setAttribute(Qt::WA_DontShowOnScreen);
        w.show();
        // Lets the pending layout and resize events run, so the click finds the widgets at their
        // final places. The show() inside shot() then meets a window that is already visible and
        // leaves the opened box alone.
        QApplication::processEvents();
        w.details_btn->click();
        add(shot(w), "ready, Java failed, details open");
    }
    {
        // cfg is const and shared by the blocks above, so the name is changed in a copy.
        Json named = cfg;
        named["tiktok"]["username"] = "anna.live";
        SetupWindow w(named, o);
        w.go(std::string("done"));
        add(shot(w), "done, with the name");
    }
}

// The guide on a 1024 x 640 screen (its available area the whole screen, no window frame), after
// a failed Java download with a long error and the Details box opened: the screen at full size,
// the guide where it opens on it.
void build_setup_small(QWidget* parent, const qtui::theme::ThemeTable&) {
    // This builder has its own folder and sets the root itself, so it works whether or not
    // build_setup has run before it.
    static QTemporaryDir dir;
    set_root_for_tests(dir.path().toStdString());
    const Json cfg = Json::parse(R"({"minecraft": {"server_dir": "server"},
                                     "tiktok": {"username": "anna.live"}})");
    const QRect area(0, 0, 1024, 640);
    qtui::SetupOptions o;
    o.places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    o.time_of_day = [] { return QTime(14, 3, 7); };
    o.make_light = [] { return nullptr; };
    // Reports a fixed area instead of the real screen's, so the guide is fitted to 1024 x 640 on
    // every machine.
    o.screen_area = [area] { return std::optional<QRect>(area); };
    auto* w = new SetupWindow(cfg, o);
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    w->go(std::string("ready"));
    w->detail("Java 21: downloading Eclipse Temurin 21 from adoptium.net");
    w->detail("Problem: The Java 21 download from adoptium.net was damaged (checksum mismatch).");
    w->r_err->setTextFormat(Qt::RichText);
    w->r_err->setText(
        "That didn't work. Check your internet connection and try again. Or install Java 21 from "
        "<a style=\"color:#C4B5FD\" href=\"#\">adoptium.net</a> and click \"Look for Java again\".");
    w->install_btn->setText("Try again");
    w->java_again->show();
    w->details_btn->click();
    // Handling one layout event can post further ones, so the queue is run three times before the
    // geometry is read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor("#3A3F47"));  // the desktop around the window
    // The offset is the window's place within the area: a window at (40, 20) is drawn 40 pixels in
    // and 20 down, with the desktop colour left around it.
    w->render(&img, w->geometry().topLeft() - area.topLeft());
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(img));
    label->move(0, 0);
    w->hide();
    // The window has no parent to free it, and the label keeps its own pixmap, so it can go now.
    delete w;
}

// The width holds two halved guides of 590, the gap of 16 and both margins of 24, which is 1244.
GallerySection setup{{"setup", QSize(1260, 1260), build_setup, {}, {}}};
// The same size as the screen area in build_setup_small, which is drawn unscaled; change the two
// together.
GallerySection setup_small{{"setup_small_screen", QSize(1024, 640), build_setup_small, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
