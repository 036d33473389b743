// The install sequence of the "Getting ready" screen against a local HTTPS server on 127.0.0.1
// (its own test authority) that serves the Java vendor's answer with a small fake Java 21 runtime
// and the Paper build answer with a small paper.jar. The 150 ms poll is fired by the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "../../server/setup/setup_fixture.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/ring.hpp"
#include "window_fixture.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ostrel::qtui {
namespace {

using ostrel::testing::read_file;
using ostrel::testing::server_jar;
using ostrel::testing::write_file;

// Fixture for the whole install sequence. Tests either run the real installers against the local
// server, through make_real(), or put their own functions into the options, and then drive the
// window's poll by hand.
class InstallTest : public ostrel::testing::SetupWindowTest {
protected:
    void SetUp() override {
        SetupWindowTest::SetUp();
        write_config("anna");
        // The addresses come from the running test server, and its authority file lets the HTTPS
        // checks pass. The two site names are only for display: they turn up in the detail lines,
        // as in "from adoptium.test".
        ep.paper_service = https.base_url();
        ep.paper_site = "papermc.test";
        ep.vendor_api = https.base_url();
        ep.vendor_code_host = https.base_url() + "/gh";
        ep.vendor_site = "adoptium.test";
        ep.ca_file = https.ca_file();
    }

    // These paths must equal what the installers ask for to the letter, because the server answers
    // by path.
    static std::string latest_path() { return "/v3/projects/paper/versions/1.21.11/builds/latest"; }
    static std::string assets_path() { return "/v3/assets/latest/21/hotspot"; }
    // Lies under vendor_code_host, the "/gh" address set in SetUp(), as does the download link in
    // the vendor's answer.
    std::string jre_link() const {
        return https.base_url() +
               "/gh/adoptium/temurin21-binaries/releases/download/OpenJDK21U-jre_x64_linux.tar.gz";
    }
    void serve_java(bool wrong_digest = false) {
        const std::string bytes = ostrel::testing::make_archive(ostrel::testing::jre_members(), false);
        // The server registers paths, not full addresses, so the base address is cut from the
        // front of the link.
        https.file(jre_link().substr(https.base_url().size()), bytes);
        // 64 zeros have the length of a SHA-256 digest but do not match the archive, so the
        // download itself succeeds and the check of its digest fails.
        const std::string sha = wrong_digest ? std::string(64, '0') : ostrel::testing::sha256_hex(bytes);
        json package = {{"link", jre_link()}, {"checksum", sha}, {"name", "jre"}, {"size", bytes.size()}};
        https.json(assets_path(),
                   json::array({{{"binary", {{"package", package}, {"image_type", "jre"}}}}}).dump());
    }
    void serve_paper() {
        // A Java archive: the guide checks the download as the server step does.
        const std::string jar = read_file(server_jar(root() / "paper-123.jar"));
        https.file("/files/paper-123.jar", jar);
        // Digest and size are worked out from the same bytes that are served, so the answer stays
        // consistent if the jar's content changes.
        json d = {{"name", "paper.jar"},
                  {"url", https.base_url() + "/files/paper-123.jar"},
                  {"checksums", {{"sha256", ostrel::testing::sha256_hex(jar)}}},
                  {"size", jar.size()}};
        https.json(latest_path(),
                   json{{"id", 123}, {"downloads", {{"server:default", d}}}, {"channel", "STABLE"}}.dump());
    }

    // Takes ep as it stands, so it must be called after SetUp() has filled it in. The served files
    // may be added later, as long as they are there before the click.
    std::unique_ptr<SetupWindow> make_real() {
        SetupOptions o = options();
        o.installers = SetupInstallers::real(ep);
        return std::make_unique<SetupWindow>(cfg(), o);
    }

    // Fires the poll until the sequence ends, keeping each new status text; a real wait on the
    // workers, bounded generously for a loaded machine.
    std::vector<QString> run_to_end(SetupWindow& w) {
        std::vector<QString> statuses;
        const auto keep = [&] {
            const QString s = w.r_status->text();
            // Keeps a text only when it is not empty and differs from the last one, so many polls
            // in the same state leave one entry and the list shows the order of the changes.
            if (!s.isEmpty() && (statuses.empty() || statuses.back() != s)) statuses.push_back(s);
        };
        keep();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The window drops its job when the sequence ends, which is what stops the loop. If the
        // limit passes first, the job is still set and the caller's own checks fail.
        while (w.job && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The test thread runs no event loop here, so the poll is called directly. It shows
            // the worker's progress and starts the next part.
            w.install_poll();
            keep();
        }
        // The move to the next screen is queued, not made inside the poll, so pending events have
        // to run before a test looks at the screen.
        QCoreApplication::processEvents();
        return statuses;
    }

    // Waits (a real wait, bounded generously for a loaded machine) until the record's part ended.
    static void wait_done(const InstallJob& record) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!record.get().done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    QStringList details(const SetupWindow& w) const {
        QStringList lines = w.details->toPlainText().split('\n');
        // Eight characters of time and two spaces make the 10 that are cut from each line, leaving
        // text that does not depend on the clock.
        for (QString& l : lines) l = l.mid(10);  // the time stamp "14:03:07  "
        return lines;
    }

    ostrel::testing::HttpsServer https;
    server_setup::Endpoints ep;
};

const QString FETCHING = QString::fromUtf8("Fetching Java\u2026");
const QString BUILDING = QString::fromUtf8("Building your world server\u2026");
const QString ALMOST = QString::fromUtf8("Almost there\u2026");
const QString FAILED = "That didn't work. Check your internet connection and try again.";

// Runs all three parts with the real installers: Java, then the Paper server, then the EULA. The
// exact list of detail lines proves both the order and that no step ran twice.
TEST_F(InstallTest, RunFromNothing) {
    serve_java();
    serve_paper();
    auto w = make_real();
    ASSERT_EQ(w->screen, "ready");
    w->install_btn->click();
    ASSERT_TRUE(w->job);
    EXPECT_TRUE(w->install_btn->isHidden());
    EXPECT_FALSE(w->ring->isHidden());
    const std::vector<QString> statuses = run_to_end(*w);

    const std::string java = (server_proc::JAVA_RUNTIME() / "bin" / "java").string();
    EXPECT_EQ(
        details(*w),
        (QStringList{
            "Java 21: downloading Eclipse Temurin 21 from adoptium.test", QString::fromStdString(java),
            "Paper server: downloading from papermc.test into " + QString::fromStdString(server().string()),
            "Paper 1.21.11 build 123 downloaded and verified. Remote control switched "
            "on (this computer only).",
            "Minecraft EULA accepted (eula.txt)"}));
    // A lower bound is enough here, and it keeps the indexes below in range. The ends of the list
    // are fixed: fetching and building come first, almost there and ready come last.
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses.front(), FETCHING);
    EXPECT_EQ(statuses[1], BUILDING);
    EXPECT_EQ(statuses.back(), "Ready.");
    EXPECT_EQ(statuses[statuses.size() - 2], ALMOST);
    EXPECT_EQ(read_file(server() / "eula.txt"), "eula=true\r\n");
    EXPECT_EQ(w->screen, "done") << "the guide moves on";
    EXPECT_TRUE(w->ring->isHidden());
}

// Gives the window hand-made records without any worker, so the poll has nothing to do but turn
// part, n and size into a ring value.
TEST_F(InstallTest, RingValues) {
    auto w = make();
    w->go(std::string("ready"));
    struct Case {
        const char* part;
        std::int64_t n, size;
        double ring;
    };
    // The Java rows fit 0.45 times the loaded share, but never under 0.04: 50 of 100 gives 0.225.
    // The server rows fit 0.45 plus half the share: 50 of 100 gives 0.7. A share above 1 counts as
    // 1, so 300 of 100 gives 0.45 and 0.95, and an unknown size of 0 gives the part's starting
    // value.
    const std::vector<Case> cases = {
        {"java", 50, 100, 0.225},   {"server", 50, 100, 0.7}, {"java", 300, 100, 0.45},
        {"server", 300, 100, 0.95}, {"java", 70, 0, 0.04},    {"server", 70, 0, 0.45},
        {"java", 0, 100, 0.04},
    };
    for (const Case& c : cases) {
        w->job = std::make_shared<InstallJob>();
        w->job->update([&](InstallJob::Fields& f) {
            f.part = c.part;
            f.n = c.n;
            f.size = c.size;
        });
        w->install_poll();
        EXPECT_DOUBLE_EQ(w->ring->value(), c.ring) << c.part << " " << c.n << "/" << c.size;
    }
    // The server's status follows its download from 60 % of a known size.
    w->job->update([](InstallJob::Fields& f) {
        // 59 of 100 is the last whole step before the limit and 60 is the first one on it, so the
        // two polls pin down exactly where the text changes.
        f.part = "server";
        f.n = 59;
        f.size = 100;
    });
    w->install_poll();
    EXPECT_EQ(w->r_status->text(), BUILDING);
    w->job->update([](InstallJob::Fields& f) { f.n = 60; });
    w->install_poll();
    EXPECT_EQ(w->r_status->text(), ALMOST);
    // No worker stands behind this record and nothing would ever end it, so it is taken away
    // before the window is destroyed.
    w->job.reset();
}

TEST_F(InstallTest, OnlyTheEulaMissing) {
    put_java();
    put_server();
    // The file exists but refuses the licence, so it has to count as missing; the installation
    // replaces its whole content, comment line included.
    write_file(server() / "eula.txt", "#written by the server\neula=false\n");
    auto w = make();
    ASSERT_EQ(w->screen, "ready");
    w->install_btn->click();
    // No worker or poll has run yet at this point: the window writes this file itself, during the
    // click.
    EXPECT_EQ(read_file(server() / "eula.txt"), "eula=true\r\n") << "written during the click";
    // The first poll still shows the share reached before the end and keeps the job. Only the
    // second fills the ring and drops the job, and the screen changes later still, in the event
    // loop.
    w->install_poll();
    EXPECT_DOUBLE_EQ(w->ring->value(), 0.95);
    EXPECT_TRUE(w->job);
    w->install_poll();
    EXPECT_DOUBLE_EQ(w->ring->value(), 1.0);
    EXPECT_EQ(w->r_status->text(), "Ready.");
    EXPECT_FALSE(w->job);
    EXPECT_EQ(w->screen, "ready");
    QCoreApplication::processEvents();  // motion off: the move on comes at the next turn
    EXPECT_EQ(w->screen, "done");
}

TEST_F(InstallTest, EverythingInPlaceAndTwoClicks) {
    put_all();
    write_config("YOUR_TIKTOK_USERNAME");
    {
        auto w = make();
        w->go(std::string("ready"));
        w->install_btn->click();
        // With nothing to install, the click moves on at once, and neither a job nor a poll is
        // started.
        EXPECT_EQ(w->screen, "done");
        EXPECT_FALSE(w->job);
        EXPECT_FALSE(w->poll);
        EXPECT_TRUE(w->ring->isHidden());
    }
    // Java missing: two quick clicks start one Java installation.
    fs::remove_all(root() / "runtime");
    // The first window has already found the Java that was just deleted; without clearing the
    // finder's cache the old result could still count.
    java_finder::clear_cache_for_tests();
    // Atomic because the installer function runs on a worker thread while the test reads the count
    // from its own.
    std::atomic<int> calls{0};
    auto o = options();
    o.installers.java = [&](const fs::path&, const server_setup::Progress&) -> std::string {
        ++calls;
        throw server_setup::SetupError("offline");
    };
    SetupWindow w(cfg(), o);
    w.go(std::string("ready"));
    w.install_all();
    // The second call arrives while the first one's job is still set, so it must start nothing;
    // the count of 1 after the run proves it.
    w.install_all();
    run_to_end(w);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(InstallTest, RefusedServerDownloadThenTryAgain) {
    put_java();
    https.status(latest_path(), 503);
    std::atomic<int> java_calls{0};
    auto o = options();
    o.installers = SetupInstallers::real(ep);
    // Replaces only the Java part of the real installers, so it has to come after the assignment
    // above. Java is already in place, and a count above 0 would mean it was installed again.
    o.installers.java = [&](const fs::path&, const server_setup::Progress&) -> std::string {
        ++java_calls;
        return "never";
    };
    SetupWindow w(cfg(), o);
    w.install_btn->click();
    run_to_end(w);
    const QStringList lines = details(w);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().startsWith("Problem: ")) << lines.back().toStdString();
    // "Problem: " alone takes 9 characters, so more than 12 asks for at least 4 characters of real
    // message after it.
    EXPECT_GT(lines.back().size(), 12);
    EXPECT_EQ(w.r_err->text(), FAILED);
    EXPECT_EQ(w.install_btn->text(), "Try again");
    EXPECT_FALSE(w.install_btn->isHidden());
    EXPECT_TRUE(w.ring->isHidden());
    EXPECT_TRUE(w.java_again->isHidden());
    EXPECT_TRUE(w.r_status->isHidden());
    w.recheck();
    EXPECT_EQ(w.install_btn->text(), "Try again")
        << "the re-check renames nothing the streamer is about to press";

    // Registers a good answer under the same path that gave the 503, so the second attempt meets a
    // working service.
    serve_paper();
    w.install_btn->click();
    // The part is read straight after the click, before any poll, so it shows where the sequence
    // starts and not where it has got to.
    EXPECT_EQ(w.job->get().part, "server") << "Try again resumes with the server part";
    run_to_end(w);
    EXPECT_EQ(java_calls.load(), 0);
    EXPECT_TRUE(fs::exists(server() / "paper.jar"));
    EXPECT_EQ(w.screen, "done");
}

// The first run leaves paper.jar behind and then fails, so the jar's presence alone must not count
// as a finished server part.
TEST_F(InstallTest, AServerStepThatFailsAfterPaperRunsAgain) {
    put_java();
    put_eula();
    std::atomic<int> calls{0};
    auto o = options();
    o.installers.server = [&](const fs::path& dir, const fs::path&,
                              const server_setup::Progress&) -> std::string {
        server_jar(dir / "paper.jar");
        // Fails only on the first call, after the jar was written. The second call goes on to
        // write the properties, which completes the server part.
        if (++calls == 1) throw server_setup::SetupError("Could not write server.properties.");
        server_setup::write_properties(dir);
        return "Paper is already there. Remote control switched on (this computer only).";
    };
    SetupWindow w(cfg(), o);
    w.install_btn->click();
    std::vector<QString> statuses = run_to_end(w);
    // The failed run must never have shown "Ready.", not even between two polls, which is why the
    // whole list is searched and not just its end.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QString("Ready.")), 0);
    EXPECT_EQ(w.install_btn->text(), "Try again");
    EXPECT_FALSE(w.state.done("Server")) << "paper.jar without RCON is no server the engine can use";

    w.install_btn->click();
    EXPECT_EQ(w.job->get().part, "server");
    statuses = run_to_end(w);
    EXPECT_EQ(calls.load(), 2);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Ready.");
    EXPECT_EQ(w.screen, "done");
}

// The archive arrives whole but fails its digest check. A failed Java part, unlike a failed server
// part, also offers a link for installing by hand and the button that looks for Java again.
TEST_F(InstallTest, WrongJavaDigestOffersTheHandInstall) {
    serve_java(true);
    auto w = make_real();
    w->install_btn->click();
    run_to_end(*w);
    EXPECT_EQ(w->r_err->text(), FAILED + " Or install Java 21 from <a style=\"color:#C4B5FD\" href=\"" +
                                    setup::ADOPTIUM_URL +
                                    "\">adoptium.test</a> and click \"Look for Java again\".");
    // The message carries a link, so the label has to read it as rich text; as plain text it would
    // show the tag itself.
    EXPECT_EQ(w->r_err->textFormat(), Qt::RichText);
    EXPECT_FALSE(w->java_again->isHidden());
    EXPECT_TRUE(details(*w).back().startsWith("Problem: "));
}

TEST_F(InstallTest, LookForJavaAgain) {
    auto w = make();
    // Shown by hand, to stand for the state after a failed Java part without running one.
    w->java_again->show();
    w->java_look_again();
    // The search really ran and found nothing, so the line lists no places and the button stays
    // for another try.
    EXPECT_EQ(details(*w).back(), "No usable Java 21. Looked at: (no Java anywhere)");
    EXPECT_EQ(w->r_err->text(), "Still no Java 21 here (an older or 32-bit Java doesn't work).");
    EXPECT_FALSE(w->java_again->isHidden());

    put_java();
    std::atomic<int> server_calls{0};
    auto o = options();
    o.installers.server = [&](const fs::path&, const fs::path&,
                              const server_setup::Progress&) -> std::string {
        ++server_calls;
        throw server_setup::SetupError("offline");
    };
    SetupWindow w2(cfg(), o);
    w2.r_err->setText("old");
    w2.java_look_again();
    EXPECT_EQ(
        details(w2)[0],
        "Java 21 found: " + QString::fromStdString((server_proc::JAVA_RUNTIME() / "bin" / "java").string()));
    // Finding Java starts the next part by itself, with no click on the install button. The
    // installer below then fails, which is enough to end the run.
    ASSERT_TRUE(w2.job) << "the sequence goes on";
    EXPECT_EQ(w2.job->get().part, "server");
    run_to_end(w2);
    EXPECT_EQ(server_calls.load(), 1);
}

TEST_F(InstallTest, ServerFolderCannotBeWritten) {
    put_java();
    // A plain file sits at the folder's path, so the folder cannot be created there, whatever
    // rights the user running the tests has.
    write_file(server(), "a file where the server folder goes");
    auto w = make_real();
    serve_paper();
    w->install_btn->click();
    run_to_end(*w);
    EXPECT_TRUE(details(*w).back().startsWith("Problem: ")) << details(*w).back().toStdString();
    EXPECT_EQ(w->r_err->text(), FAILED);
    EXPECT_EQ(w->install_btn->text(), "Try again");
}

// Shows that the installation outlives its window: the worker and the test share the record, and
// the worker still finishes and reports its result there after the window has been destroyed.
TEST_F(InstallTest, ClosingWhileTheServerDownloads) {
    put_java();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> finished{false};
    auto o = options();
    // The function holds the test's locals by reference, so the test must not return while the
    // worker is inside it. wait_done() below sees to that.
    o.installers.server = [&](const fs::path&, const fs::path&, const server_setup::Progress& progress) {
        progress(10, 100);
        std::unique_lock lock(m);
        // Holds the worker in the middle of the download until the test sets release. The
        // condition is checked again on each wake-up, so a stray one does not let it through.
        cv.wait(lock, [&] { return release; });
        progress(100, 100);
        finished = true;
        return std::string("done");
    };
    auto w = std::make_unique<SetupWindow>(cfg(), o);
    w->install_btn->click();
    // A second owner of the record, taken while the window still exists; the test reads the result
    // from it after the window is gone.
    std::shared_ptr<InstallJob> record = w->job;
    ASSERT_TRUE(record);
    w->close();
    EXPECT_TRUE(w->job) << "closing stops neither the worker nor the sequence";
    w.reset();  // the window goes while the worker runs
    {
        std::lock_guard lock(m);
        // Set under the same mutex the worker waits with, so the change cannot fall between its
        // check and its sleep and be missed.
        release = true;
    }
    cv.notify_all();
    wait_done(*record);
    EXPECT_TRUE(finished.load());
    // The installer's return value ends up as the record's message, and the last progress report,
    // 100, arrived although no window was left to show it.
    EXPECT_EQ(record->get().msg, "done");
    EXPECT_EQ(record->get().n, 100);
}

// One install sequence per program: a second guide (the first still open, or gone while its
// worker runs) is refused until the first one's part has ended; the installer ran once.
TEST_F(InstallTest, ASecondGuideIsRefusedWhileAnInstallRuns) {
    put_java();
    // The refusal must not depend on the first window being alive, so the same steps run once with
    // it open and once with it destroyed.
    for (const bool first_closed : {false, true}) {
        SCOPED_TRACE(first_closed ? "first guide gone" : "first guide open");
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<int> calls{0};
        auto o = options();
        o.installers.server = [&](const fs::path&, const fs::path&, const server_setup::Progress&) {
            ++calls;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
            throw server_setup::SetupError("offline");
            // Never reached, but without a return statement the lambda's result type would be
            // deduced as void, and the installer has to return a string.
            return std::string();
        };
        auto first = std::make_unique<SetupWindow>(cfg(), o);
        first->install_btn->click();
        std::shared_ptr<InstallJob> record = first->job;
        ASSERT_TRUE(record);
        if (first_closed) first.reset();

        SetupWindow second(cfg(), o);
        second.go(std::string("ready"));
        // The first worker is still held at its wait here, so this click must be turned down with
        // a message and leave the second window without a job.
        second.install_btn->click();
        EXPECT_FALSE(second.job);
        EXPECT_EQ(second.r_err->text(), "An installation is already running.");
        EXPECT_FALSE(second.install_btn->isHidden()) << "the button stays for a later try";
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        wait_done(*record);
        // An open first window still has to take in the result through its polls. If it has been
        // destroyed, the ended record is all there is to wait for.
        if (first) run_to_end(*first);
        EXPECT_EQ(calls.load(), 1);

        // The first sequence over: the second guide may install.
        second.install_btn->click();
        EXPECT_TRUE(second.job);
        run_to_end(second);
        EXPECT_EQ(calls.load(), 2);
    }
}

// A check that cannot be made is shown on the screen and logged once; the install button stays,
// and a sequence whose next part cannot be checked ends with "Try again".
TEST_F(InstallTest, AFailingCheckIsShownAndKeepsTheButtons) {
    put_java();
    // The flag is shared between the test and the windows' options and is atomic, because further
    // down it is switched from a worker thread.
    auto broken = std::make_shared<std::atomic<bool>>(false);
    // Built while the check still works, so the window opens normally and only the clicks meet the
    // failure.
    auto w = std::make_unique<SetupWindow>(cfg(), failing_options(broken));
    w->go(std::string("ready"));
    *broken = true;
    w->install_btn->click();
    w->install_btn->click();
    const QString want = "Could not check the installation: ";
    EXPECT_TRUE(w->r_err->text().startsWith(want)) << w->r_err->text().toStdString();
    EXPECT_TRUE(w->r_err->text().contains("the environment cannot be read")) << w->r_err->text().toStdString();
    EXPECT_FALSE(w->job);
    EXPECT_FALSE(w->install_btn->isHidden());
    // Both clicks failed for the same reason, yet a single line was logged, so a repeated failure
    // does not fill the log.
    EXPECT_EQ(records->count("ERROR Setup check failed: "), 1);

    // The check breaks while the server part runs: the next part's check fails.
    *broken = false;
    auto o = failing_options(broken);
    // The server part itself succeeds but breaks the check on its way, so the fault appears only
    // when the sequence looks for its next part.
    o.installers.server = [&](const fs::path&, const fs::path&, const server_setup::Progress&) {
        *broken = true;
        return std::string("done");
    };
    SetupWindow v(cfg(), o);
    v.go(std::string("ready"));
    v.install_btn->click();
    ASSERT_TRUE(v.job);
    run_to_end(v);
    EXPECT_FALSE(v.job);
    EXPECT_TRUE(v.r_err->text().startsWith(want)) << v.r_err->text().toStdString();
    EXPECT_EQ(v.install_btn->text(), "Try again");
    EXPECT_FALSE(v.install_btn->isHidden());

    // Every part done, then the check before moving on fails: the text, and still a way on.
    put_server();
    fs::remove_all(server() / "eula.txt");
    *broken = false;
    SetupWindow u(cfg(), failing_options(broken));
    u.go(std::string("ready"));
    u.install_btn->click();  // only the EULA is missing: written by the window itself
    // Allows ten polls so that a sequence that never ends fails the check below instead of hanging
    // the test.
    for (int i = 0; i < 10 && u.job; ++i) u.install_poll();
    ASSERT_FALSE(u.job);
    *broken = true;
    // The check is broken after the last part ended but before this queued step runs, so the
    // failure comes from the check made on moving on. The screen must then stay where it is.
    QCoreApplication::processEvents();  // the queued move-on
    EXPECT_EQ(u.screen, "ready");
    EXPECT_TRUE(u.r_err->text().startsWith(want)) << u.r_err->text().toStdString();
    EXPECT_EQ(u.install_btn->text(), "Try again");
    EXPECT_FALSE(u.install_btn->isHidden());
}

}  // namespace
}  // namespace ostrel::qtui
