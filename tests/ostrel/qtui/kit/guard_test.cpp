/*
 * Checks that an exception thrown in a slot, an event handler, a thread or a plain call ends just
 * that piece of work and leaves an error in the log. slot(), guarded() and run_guarded_thread()
 * take a label that opens the message, while VelmoraApplication catches what event handlers throw
 * and counts it. The tests create log::Capture before the failing code runs and then compare the
 * text, which reads label, type name, message.
 */
#include "ostrel/qtui/kit/base/guard.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <thread>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {

// One of the program's own errors: its class name is shown.
class SampleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace qtui {
namespace {

class GuardTest : public testing::KitTest {};

TEST_F(GuardTest, TypeNames) {
    // The program's own class is shown without its namespace, while standard exceptions come out
    // as plain "Error", whatever their exact type.
    EXPECT_EQ(exception_type_name(SampleError("x")), "SampleError");
    EXPECT_EQ(exception_type_name(std::runtime_error("x")), "Error");
    EXPECT_EQ(exception_type_name(std::out_of_range("x")), "Error");
}

TEST_F(GuardTest, SlotLogsAndTheProgramGoesOn) {
    log::Capture capture;
    QObject sender;
    QObject context;
    int after = 0;
    QObject::connect(&sender, &QObject::objectNameChanged, &context,
                     slot(&context, "Rename",
                          [](const QString& name) { throw SampleError("bad " + name.toStdString()); }));
    // Qt calls the slots of one signal in the order they were connected, so this one runs after
    // the failing one. It proves that the exception did not get out into the signal's emission,
    // which would have skipped it.
    QObject::connect(&sender, &QObject::objectNameChanged, &context,
                     slot(&context, "Count", [&] { ++after; }));
    sender.setObjectName("x");
    EXPECT_EQ(after, 1);
    EXPECT_EQ(capture.messages(log::Level::ERROR),
              std::vector<std::string>{"Rename failed: SampleError: bad x"});
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].name, "gui");

    // A timer callback and a queued call, each failing once.
    capture.clear();
    QTimer::singleShot(0, &context, slot(&context, "Tick", [] { throw std::runtime_error("late"); }));
    QMetaObject::invokeMethod(&context, slot(&context, "Queued", [] { throw std::logic_error("queued"); }),
                              Qt::QueuedConnection);
    // The timer and the posted call reach the event loop by different ways, so the loop is run
    // twice and the two messages are looked up without regard to their order.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto errors = capture.messages(log::Level::ERROR);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Tick failed: Error: late"), errors.end());
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Queued failed: Error: queued"), errors.end());
}

TEST_F(GuardTest, SlotSkipsAGoneContext) {
    int calls = 0;
    auto* context = new QObject;
    // The wrapped function outlives its context here. The first call counts; after the delete the
    // second must do nothing, so the total stays 1.
    auto fn = slot(context, "Later", [&] { ++calls; });
    fn();
    delete context;
    fn();
    EXPECT_EQ(calls, 1);
}

class ThrowingPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::red);
        // The throw happens while the painter is still active on the widget; unwinding the stack
        // destroys the painter and so ends the painting.
        throw std::runtime_error("paint broke");
    }
};

TEST_F(GuardTest, NotifyCatchesEventHandlers) {
    expect_notify_failures();
    log::Capture capture;
    auto* app = VelmoraApplication::instance();
    ASSERT_NE(app, nullptr);
    // The counter belongs to the application object and may already hold earlier failures, so the
    // test compares with the value before.
    int before = app->notify_failures();
    ThrowingPaint w;
    w.resize(40, 30);
    QImage img(40, 30, QImage::Format_ARGB32_Premultiplied);
    // render() delivers the paint event through the application's notify(), where the exception is
    // caught; it does not reach this line.
    w.render(&img);
    EXPECT_EQ(app->notify_failures(), before + 1);
    auto errors = capture.messages(log::Level::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // ThrowingPaint has no Q_OBJECT, so its meta-object is that of its base and the message says
    // QWidget.
    EXPECT_EQ(errors[0], "event Paint to QWidget failed: Error: paint broke");
    // The painter was closed by the throw: no "QPainter::end" warning (the fixture checks).
}

TEST_F(GuardTest, GuardedThreadEndsOnlyItself) {
    log::Capture capture;
    std::string name_seen;
    std::thread t([&] {
        // An exception that left the thread function would end the whole process through
        // std::terminate.
        run_guarded_thread("closing", [&] {
            name_seen = log::thread_name();
            throw SampleError("disk gone");
        });
    });
    // The join comes before name_seen is read, since the other thread writes it without a lock.
    t.join();
    EXPECT_EQ(name_seen, "closing");
    EXPECT_EQ(capture.messages(log::Level::ERROR),
              std::vector<std::string>{"closing failed: SampleError: disk gone"});
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].thread, "closing");
}

TEST(Guarded, ReturnsWhetherItRan) {
    log::Capture capture;
    EXPECT_TRUE(guarded("ok", [] {}));
    // An int is no std::exception and carries no text, so the message falls back to "unknown
    // exception".
    EXPECT_FALSE(guarded("bad", [] { throw 42; }));
    EXPECT_EQ(capture.messages(log::Level::ERROR),
              std::vector<std::string>{"bad failed: Error: unknown exception"});
}

}  // namespace
}  // namespace qtui
}  // namespace ostrel
