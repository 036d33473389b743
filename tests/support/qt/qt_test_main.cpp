// The shared main of every window test program.

#include <unistd.h>
#include <xcb/xcb.h>

#include <QFontDatabase>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "free_port.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/base/velmora_application.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/process_exit.hpp"
#include "temp_root.hpp"
#include "qt_test_internal.hpp"

namespace ostrel::testing::detail {

namespace {

int g_argc = 1;
char g_arg0[] = "qt-test";
char* g_argv[] = {g_arg0, nullptr};
qtui::VelmoraApplication* g_app = nullptr;

void message_handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const char* kind = "debug";
    switch (type) {
        case QtDebugMsg:
            kind = "debug";
            break;
        case QtInfoMsg:
            kind = "info";
            break;
        case QtWarningMsg:
            kind = "warning";
            break;
        case QtCriticalMsg:
            kind = "critical";
            break;
        case QtFatalMsg:
            kind = "fatal";
            break;
    }
    std::string line = std::string(kind) + ": " + text.toStdString();
    {
        std::lock_guard lock(qt_messages().mutex);
        qt_messages().all.push_back(line);
    }
    std::fprintf(stderr, "Qt %s\n", line.c_str());
    if (type == QtFatalMsg) std::abort();
}

// Under "xcb" a Qt application without a display ends the process: make one real connection
// first, authorisation included. It stays open until the process ends: an X server resets when
// its last client leaves, and a connection made during the reset fails.
bool display_answers() {
    // xvfb-run can start the program a moment before the new server accepts X clients: a real
    // connection is tried for up to 3 s before Qt's own (which ends the process when it fails).
    // The connection that answered stays open for the whole process: an X server that loses its
    // last client resets, and Qt would connect in the middle of that reset.
    [[maybe_unused]] static xcb_connection_t* probe = nullptr;  // held open, never read
    for (int attempt = 0; attempt < 60; ++attempt) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) == 0) {
            probe = c;
            return true;
        }
        xcb_disconnect(c);
        ::usleep(50 * 1000);
    }
    return false;
}

class SkipAll : public ::testing::Environment {
public:
    void SetUp() override { GTEST_SKIP() << "no X display answers"; }
};

}  // namespace

QtMessages& qt_messages() {
    static auto* m = new QtMessages;
    return *m;
}

bool& display_missing_flag() {
    static bool missing = false;
    return missing;
}

void make_application() {
    g_app = new qtui::VelmoraApplication(g_argc, g_argv);
    qtui::look::register_font_folder(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "fonts");
}

void destroy_application() {
    delete g_app;
    g_app = nullptr;
}

}  // namespace ostrel::testing::detail

namespace {

std::filesystem::path make_fresh_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-qt-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ostrel::testing::detail;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform = "offscreen";
    }
    setenv("VELMORA_REDUCE_MOTION", "1", 1);
    setenv("VELMORA_NO_INTRO", "1", 1);
    // Tests make every tick themselves: no motion timer ever starts.
    ostrel::qtui::motion::set_timers_enabled(false);
    // Tests read the questions a window asked.
    ostrel::qtui::dialogs::keep_shown_for_tests(true);
    // Device pixel ratio 1.
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    // The port reservations stay in the folder every test program of this user shares.
    setenv(ostrel::testing::PORTS_ENV, ostrel::testing::port_folder().c_str(), 1);
    // A fresh home per process: the settings store and the picture folder never leak between
    // tests or into the developer's home.
    auto fresh = make_fresh_folder();
    std::filesystem::create_directories(fresh / "config");
    std::filesystem::create_directories(fresh / "tmp");
    std::filesystem::create_directories(fresh / "home");
    setenv("XDG_CONFIG_HOME", (fresh / "config").c_str(), 1);
    setenv("TMPDIR", (fresh / "tmp").c_str(), 1);
    setenv("HOME", (fresh / "home").c_str(), 1);
    std::filesystem::create_directories(fresh / "runtime");
    std::filesystem::permissions(fresh / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (fresh / "runtime").c_str(), 1);

    // A crash leaves every thread's stack in the test's output (and in the run's fault folder).
    ostrel::fault::install_fault_handler(STDERR_FILENO);
    ostrel::fault::report_faults_where_asked();
    ::testing::InitGoogleTest(&argc, argv);
    ostrel::testing::keep_shipped_files_in_view();
    qInstallMessageHandler(message_handler);

    bool listing = ::testing::GTEST_FLAG(list_tests);
    if (std::string(platform) == "xcb" && !display_answers()) {
        display_missing_flag() = true;
        if (!listing) ::testing::AddGlobalTestEnvironment(new SkipAll);
    } else {
        make_application();
    }
    int rc = ostrel::testing::shipped_files_unchanged(RUN_ALL_TESTS());
    destroy_application();
    std::error_code ec;
    std::filesystem::remove_all(fresh, ec);
    // Engine threads that window tests started may still run: no static destructor under them.
    ostrel::exit_process(rc);
}
