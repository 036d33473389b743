/*
 * Brackets each window test with a clean start and a closing check. SetUp empties the message list
 * shared with the test main's Qt handler and notes the application object with its failure count;
 * TearDown removes leftover widgets, then judges what was recorded meanwhile. The list is touched
 * only under its mutex and handed out as a copy. The picture helpers render a widget and compare
 * its pixels as seen over black.
 */
#include "kit_test.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QSettings>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "qt_test_internal.hpp"

namespace ostrel::testing {

namespace {

// Both style-sheet words must occur, in any letter case, while the painter names must match
// exactly.
bool is_fatal_message(const std::string& line) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    bool sheet_parse =
        lower.find("stylesheet") != std::string::npos && lower.find("parse") != std::string::npos;
    bool painter =
        line.find("QPainter::begin") != std::string::npos || line.find("QPainter::end") != std::string::npos;
    return sheet_parse || painter;
}

}  // namespace

void KitTest::SetUp() {
    {
        std::lock_guard lock(detail::qt_messages().mutex);
        detail::qt_messages().all.clear();
    }
    app_at_start_ = qtui::VelmoraApplication::instance();
    if (auto* app = qtui::VelmoraApplication::instance()) notify_failures_at_start_ = app->notify_failures();
}

void KitTest::TearDown() {
    if (QApplication::instance()) {
        // Closing one popup can leave another active, hence the loop; a popup that stays active
        // after close() ends it instead of hanging the test.
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            if (QApplication::activePopupWidget() == popup) break;
        }
        QToolTip::hideText();
        // Deleting one widget may destroy others in the list; QPointer turns null for those.
        // Windows with a parent are left to that parent.
        QList<QPointer<QWidget>> tops;
        for (QWidget* w : QApplication::topLevelWidgets()) tops.append(w);
        for (const auto& w : tops) {
            if (w && !w->parent()) delete w.data();
        }
        // Runs before the messages are read, so warnings from these destructors count against this
        // test.
        drain_deferred_deletes();
    }
    for (const auto& line : qt_messages()) {
        if (is_fatal_message(line)) ADD_FAILURE() << "Qt warned: " << line;
    }
    if (auto* app = qtui::VelmoraApplication::instance(); app && !notify_failures_expected_) {
        // With 2 failures at the start, the same application must still show 2; a different object
        // must show 0.
        EXPECT_EQ(app->notify_failures(), app == app_at_start_ ? notify_failures_at_start_ : 0)
            << "an exception escaped an event handler (see the ERROR line on \"gui\")";
    }
}

std::vector<std::string> KitTest::qt_messages() const {
    std::lock_guard lock(detail::qt_messages().mutex);
    return detail::qt_messages().all;
}

// Needs a live application. The flag outlasts recreate_application(), so a later call does not
// install again.
void KitTest::install_theme_once() {
    static bool done = false;
    if (done) return;
    done = true;
    static auto* folder = new TempDir;  // lives until the process ends, like the manager
    static auto* settings =
        new QSettings(QString::fromStdString((folder->path() / "theme.ini").string()), QSettings::IniFormat);
    qtui::theme::install(*qApp, settings);
}

void drain_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QColor over_black(const QImage& image, int x, int y) {
    QImage one = image.copy(x, y, 1, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // White at alpha 128 is stored as 128 per channel and comes out as (128, 128, 128).
    QRgb p = one.pixel(0, 0);  // premultiplied: the channels are already the colour over black
    return QColor(qRed(p), qGreen(p), qBlue(p));
}

QImage rendered(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    img.fill(Qt::transparent);
    // Empty flags leave out the window background and the children, which render() draws by
    // default.
    w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

int ink(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

::testing::AssertionResult pixel_near(const QImage& image, QPoint at, const QColor& expected, int tolerance) {
    // Outside the picture copy() yields transparent pixels, which would pass for black.
    if (!image.rect().contains(at)) {
        return ::testing::AssertionFailure() << "(" << at.x() << ", " << at.y() << ") is outside the picture";
    }
    QColor got = over_black(image, at.x(), at.y());
    bool ok = std::abs(got.red() - expected.red()) <= tolerance &&
              std::abs(got.green() - expected.green()) <= tolerance &&
              std::abs(got.blue() - expected.blue()) <= tolerance;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << at.x() << ", " << at.y() << ") over black is (" << got.red() << ", " << got.green()
           << ", " << got.blue() << "), expected (" << expected.red() << ", " << expected.green() << ", "
           << expected.blue() << ") within " << tolerance;
}

// Qt allows one application object at a time, so the old one goes first.
void recreate_application() {
    detail::destroy_application();
    detail::make_application();
}

bool display_missing() { return detail::display_missing_flag(); }

}  // namespace ostrel::testing
