/*
 * Checks the dialog in its two forms, fixed by the theme in force when it is built. The night form
 * is a frameless glass panel that centres on its parent, can be dragged, and on showing puts a
 * blurred, veiled backdrop over the parent window; the light form is an ordinary framed dialog
 * with none of this. With motion on, one animation drives the panel's height and opacity and the
 * backdrop's strength together. Closing drops the backdrop, and an answer is left only when a
 * button was used. Events are sent straight to the widgets, so no real pointer or keyboard focus
 * is involved.
 */
#include "ostrel/qtui/kit/dialogs/dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::dialogs {
namespace {

using testing::ScopedEnv;

class DialogTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
    }

    // A visible window with a plain white face, at a known place.
    std::unique_ptr<QWidget> window(QSize size = {800, 600}) {
        // The caller owns the window and must declare it before any dialog on the stack that uses
        // it as parent: locals are destroyed in reverse, so the dialog goes first and the window
        // never deletes it.
        auto w = std::make_unique<QWidget>();
        w->setObjectName("Behind");
        w->setStyleSheet("#Behind { background: white; }");
        w->setAttribute(Qt::WA_StyledBackground);
        w->setGeometry(QRect(QPoint(100, 80), size));
        w->show();
        // Events are handled before the window is returned, so it is already visible when a dialog
        // looks for something to dim.
        QApplication::processEvents();
        return w;
    }

    static QPoint centred_on(const QWidget& win, const QWidget& d) {
        // QRect::center() counts the last pixel as inside, so it rounds down: for 800 px starting
        // at 100 it gives 499, not 500. A dialog 460 wide then stands at 499 - 230 = 269.
        QPoint c = win.geometry().center();
        return {c.x() - d.width() / 2, c.y() - d.height() / 2};
    }

    static void press_release_key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }

    static void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons held) {
        // The global point is worked out from where the target is now, so after a drag the same
        // local point means another place on the screen.
        QPointF global = target->mapToGlobal(QPointF(local));
        // Qt reports no button of its own for a move; the buttons held down travel separately in
        // held.
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(local), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
};

TEST_F(DialogTest, NightEntranceFadesAndRisesOverTheBackdrop) {
    // "0" leaves motion on, so the entrance is animated.
    ScopedEnv motion("VELMORA_REDUCE_MOTION", "0");
    auto win = window();
    Dialog d(win.get(), "Question");
    EXPECT_TRUE(d.glass());
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(d.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(d.windowTitle(), "Question");
    EXPECT_EQ(d.minimumWidth(), 460);
    d.show();

    Dim* dim = d.dim();
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->parentWidget(), win.get());
    EXPECT_TRUE(dim->isVisible());
    // Among siblings the last child is drawn on top.
    EXPECT_EQ(win->children().last(), dim) << "the backdrop is raised over the window's children";
    EXPECT_EQ(dim->geometry(), win->rect());
    EXPECT_TRUE(dim->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(dim->blur().has_value());
    EXPECT_EQ(dim->blur()->size(), win->size());

    const QPoint place = centred_on(*win, d);
    EXPECT_EQ(d.pos(), place + QPoint(0, 10)) << "first shown 10 px low";
    EXPECT_DOUBLE_EQ(d.windowOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(dim->k(), 0.0);

    auto* anim = d.findChild<QVariantAnimation*>();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->duration(), 220);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
    // Paused, the animation no longer follows real time, and setCurrentTime alone decides its
    // value.
    anim->pause();
    // Linear for the mid-point, so the value at 110 ms is exactly 0.5.
    anim->setEasingCurve(QEasingCurve::Linear);
    anim->setCurrentTime(110);
    // Half way through, half of the 10 px rise is left.
    EXPECT_EQ(d.pos(), place + QPoint(0, 5));
    EXPECT_DOUBLE_EQ(dim->k(), 0.5);
    // Window opacity is kept in 8 bits, so 0.5 can come back one step of 1/255 off.
    EXPECT_NEAR(d.windowOpacity(), 0.5, 1.0 / 255);

    // A drag across during the entrance stays; the height follows the animation.
    d.move(d.x() + 40, d.y());
    anim->setCurrentTime(220);
    EXPECT_EQ(d.pos(), place + QPoint(40, 0));
    EXPECT_DOUBLE_EQ(d.windowOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(dim->k(), 1.0);
}

TEST_F(DialogTest, NightWithoutMotionShowsTheBackdropAtFullStrengthAtOnce) {
    auto win = window();
    Dialog d(win.get(), "Question");
    d.show();
    ASSERT_NE(d.dim(), nullptr);
    EXPECT_DOUBLE_EQ(d.dim()->k(), 1.0);
    EXPECT_DOUBLE_EQ(d.windowOpacity(), 1.0);
    EXPECT_EQ(d.pos(), centred_on(*win, d));
    EXPECT_EQ(d.findChild<QVariantAnimation*>(), nullptr);

    // The white picture at 0.85 under the veil (4, 3, 10) at alpha 140.
    QImage img(d.dim()->size(), QImage::Format_ARGB32_Premultiplied);
    // Only the backdrop is rendered, onto a clear image, so the pixel owes nothing to the window
    // beneath.
    img.fill(Qt::transparent);
    d.dim()->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    const double a = 140.0 / 255.0;
    // Of the picture 255 x 0.85 x 115/255 = 97.75 comes through the veil. The veil's 4 adds about
    // 2.2, which is cut to 99; its 10 adds about 5.5, giving 103.
    auto chan = [&](int veil) { return int(255 * 0.85 * (1 - a) + veil * a); };
    EXPECT_TRUE(testing::pixel_near(img, {400, 300}, QColor(chan(4), chan(3), chan(10))));
}

TEST_F(DialogTest, LightDialogIsAPlainFramedDialog) {
    ScopedEnv motion("VELMORA_REDUCE_MOTION", "0");
    theme::manager()->set("light");
    auto win = window();
    Dialog d(win.get(), "Question");
    d.buttons({{"OK", "ok", true}});
    EXPECT_FALSE(d.glass());
    EXPECT_FALSE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(d.testAttribute(Qt::WA_TranslucentBackground));
    // Placed by hand before showing: the light form keeps this position where the night form would
    // centre itself.
    d.move(300, 200);
    d.show();
    EXPECT_EQ(d.dim(), nullptr);
    EXPECT_EQ(d.findChild<QVariantAnimation*>(), nullptr);
    EXPECT_DOUBLE_EQ(d.windowOpacity(), 1.0);
    EXPECT_EQ(d.pos(), QPoint(300, 200));

    mouse(&d, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(&d, QEvent::MouseMove, {60, 45}, Qt::LeftButton);
    EXPECT_EQ(d.pos(), QPoint(300, 200)) << "not draggable";

    // A theme change while open changes nothing.
    theme::manager()->set("dark");
    // The form was settled at construction, so the open dialog stays light and its button still
    // answers.
    EXPECT_FALSE(d.glass());
    d.findChild<QPushButton*>()->click();
    EXPECT_EQ(d.answer(), "ok");
}

TEST_F(DialogTest, BackdropPictureSizes) {
    struct Case {
        QSize full, small;
    };
    // Each side is divided by 12 and rounded down, but never below 1: 1600 gives 133, 30 gives 2,
    // and 11 or 5 give 1.
    for (const auto& c : {Case{{1600, 900}, {133, 75}}, Case{{11, 30}, {1, 2}}, Case{{30, 5}, {2, 1}},
                          Case{{12, 12}, {1, 1}}, Case{{1, 1}, {1, 1}}}) {
        EXPECT_EQ(Dim::small_size(c.full), c.small) << c.full.width() << "x" << c.full.height();
    }
    auto win = window({10, 30});
    Dim dim(win.get());
    ASSERT_TRUE(dim.blur().has_value());
    // The small picture, here 1 x 2, is brought back to the window's size.
    EXPECT_EQ(dim.blur()->size(), QSize(10, 30));
}

TEST_F(DialogTest, VeilAlpha) {
    // The alpha is 140 x k with the fraction dropped: 0.999 gives 139.86 and so 139, and the full
    // 140 is reached only at 1.
    for (auto [k, alpha] : {std::pair{0.0, 0}, {0.5, 70}, {0.999, 139}, {1.0, 140}}) {
        EXPECT_EQ(Dim::veil_alpha(k), alpha) << k;
    }
}

TEST_F(DialogTest, DialogOverADialogDimsAndCentresOnThatDialog) {
    auto win = window();
    Dialog outer(win.get(), "Outer", 600);
    outer.resize(600, 400);
    outer.show();
    Dialog inner(&outer, "Inner");
    inner.show();
    ASSERT_NE(inner.dim(), nullptr);
    // The backdrop belongs to the dialog directly beneath, not to the main window at the bottom.
    EXPECT_EQ(inner.dim()->parentWidget(), &outer);
    EXPECT_EQ(inner.pos(), centred_on(outer, inner));
    EXPECT_NE(outer.dim(), inner.dim());
}

TEST_F(DialogTest, EachOpeningMakesItsOwnBackdropAndClosingRemovesIt) {
    auto win = window();
    Dialog first(win.get(), "First");
    first.show();
    // A guarded pointer turns null when the object dies, which separates the two stages of
    // closing: dim() is null at once, while the object lives until the deferred deletes run.
    QPointer<Dim> first_dim = first.dim();
    ASSERT_TRUE(first_dim);
    press_release_key(&first, Qt::Key_Escape);
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(first.answer().has_value()) << "Escape leaves no answer";
    EXPECT_EQ(first.dim(), nullptr);
    testing::drain_deferred_deletes();
    EXPECT_FALSE(first_dim) << "the backdrop is gone";

    Dialog second(win.get(), "Second");
    second.show();
    ASSERT_NE(second.dim(), nullptr);
    // Just the second dialog's own backdrop is left, so openings do not pile up veils.
    EXPECT_EQ(win->findChildren<Dim*>().size(), 1);
}

TEST_F(DialogTest, NoParentOrHiddenWindowGivesNoBackdrop) {
    auto win = window();
    win->hide();
    Dialog hidden_parent(win.get(), "A");
    hidden_parent.show();
    EXPECT_EQ(hidden_parent.dim(), nullptr);
    Dialog orphan(nullptr, "B");
    orphan.show();
    EXPECT_EQ(orphan.dim(), nullptr);
}

TEST_F(DialogTest, GlassPanelPainting) {
    Dialog d(nullptr, "Empty");
    d.resize(460, 200);
    QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so what the panel itself does not paint
    // stays transparent. That shows the rounded corners, which are still clear at (3, 3).
    d.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    for (QPoint corner : {QPoint(0, 0), QPoint(459, 0), QPoint(0, 199), QPoint(459, 199), QPoint(3, 3)}) {
        EXPECT_EQ(qAlpha(img.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_TRUE(testing::pixel_near(img, {230, 100}, QColor(23, 16, 34)));
}

TEST_F(DialogTest, ButtonRow) {
    auto win = window();
    Dialog d(win.get(), "Question");
    // Each entry holds the text, the answer it leaves and whether it is the primary button.
    d.buttons({{"Later", "later", false}, {"Go", "go", true}});
    // The row is the last item of the dialog's layout.
    auto* row = qobject_cast<QHBoxLayout*>(d.lay->itemAt(d.lay->count() - 1)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 10);
    ASSERT_EQ(row->count(), 3);
    EXPECT_NE(row->itemAt(0)->spacerItem(), nullptr) << "the row starts with a stretch";
    EXPECT_EQ(row->stretch(0), 1);
    auto* later = qobject_cast<QPushButton*>(row->itemAt(1)->widget());
    auto* go = qobject_cast<QPushButton*>(row->itemAt(2)->widget());
    ASSERT_TRUE(later && go);
    EXPECT_EQ(later->property("kind"), "secondary");
    EXPECT_FALSE(later->isDefault());
    // With autoDefault on, a push button becomes the default when it takes the focus, and Return
    // would then answer "later" in the check below.
    EXPECT_FALSE(later->autoDefault());
    EXPECT_EQ(go->property("kind"), "primary");
    EXPECT_TRUE(go->isDefault());
    EXPECT_TRUE(go->autoDefault());

    d.show();
    later->setFocus();
    EXPECT_FALSE(later->isDefault()) << "the focus makes no secondary button the default";
    // The key goes to the dialog, which passes it to its default button although the other one has
    // the focus.
    press_release_key(&d, Qt::Key_Return);
    EXPECT_EQ(d.answer(), "go");
    EXPECT_EQ(d.result(), QDialog::Accepted);

    Dialog empty(win.get(), "Nothing");
    empty.buttons({});
    auto* only = qobject_cast<QHBoxLayout*>(empty.lay->itemAt(empty.lay->count() - 1)->layout());
    ASSERT_NE(only, nullptr);
    // An empty list still adds a row, holding only the stretch.
    EXPECT_EQ(only->count(), 1);
}

TEST_F(DialogTest, DraggingTheNightPanel) {
    auto win = window();
    Dialog d(win.get(), "Question");
    d.buttons({{"OK", "ok", true}});
    d.show();
    const QPoint start = d.pos();
    mouse(&d, QEvent::MouseButtonPress, {8, 8}, Qt::LeftButton);
    // The dialog has not moved yet, so the pointer travels (38 - 8, 28 - 8) = (30, 20) on the
    // screen and the panel follows by the same amount.
    mouse(&d, QEvent::MouseMove, {38, 28}, Qt::LeftButton);
    EXPECT_EQ(d.pos(), start + QPoint(30, 20));
    mouse(&d, QEvent::MouseButtonRelease, {38, 28}, Qt::NoButton);
    const QPoint after = d.pos();
    mouse(&d, QEvent::MouseMove, {80, 80}, Qt::NoButton);
    EXPECT_EQ(d.pos(), after) << "a move without the left button held does nothing";

    Dialog other(win.get(), "Other");
    other.buttons({{"OK", "ok", true}});
    other.show();
    const QPoint place = other.pos();
    auto* b = other.findChild<QPushButton*>();
    // The button accepts the press, so the dialog never learns of a start point. The move that
    // follows reaches the dialog with the left button held and must still be ignored.
    mouse(b, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton);
    mouse(&other, QEvent::MouseMove, {60, 60}, Qt::LeftButton);
    EXPECT_EQ(other.pos(), place) << "a press the button takes never drags";
}

// Not part of the suite: --gtest_also_run_disabled_tests --gtest_filter='*OpeningBenchmark'.
TEST_F(DialogTest, DISABLED_OpeningBenchmark) {
    auto win = window({1600, 900});
    std::vector<double> ms;
    // An odd number of runs has a true middle: after sorting, index 10 of 21 is the median, which
    // one slow opening hardly shifts.
    for (int i = 0; i < 21; ++i) {
        auto start = std::chrono::steady_clock::now();
        Dialog d(win.get(), "Question");
        d.lay->addWidget(new QPushButton("content"));
        d.buttons({{"Cancel", "cancel", false}, {"OK", "ok", true}});
        d.show();
        // The time covers building, filling and showing the dialog; closing and cleaning up come
        // after the clock is read.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        d.reject();
        // Removes the old backdrop, so that each run opens over the same bare window.
        testing::drain_deferred_deletes();
    }
    std::sort(ms.begin(), ms.end());
    std::puts(py::format("opening a night dialog over 1600 x 900: median %.1f ms", {ms[ms.size() / 2]}).c_str());
    EXPECT_LT(ms[ms.size() / 2], 40.0);
}

}  // namespace
}  // namespace ostrel::qtui::dialogs
