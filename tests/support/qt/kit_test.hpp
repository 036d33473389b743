#pragma once

// The window tests' fixture and helpers. Every window test program links the shared main of
// qt_test_main.cpp: offscreen (unless the entry sets QT_QPA_PLATFORM), VELMORA_REDUCE_MOTION and
// VELMORA_NO_INTRO "1", a fresh XDG_CONFIG_HOME, TMPDIR and HOME, device pixel ratio 1, the
// shipped fonts registered and one VelmoraApplication. Nothing else is installed (no theme, no
// wheel guard): tests of the state before installation see it.

#include <gtest/gtest.h>

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <QtGlobal>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "temp_root.hpp"

namespace ostrel::testing {

// Tear-down closes popups, hides the tooltip, deletes the top-level widgets and runs the deferred
// deletions. A style-sheet parse warning or a "QPainter::begin"/"QPainter::end" warning fails the
// test, and so does a failure caught by VelmoraApplication::notify unless the test expects it.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The theme installation most window tests want: theme::install with an INI store in a
    // temporary folder of this process, once per process (later calls do nothing).
    static void install_theme_once();

    // For the one test that makes notify catch on purpose.
    void expect_notify_failures() { notify_failures_expected_ = true; }
    // Every Qt message seen during the test, as "<type>: <text>".
    std::vector<std::string> qt_messages() const;

private:
    bool notify_failures_expected_ = false;
    int notify_failures_at_start_ = 0;
    const void* app_at_start_ = nullptr;  // a test may make a new application object
};

// Runs the deferred deletions (processEvents does not).
void drain_deferred_deletes();

// The pixel at (x, y) composited over opaque black (premultiplied channels): what a translucent
// picture shows on a black backdrop, without the rounding loss of un-premultiplying.
QColor over_black(const QImage& image, int x, int y);

// The pixel at `at`, over black, is `expected` within `tolerance` per channel.
::testing::AssertionResult pixel_near(const QImage& image, QPoint at, const QColor& expected,
                                      int tolerance = 3);

// Destroys the application object and makes a new one (fonts registered again). For tests of what
// happens when the application goes.
void recreate_application();

// Motion allowed for the holder's scope (the test main turns it off).
struct MotionOn {
    ScopedEnv env{"VELMORA_REDUCE_MOTION", std::nullopt};
};

// Counts the paint events of the widgets it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// `w` rendered over a transparent image of its size.
QImage rendered(QWidget& w);

// The pixels of `r` (inclusive) with any ink (alpha above 0).
int ink(const QImage& img, const QRect& r);

// True when the test main found no display for the "xcb" platform (every test then skips).
bool display_missing();

}  // namespace ostrel::testing
