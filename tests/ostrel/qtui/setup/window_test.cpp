// The setup window offscreen: its flow, the screen switch, the re-check, the texts of the screens,
// the TikTok name's check and save, the details lines, closing and run.

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "control_places.hpp"
#include "log_lines.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/entry/start.hpp"
#include "ostrel/qtui/entry/watchdog.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/ring.hpp"
#include "ostrel/qtui/setup/setup_look.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/util/leak_check.hpp"
#include "window_fixture.hpp"

namespace fs = std::filesystem;

namespace ostrel::qtui {
namespace {

using ostrel::testing::over_black;
using ostrel::testing::read_file;
using ostrel::testing::server_jar;
using ostrel::testing::SetupWindowTest;
using ostrel::testing::write_file;

using Flow = std::vector<std::string>;

// Stands in for the OpenGL light: records the crown's moves.
class FakeLight : public QWidget, public CrownRoot, public AmbientClient {
public:
    void set_light(const std::optional<std::string>&) override {}
    void set_art(const QImage&, const QRectF&, const QRectF&) override {}
    void hide_art() override {}
    void set_scroll(int) override {}
    void place_crown(const CrownPlacement& k, bool glide) override { moves.emplace_back(k, glide); }
    void play_intro(double seconds) override { intros.push_back(seconds); }
    double intro() const override { return 1.0; }
    void set_intro(double) override {}
    void set_busy(bool) override {}
    bool busy() const override { return false; }
    bool failed() const override { return false; }
    ArtProgram art_program() const override { return ArtProgram::Available; }
    void ambient_tick(double) override { ++ticks; }

    std::vector<std::pair<CrownPlacement, bool>> moves;
    std::vector<double> intros;
    int ticks = 0;
};

TEST_F(SetupWindowTest, Flows) {
    struct Case {
        const char* what;
        bool name, java, server, eula, from_app;
        Flow flow;
    };
    const std::vector<Case> cases = {
        {"nothing done", false, false, false, false, false, {"tiktok", "ready", "done"}},
        {"only the name missing", false, true, true, true, false, {"tiktok", "done"}},
        {"only Java missing", true, false, true, true, false, {"ready", "done"}},
        {"everything done", true, true, true, true, false, {"done"}},
        {"everything done, from the program", true, true, true, true, true, {"done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root() / "runtime");
        fs::remove_all(server());
        java_finder::clear_cache_for_tests();
        write_config(c.name ? "anna" : "YOUR_TIKTOK_USERNAME");
        if (c.java) put_java();
        if (c.server) put_server();
        if (c.eula) put_eula();
        auto w = make(c.from_app);
        EXPECT_EQ(w->flow(), c.flow);
        EXPECT_EQ(w->screen, c.flow.front());
        EXPECT_EQ(w->stack->currentIndex(), setup::screen_index(c.flow.front()));
        if (c.from_app) {
            EXPECT_EQ(w->d_sub->text(), "Everything is in place.");
            EXPECT_EQ(w->join_btn->text(), "Back to the app");
        }
    }
    // The dots keep the flow of construction after a step is done.
    fs::remove_all(server());
    write_config("YOUR_TIKTOK_USERNAME");
    auto w = make();
    put_all();
    w->recheck();
    EXPECT_EQ(w->flow(), (Flow{"tiktok", "done"}));
    EXPECT_EQ(w->flow0, (Flow{"tiktok", "ready", "done"}));
    // The strip draws from flow0; an empty one makes it follow the current flow.
    w->dots->resize(1180, 20);
    const auto lit = [&](int x) {
        QImage img(1180, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        w->dots->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return over_black(img, x, 10).red() > 40;
    };
    EXPECT_TRUE(lit(568) && lit(590) && lit(612));
    w->flow0.clear();
    EXPECT_TRUE(lit(579) && lit(601));
    EXPECT_FALSE(lit(568) || lit(612));
}

TEST_F(SetupWindowTest, GoByStepAndByName) {
    auto w = make();
    const std::vector<std::pair<int, std::string>> steps = {
        {0, "ready"}, {1, "ready"}, {2, "ready"}, {3, "tiktok"}, {4, "done"}, {5, "done"}, {-1, "done"}};
    for (const auto& [n, screen] : steps) {
        w->go(n);
        EXPECT_EQ(w->screen, screen) << n;
        EXPECT_EQ(w->index, setup::screen_index(screen));
    }
    w->go(std::string("ready"));
    EXPECT_THROW(w->go(std::string("Ready")), std::invalid_argument);
    EXPECT_EQ(w->screen, "ready");
    EXPECT_EQ(w->stack->currentIndex(), 1);
}

TEST_F(SetupWindowTest, SameScreenMovesNothingButRefreshes) {
    auto* light = new FakeLight;
    auto o = options();
    o.make_light = [light] { return light; };
    SetupWindow w(cfg(), o);
    ASSERT_EQ(w.light, light);
    ASSERT_EQ(w.screen, "tiktok");
    // Built hidden: the crown jumped to the first screen's place, no animation.
    ASSERT_EQ(light->moves.size(), 1u);
    EXPECT_EQ(light->moves[0].first, setup_look::crown_at("tiktok"));
    EXPECT_FALSE(light->moves[0].second);
    w.tt->setText("a");  // the check line follows the field
    w.tt_check->setText("");
    w.go(std::string("tiktok"));
    EXPECT_EQ(light->moves.size(), 1u) << "no crown movement for the current screen";
    EXPECT_TRUE(w.fade.isNull());
    EXPECT_EQ(w.tt_check->text(), "Letters, numbers, _ and . only") << "texts refreshed all the same";
    EXPECT_EQ(w.ring->geometry(), QRect(447, 42, 285, 285));
    w.go(std::string("done"));
    EXPECT_EQ(light->moves.size(), 2u);
    EXPECT_EQ(w.ring->geometry(), QRect(352, -32, 475, 475));
    EXPECT_TRUE(light->intros.empty()) << "motion is off in tests: no bloom";
    EXPECT_TRUE(w.ring->isHidden());
}

TEST_F(SetupWindowTest, AdvanceAndInstallButton) {
    auto w = make();
    ASSERT_EQ(w->screen, "tiktok");
    put_all();
    w->advance();
    EXPECT_EQ(w->screen, "done") << "Java, server and EULA in place: the ready screen is left out";
    w->advance();
    EXPECT_EQ(w->screen, "done");

    fs::remove(server() / "paper.jar");
    w->go(std::string("ready"));
    w->recheck();
    EXPECT_EQ(w->install_btn->text(), "Install what Velmora needs");
    put_server();
    w->recheck();
    EXPECT_EQ(w->install_btn->text(), "Continue");
    fs::remove(server() / "eula.txt");
    w->recheck();
    EXPECT_EQ(w->install_btn->text(), "Install what Velmora needs");
}

// A server folder whose server.properties lacks the RCON settings: the guide names what is missing
// and logs it once, again only when it changes.
TEST_F(SetupWindowTest, TheReadyScreenNamesTheFailingChecks) {
    put_java();
    put_eula();
    server_jar(server() / "paper.jar");
    write_file(server() / "server.properties", "server-port=25565\n");
    write_config("anna");
    auto w = make();
    ASSERT_EQ(w->screen, "ready");
    const std::string rcon = "\n- remote control (enable-rcon=true and an rcon.password in " +
                             (server() / "server.properties").string() + ")";
    EXPECT_EQ(w->r_missing->text().toStdString(), "Missing:" + rcon);
    w->recheck();
    w->recheck();
    const std::string logged = "WARNING Setup: the game server is not ready. Missing:";
    EXPECT_EQ(records->count(logged + rcon), 1);

    fs::remove(server() / "eula.txt");
    w->recheck();
    const std::string eula = "\n- the accepted EULA (eula=true in " + (server() / "eula.txt").string() + ")";
    EXPECT_EQ(w->r_missing->text().toStdString(), "Missing:" + rcon + eula);
    EXPECT_EQ(records->count(logged + rcon + eula), 1);

    // An eula.txt that cannot be read: the guide says why, not only that the acceptance is missing.
    fs::create_directories(server() / "eula.txt");
    w->recheck();
    const std::string folder =
        "\n- the accepted EULA: " + (server() / "eula.txt").string() + " is a folder, not a file.";
    EXPECT_EQ(w->r_missing->text().toStdString(), "Missing:" + rcon + folder);
    EXPECT_EQ(records->count(logged + rcon + folder), 1);
    fs::remove(server() / "eula.txt");

    put_all();
    w->recheck();
    EXPECT_TRUE(w->r_missing->isHidden());
    EXPECT_EQ(records->count(logged), 3);
}

// On a 1024 x 640 screen the guide starts on the screen, and its failed state's Details link and the
// log box it opens lie on the screen and in the column's view: a long error scrolls the column,
// never pushes them out of reach.
TEST_F(SetupWindowTest, OnASmallScreenWhatTheGuideOpensStaysOnTheScreen) {
    const QRect area(0, 0, 1024, 640);
    SetupOptions o = options();
    o.screen_area = [area] { return std::optional<QRect>(area); };
    auto w = std::make_unique<SetupWindow>(cfg(), o);
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    EXPECT_TRUE(area.contains(w->frameGeometry())) << "the window itself";
    w->go(std::string("ready"));
    for (int i = 0; i < 12; ++i) w->detail("Java 21: downloading Eclipse Temurin 21 from adoptium.net, part " + QString::number(i));
    w->r_err->setText("That didn't work. " + QString("The Java 21 download from adoptium.net was damaged. ").repeated(6));
    w->java_again->show();
    QApplication::processEvents();
    const auto on_screen = [&](QWidget* x) {
        const QRect global(x->mapToGlobal(QPoint(0, 0)), x->size());
        const QRect view(w->scroll->viewport()->mapToGlobal(QPoint(0, 0)), w->scroll->viewport()->size());
        return x->isVisible() && area.contains(global) && view.contains(global);
    };
    w->scroll->verticalScrollBar()->setValue(w->scroll->verticalScrollBar()->maximum());
    ASSERT_TRUE(on_screen(w->details_btn));
    const QPoint details_at = w->details_btn->mapToGlobal(QPoint(0, 0));
    const QPoint install_at = w->install_btn->mapToGlobal(QPoint(0, 0));
    QTest::mouseClick(w->details_btn, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_TRUE(on_screen(w->details)) << "the opened log box";
    EXPECT_TRUE(on_screen(w->details_btn)) << "the link that closes it again";
    // Nothing moves under the pointer: the box opens in the room below its link.
    EXPECT_EQ(w->details_btn->mapToGlobal(QPoint(0, 0)), details_at);
    EXPECT_EQ(w->install_btn->mapToGlobal(QPoint(0, 0)), install_at);
}

// The re-check every 2 s keeps what the streamer is about to press: a failed install's "Try again"
// stays "Try again", and Install stays put when the Missing list gets shorter.
TEST_F(SetupWindowTest, TheReCheckMovesAndRenamesNothing) {
    auto w = make();
    w->resize(1100, 720);
    w->show();
    w->go(std::string("ready"));
    w->recheck();
    QApplication::processEvents();
    ASSERT_FALSE(w->r_missing->text().isEmpty());
    const QPoint install_at = w->install_btn->mapToGlobal(QPoint(0, 0));
    w->install_btn->setText("Try again");  // as a failed part leaves it
    put_java();
    put_eula();
    w->recheck();
    QApplication::processEvents();
    EXPECT_EQ(w->install_btn->text(), "Try again");
    EXPECT_EQ(w->install_btn->mapToGlobal(QPoint(0, 0)), install_at) << w->r_missing->text().toStdString();
    put_all();
    w->recheck();
    EXPECT_EQ(w->install_btn->text(), "Continue");
}

// The guide's ground is night in either theme, so its texts take the night's colours: under the
// light theme the Missing list, the error line and the Details link read at 4.5:1 on it too.
TEST_F(SetupWindowTest, UnderTheLightThemeItsTextsReadOnItsNightGround) {
    theme::manager()->set("light");
    auto w = make();
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    w->go(std::string("ready"));
    w->detail("Java 21: downloading Eclipse Temurin 21 from adoptium.net");
    w->r_err->setText("That didn't work. Check your internet connection and try again.");
    QApplication::processEvents();
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    w->render(&img);
    const auto lum = [](const QColor& c) {
        const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    for (QWidget* x : std::initializer_list<QWidget*>{w->r_missing, w->r_err, w->details_btn}) {
        SCOPED_TRACE(x->objectName().toStdString() + " " + x->metaObject()->className());
        const QRect r(x->mapTo(w.get(), QPoint(0, 0)), x->size());
        ASSERT_TRUE(x->isVisible() && img.rect().contains(r));
        const QColor ground = img.pixelColor(r.topLeft() + QPoint(1, 1));
        double most = 1.0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int xx = r.left(); xx <= r.right(); ++xx) {
                const double a = lum(img.pixelColor(xx, y)), b = lum(ground);
                most = std::max(most, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
            }
        EXPECT_GE(most, 4.5);
    }
    theme::manager()->set("dark");
}

// The guide looks at paper.jar as the server step does: a file there that is no Java archive is
// named as not a Paper server (with the RCON settings in place, too), never as missing remote
// control, and the line says what to do.
TEST_F(SetupWindowTest, TheMissingListSaysAPaperJarIsNoServer) {
    put_java();
    put_eula();
    write_config("anna");
    const fs::path jar = server() / "paper.jar";
    const std::string props = (server() / "server.properties").string();
    struct Case {
        const char* what;
        std::function<void()> put;
        std::string missing;
    };
    const Case cases[] = {
        {"none", [] {}, "\n- the server program " + jar.string()},
        {"a file that is no jar", [&] { write_file(jar, "<html>not found</html>"); },
         "\n- the server program: " + jar.string() +
             " is not a Paper server (no Java archive; Install replaces it with Paper's)"},
        {"another program's archive",
         [&] {
             ostrel::testing::make_jar(jar, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
         },
         "\n- the server program: " + jar.string() +
             " is not a Paper server (a Java archive without a Main-Class, so no server starts from it; "
             "Install "
             "replaces it with Paper's)"},
        {"a mod loader's installer",
         [&] {
             ostrel::testing::make_jar(
                 jar, {{"META-INF/MANIFEST.MF", "Main-Class: net.fabricmc.installer.Main\n"}});
         },
         "\n- the server program: " + jar.string() +
             " is not a Paper server (an installer that ends at once instead of running a server; Install "
             "replaces it with Paper's)"},
        {"a folder", [&] { fs::create_directories(jar); },
         "\n- the server program: " + jar.string() +
             " is a folder, not the Paper server (move it away, then click Install what Velmora needs)"},
        {"a jar without remote control", [&] { server_jar(jar); },
         "\n- remote control (enable-rcon=true and an rcon.password in " + props + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(server());
        put_eula();
        // The RCON settings are there unless the case is about them.
        if (std::string(c.what) != "a jar without remote control")
            write_file(server() / "server.properties", "enable-rcon=true\nrcon.password=pw\n");
        c.put();
        auto w = make();
        ASSERT_EQ(w->screen, "ready");
        EXPECT_EQ(w->r_missing->text().toStdString(), "Missing:" + c.missing);
    }
}

// The line under "Getting ready" says what the install brings: a Java already found is used as it
// is, so only the server comes then, and with the server there too nothing does.
TEST_F(SetupWindowTest, TheReadyScreenSaysWhatTheInstallBrings) {
    write_config("anna");
    auto w = make();
    ASSERT_EQ(w->screen, "ready");
    EXPECT_TRUE(w->r_sub->text().startsWith("Java 21 and your own Minecraft server, about 100 MB"))
        << w->r_sub->text().toStdString();
    put_java();
    w->recheck();
    EXPECT_TRUE(w->r_sub->text().startsWith("Your own Minecraft server, about 50 MB, into Velmora's folder; it runs "
                                            "on the Java already on this computer."))
        << w->r_sub->text().toStdString();
    EXPECT_TRUE(w->r_sub->text().contains("Minecraft EULA"));
    // The server there too, only its EULA to accept: nothing is downloaded.
    put_server();
    w->recheck();
    ASSERT_EQ(w->screen, "ready");
    EXPECT_TRUE(w->r_sub->text().startsWith("Java 21 and the Minecraft server are in place. Continuing accepts the "))
        << w->r_sub->text().toStdString();
}

TEST_F(SetupWindowTest, DoneScreenTexts) {
    put_all();
    // The promise to start the server holds only for a run that starts it (not --no-server).
    struct SubCase {
        bool starts_server;
        QString sub;
    };
    const QString join = "Open Minecraft Java Edition 1.21.11, Multiplayer, join localhost. Velmora "
                         "starts the server for you.";
    for (const SubCase& c : {SubCase{true, join}, SubCase{false, "Everything is in place."}}) {
        SCOPED_TRACE(c.starts_server ? "starts the server" : "--no-server");
        SetupOptions o = options();
        o.starts_server = c.starts_server;
        SetupWindow w(cfg(), o);
        ASSERT_EQ(w.screen, "tiktok");
        w.go(std::string("done"));
        EXPECT_EQ(w.d_title->text(), "You're all " + setup_look::accent("set") + ".");
        EXPECT_EQ(w.d_sub->text(), c.sub);
        EXPECT_EQ(w.join_btn->text(), "Enter");
    }
    const std::vector<std::pair<std::string, QString>> names = {{"anna", ", anna."},
                                                                {"<i>x</i>", ", &lt;i&gt;x&lt;/i&gt;."}};
    for (const auto& [name, tail] : names) {
        write_config(name);
        auto w = make();
        EXPECT_EQ(w->d_title->text(), "You're all " + setup_look::accent("set") + tail);
        w->resize(1180, 760);
        const QImage shot = w->grab().toImage();
        EXPECT_FALSE(shot.isNull());
    }
    // Without a "minecraft" section the subtitle reads "Everything is in place.".
    Json c = cfg();
    c.erase("minecraft");
    c["minecraft"] = Json::object();
    SetupOptions o = options();
    SetupWindow w(c, o);
    EXPECT_EQ(w.screen, "done");
}

TEST_F(SetupWindowTest, NameCheck) {
    auto w = make();
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""},
        {"   ", ""},
        {"a", "Letters, numbers, _ and . only"},
        {"@a", "Letters, numbers, _ and . only"},
        {"ab", "\u2713  Looks good"},
        {QString(24, 'x'), "\u2713  Looks good"},
        {"@" + QString(24, 'x'), "\u2713  Looks good"},
        {QString(25, 'x'), "Letters, numbers, _ and . only"},
        {"@@ab", "Letters, numbers, _ and . only"},
        {"a b", "Letters, numbers, _ and . only"},
        {QString::fromUtf8("añ"), "Letters, numbers, _ and . only"},
    };
    // The check line keeps its room: Continue stays where the pointer is while the line comes and goes.
    w->resize(900, 700);
    w->show();
    const auto places = ostrel::testing::control_places(w.get());
    for (const auto& [text, line] : cases) {
        w->tt->setText(text);
        EXPECT_EQ(w->tt_check->text(), line) << text.toStdString();
        EXPECT_EQ(ostrel::testing::control_places(w.get()), places) << text.toStdString();
    }
    // The placeholder opens with an empty field.
    auto fresh = make();
    EXPECT_EQ(fresh->tt->text(), "");
    EXPECT_EQ(fresh->tt->placeholderText(), "@username");
    // A valid stored name shows the check without typing (the window opens on "tiktok" only when
    // the name is missing, so the screen is shown by hand).
    write_config("anna");
    auto named = make();
    named->go(std::string("tiktok"));
    EXPECT_EQ(named->tt->text(), "anna");
    EXPECT_EQ(named->tt_check->text(), "\u2713  Looks good");
}

TEST_F(SetupWindowTest, SavingTheName) {
    const std::string before = read_file(config_path());
    std::vector<std::string> handed;
    auto o = options(true);
    o.name_saved = [&](const std::string& n) { handed.push_back(n); };
    SetupWindow w(cfg(), o);
    ASSERT_EQ(w.screen, "tiktok");

    w.tt->setText("a b");
    w.save_tiktok();
    EXPECT_EQ(w.tt_msg->text(), "Letters, numbers, _ and . only.");
    EXPECT_EQ(w.screen, "tiktok");
    EXPECT_EQ(read_file(config_path()), before);

    w.tt->setText(" @my.name_1 ");
    QTest::keyClick(w.tt, Qt::Key_Return);
    std::string expected = before;
    expected.replace(expected.find("YOUR_TIKTOK_USERNAME"), 20, "my.name_1");
    EXPECT_EQ(read_file(config_path()), expected);
    EXPECT_FALSE(fs::exists(root() / "config.tmp"));
    EXPECT_EQ(w.tt_msg->text(), "");
    EXPECT_TRUE(w.tt_msg->isHidden());
    EXPECT_EQ(w.screen, "ready");
    EXPECT_EQ(w.cfg()["tiktok"]["username"], "my.name_1");
    EXPECT_EQ(handed, std::vector<std::string>{"my.name_1"});
}

TEST_F(SetupWindowTest, SaveFailuresAndEmptyName) {
    write_config(std::nullopt);
    Json c = cfg();
    c["tiktok"]["username"] = "YOUR_TIKTOK_USERNAME";  // in memory only: the file has no key
    const std::string before = read_file(config_path());
    SetupWindow w(c, options());
    w.tt->setText("anna");
    w.tt_btn->click();
    EXPECT_EQ(w.tt_msg->text(), "Could not save: could not find tiktok.username in config.json");
    EXPECT_EQ(w.screen, "tiktok");
    EXPECT_EQ(read_file(config_path()), before);

    w.tt->setText("   ");
    w.tt_btn->click();
    EXPECT_EQ(w.screen, "ready") << "spaces only move on without saving";
    EXPECT_EQ(read_file(config_path()), before);
}

TEST_F(SetupWindowTest, DetailsLines) {
    auto w = make();
    w->go(std::string("ready"));
    w->resize(1180, 760);
    w->show();
    EXPECT_TRUE(w->details->isHidden());
    EXPECT_TRUE(w->details_btn->isHidden()) << "no empty box to open";
    w->detail("Minecraft EULA accepted (eula.txt)");
    EXPECT_TRUE(w->details_btn->isVisible());
    EXPECT_EQ(w->details->toPlainText(), "14:03:07  Minecraft EULA accepted (eula.txt)");
    EXPECT_EQ(records->count("INFO Setup: Minecraft EULA accepted (eula.txt)"), 1);
    w->details_btn->click();
    EXPECT_TRUE(w->details->isVisible());
    w->details_btn->click();
    EXPECT_FALSE(w->details->isVisible());
}

TEST_F(SetupWindowTest, RunClosedOrFinished) {
    dialogs::allow_modal_offscreen(true);
    {
        auto w = make();
        QTimer::singleShot(0, w.get(), [&] { w->close(); });
        EXPECT_FALSE(w->run());
        EXPECT_FALSE(w->timer->isActive());
        EXPECT_FALSE(w->anim_timer->isActive());
    }
    {
        put_all();
        write_config("anna");
        auto w = make();
        ASSERT_EQ(w->screen, "done");
        QTimer::singleShot(0, w.get(), [&] { w->join_btn->click(); });
        EXPECT_TRUE(w->run());
        EXPECT_TRUE(w->isHidden());
    }
    {
        // A headless run without the test switch shows nothing and says what is missing.
        dialogs::allow_modal_offscreen(false);
        fs::remove(server() / "paper.jar");
        auto w = make();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(w->run());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("paper.jar"), std::string::npos) << err;
        EXPECT_TRUE(w->isHidden());
    }
}

TEST_F(SetupWindowTest, FailedRecheckLogsOnceAndKeepsTheScreen) {
    put_java();
    put_server();
    auto broken = std::make_shared<std::atomic<bool>>(false);
    auto w = std::make_unique<qtui::SetupWindow>(cfg(), failing_options(broken));
    w->go(std::string("ready"));
    *broken = true;
    w->recheck();
    w->recheck();
    EXPECT_EQ(records->count("ERROR Setup check failed: "), 1);
    EXPECT_EQ(w->screen, "ready");
    EXPECT_EQ(w->install_btn->text(), "Install what Velmora needs");
}

TEST_F(SetupWindowTest, PaintsTheBackdropOnlyWithoutLight) {
    auto* light = new FakeLight;
    auto o = options();
    o.make_light = [light] { return light; };
    SetupWindow lit(cfg(), o);
    auto plain = make();
    for (SetupWindow* w : {&lit, plain.get()}) {
        w->resize(1180, 760);
        w->setAttribute(Qt::WA_NoSystemBackground);
    }
    QImage a(1180, 760, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    light->hide();
    lit.render(&a, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QImage b(1180, 760, QImage::Format_ARGB32_Premultiplied);
    b.fill(Qt::transparent);
    plain->render(&b, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_TRUE(ostrel::testing::pixel_near(b, {5, 755}, QColor("#07060D"), 1));
    EXPECT_GT(over_black(b, 590, 190).blue(), 60) << "the glows around the crown's place";
    EXPECT_NE(a.pixel(5, 755), b.pixel(5, 755)) << "with a light the window paints no backdrop";
}

}  // namespace
}  // namespace ostrel::qtui

namespace ostrel::qtui {
namespace {

// The start-up in process: the guide closed with its close button ends the start with exit
// code 4 before any main window exists. The run starts no server (--no-server), and its guide's
// last screen promises no start.
TEST_F(SetupWindowTest, StartUpEndsWithFourWhenTheGuideIsClosed) {
    dialogs::allow_modal_offscreen(true);
    bool guide_shown = false;
    QString done_sub;
    QTimer::singleShot(0, [&guide_shown, &done_sub] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* guide = dynamic_cast<SetupWindow*>(top); guide && guide->isVisible()) {
                guide_shown = true;
                guide->go(std::string("done"));
                done_sub = guide->d_sub->text();
                guide->close();
            }
        }
    });
    RunQtOptions o;
    o.needed = [](const Json&) { return true; };
    EXPECT_EQ(run_qt(cfg(), true, false, o), 4);
    EXPECT_TRUE(guide_shown);
    EXPECT_EQ(done_sub, "Everything is in place.");
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<QMainWindow*>(top), nullptr) << "no main window";
}

// The first window after the guide starts with what the guide saved: the TikTok name it asked for
// greets on Home, fills the dashboard's field and is what Connect takes.
TEST_F(SetupWindowTest, TheFirstWindowAfterTheGuideShowsTheNameItSaved) {
    // The configuration as the program ships it, read as the program reads it.
    fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", config_path(),
                  fs::copy_options::overwrite_existing);
    const Json shipped = load_config(config_path());
    ASSERT_EQ(shipped["tiktok"]["username"], "YOUR_TIKTOK_USERNAME");
    dialogs::allow_modal_offscreen(true);
    dialogs::clear_shown_for_tests();
    // A box the window might show answers at once instead of waiting for a click.
    dialogs::set_auto_answer([](const QString&, const QString&, const QStringList& keys) {
        return dialogs::Answer{keys.isEmpty() ? QString() : keys.front(), false};
    });
    QString greeting, field;
    bool guide_done = false;
    std::function<void()> look_at_window;
    look_at_window = [&] {
        MainWindow* win = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = dynamic_cast<MainWindow*>(top); w && w->isVisible()) win = w;
        if (!win) {
            QTimer::singleShot(10, look_at_window);
            return;
        }
        // The program never destroys its watchdog, whose thread runs for the life of the process;
        // this test's teardown deletes the window, so the watchdog is kept apart from it.
        if (win->watchdog) kept_for_life(win->watchdog)->setParent(nullptr);
        if (win->home) greeting = win->home->greet->text();
        if (auto* d = dynamic_cast<pages::Dashboard*>(win->dashboard)) {
            field = d->user->text();
            d->connect_btn->click();
        }
        win->on_close(true);
    };
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* guide = dynamic_cast<SetupWindow*>(top); guide && guide->isVisible()) {
                guide->tt->setText("myname");
                guide->save_tiktok();
                guide->finish();
                guide_done = true;
            }
        }
        QTimer::singleShot(0, look_at_window);
    });
    RunQtOptions o;
    o.needed = [](const Json&) { return true; };
    run_qt(shipped, true, false, o);
    dialogs::clear_auto_answer();
    ASSERT_TRUE(guide_done);
    EXPECT_TRUE(greeting.contains("myname")) << greeting.toStdString();
    EXPECT_EQ(field, "myname");
    for (const auto& [title, text] : dialogs::shown()) EXPECT_NE(text, "Enter your TikTok username first.");
}

// A close request (SIGTERM) while the guide shows ends it as its close button does: exit code 4,
// with the guide's opening and its end in the log.
TEST_F(SetupWindowTest, CloseRequestEndsTheGuideWithFour) {
    dialogs::allow_modal_offscreen(true);
    ostrel::testing::LogLines gui;
    bool raised = false;
    QTimer::singleShot(0, [&raised] {
        // Only with the window's own handler in place: the default one would end the test program.
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* guide = dynamic_cast<SetupWindow*>(top)) guide->close();
            return;
        }
        raised = true;
        ::raise(SIGTERM);
    });
    RunQtOptions o;
    o.needed = [](const Json&) { return true; };
    EXPECT_EQ(run_qt(cfg(), true, false, o), 4);
    EXPECT_TRUE(raised) << "no close request handler while the guide showed";
    EXPECT_TRUE(gui.has("Setup guide opened: Velmora is not ready to run the game server yet"));
    EXPECT_TRUE(gui.has("Setup guide closed before it was completed; Velmora ends (exit code 4)"));
}

}  // namespace
}  // namespace ostrel::qtui
