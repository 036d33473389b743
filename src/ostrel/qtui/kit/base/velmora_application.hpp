#pragma once

#include <QApplication>
#include <atomic>

namespace ostrel::qtui {

// The window program's application object. Its notify is the last resort for exceptions that
// escape an event handler (paintEvent, key and mouse handlers, closeEvent, ...): the failure is
// logged as ERROR on "gui" ("event <type> to <class> failed: <Type>: <text>") and counted, and
// the event counts as not handled. Tests assert that the count stays zero.
class VelmoraApplication : public QApplication {
public:
    VelmoraApplication(int& argc, char** argv);
    ~VelmoraApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Exceptions caught by notify since the application was made.
    int notify_failures() const { return failures_.load(); }

    // The running VelmoraApplication, or null (none, or another application class).
    static VelmoraApplication* instance();

private:
    std::atomic<int> failures_{0};
};

}  // namespace ostrel::qtui
