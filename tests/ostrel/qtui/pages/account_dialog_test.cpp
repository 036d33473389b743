/*
 * Drives the account dialog through update checks, downloads, installs and reopening, with a fake
 * host and updater recording what the dialog asks of them. A click starts a job on a worker
 * thread; the test lets it end, joins it and calls poll_update() itself instead of waiting for the
 * dialog's timer, so it decides when a result becomes visible. Where a test must look at a job
 * halfway, latches hold the worker at a known point. Host and updater belong to the fixture, so
 * calls from a first and a reopened dialog land in the same records. The last test swaps in the
 * program's own updater and a local HTTPS server.
 */
#include "ostrel/qtui/account/account_dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "https_server.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/entry/updater.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/server/download.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"
#include "test_key.hpp"

namespace ostrel::qtui {
namespace {

using updater::Release;
using updater::UpdateError;
using Pair = std::pair<QString, QString>;

// Answers the dialog from plain fields that a test may change at any point. config() and
// snapshot() copy the field on each call, so a pointer handed out earlier keeps its old contents
// when the test assigns new ones.
class FakeHost : public AccountHost {
public:
    Json cfg = Json::parse(R"({"tiktok": {"username": "streamer_1"}})");
    Json snap = Json::object();
    QString path = "/home/streamer/Velmora/config.json";
    QString name = "Alex";
    int setups = 0;
    std::vector<bool> closes;          // stop_server of each on_close
    // Taken inside the call, because after the click both the hiding and the call have happened
    // and their order could no longer be told.
    bool dialog_open_at_call = false;  // whether the dialog was still shown at the last call
    // A QPointer turns null when the dialog is deleted, so the callbacks can test it even after a
    // test has destroyed the dialog.
    QPointer<QDialog> dialog;

    std::shared_ptr<const Json> config() const override { return std::make_shared<const Json>(cfg); }
    QString settings_path() const override { return path; }
    std::shared_ptr<const Json> snapshot() const override { return std::make_shared<const Json>(snap); }
    QString display_name() const override { return name; }
    void open_setup() override {
        ++setups;
        dialog_open_at_call = dialog && dialog->isVisible();
    }
    void on_close(bool stop_server) override {
        closes.push_back(stop_server);
        dialog_open_at_call = dialog && dialog->isVisible();
    }
};

// Holds the arguments of one install() by value, so they can be compared after the references
// passed in have ended.
struct InstallCall {
    std::filesystem::path package;
    Release release;
    std::string version;
    std::filesystem::path root, restart;
};

// Counts and records calls, then hands over to replaceable functions. check() and download() run
// on worker threads without a lock here, so a test replaces these functions while no job uses them
// and reads the download count after joining.
class FakeUpdater : public updater::Updater {
public:
    // An empty optional means that there is no newer release.
    std::function<std::optional<Release>()> on_check = [] { return std::optional<Release>(); };
    // Reports the full size at once and builds the path from the release: sample() gives
    // /updates/1.4.0/velmora-1.4.0.zip, the package HandOver expects to see passed to install().
    std::function<std::filesystem::path(const Release&, const updater::Progress&)> on_download =
        [](const Release& r, const updater::Progress& p) {
            p(r.size, r.size);
            return std::filesystem::path("/updates") / r.version / r.file;
        };
    std::function<void()> on_install = [] {};
    int downloads = 0;
    std::vector<InstallCall> installs;

    std::optional<Release> check() override { return on_check(); }
    std::filesystem::path download(const Release& r, const updater::Progress& p) override {
        // Counted before on_download runs, so a download that throws or blocks is counted as well.
        ++downloads;
        return on_download(r, p);
    }
    void install(const std::filesystem::path& package, const Release& r, const std::string& version,
                 const std::filesystem::path& root, const std::filesystem::path& restart) override {
        // Recorded before on_install runs, so an install that throws still leaves its entry.
        installs.push_back({package, r, version, root, restart});
        on_install();
    }
    std::filesystem::path app_restart_command() override { return "/opt/velmora/velmora"; }
};

// The release most tests find. 64 characters is the length of a SHA-256 digest in hex; the fake
// updater compares it with nothing, so the value merely has to arrive unchanged at install().
Release sample(std::int64_t size = 12'345'678, std::string notes = "Faster gifts.") {
    return {"1.4.0",
            std::move(notes),
            "velmora-1.4.0.zip",
            size,
            std::string(64, 'a'),
            0,
            "https://example.invalid/p",
            ""};
}

// Gives each test a dark theme, a scripted answerer for questions and the means to run the
// dialog's jobs on threads it can join.
class AccountDialogTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
        dialogs::clear_shown_for_tests();
        answers.clear();
        // Records every question and takes the next scripted answer. With none left it says "ok",
        // so a test that sets no answers agrees to the install; answers = {"cancel"} declines the
        // first question and accepts later ones.
        dialogs::set_auto_answer([this](const QString& title, const QString& text, const QStringList& keys) {
            asked.push_back({title, text, keys});
            QString key = answers.empty() ? QString("ok") : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return dialogs::Answer{key, false};
        });
    }
    void TearDown() override {
        // Destroying a std::thread that is still joinable ends the process, so leftover workers
        // are joined before the fixture goes away.
        join();
        // The answerer captures this fixture and must not stay registered after it.
        dialogs::clear_auto_answer();
        // TheQuestionAndItsCancel switches this on; it is put back here so that an early return
        // from that test can't leave it set.
        dialogs::allow_modal_offscreen(false);
        KitTest::TearDown();
    }

    // Each job on a thread the test joins before it polls.
    AccountDialog::Starter joined_starter() {
        // The thread starts at once and may finish before the click returns. Its result still
        // waits for poll_update(), so the state straight after a click can be checked.
        return [this](std::function<void()> body) { threads.emplace_back(std::move(body)); };
    }
    void join() {
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
        threads.clear();
    }
    // Also makes the new dialog the one whose visibility the host records. With two dialogs in a
    // test, that is the one made last.
    std::unique_ptr<AccountDialog> make() {
        auto d = std::make_unique<AccountDialog>(nullptr, host, updater, joined_starter());
        host.dialog = d.get();
        return d;
    }
    // Joins the workers and polls once.
    void finish(AccountDialog& d) {
        // After the join the job has ended, so a single poll is enough to deliver its result. A
        // latch the worker waits on must be counted down before this, or the join never returns.
        join();
        d.poll_update();
    }
    // Leaves on_check returning this release for later checks too, until a test replaces it. The
    // ASSERT leaves this helper alone: the calling test goes on after a failure.
    void find_release(AccountDialog& d, Release r = sample()) {
        updater->on_check = [r] { return std::optional<Release>(r); };
        d.upd_check->click();
        finish(d);
        ASSERT_TRUE(d.release().has_value());
    }

    // Finds a fact by its caption: a horizontal row in the dialog's main layout holding exactly
    // two labels, caption first. Other rows are skipped, and "<missing>" makes a failed comparison
    // readable where a null label would crash.
    static QString fact(AccountDialog& d, const QString& key) {
        for (int i = 0; i < d.lay->count(); ++i) {
            auto* row = qobject_cast<QHBoxLayout*>(d.lay->itemAt(i)->layout());
            if (!row || row->count() != 2) continue;
            auto* k = qobject_cast<QLabel*>(row->itemAt(0)->widget());
            auto* v = qobject_cast<QLabel*>(row->itemAt(1)->widget());
            if (k && v && k->text() == key) return v->text();
        }
        return "<missing>";
    }

    struct Asked {
        QString title, text;
        QStringList keys;
    };
    std::vector<Asked> asked;
    std::vector<QString> answers;
    FakeHost host;
    // Shared with the dialogs and their workers. Once use_count() is back to 1, the fixture is the
    // sole holder, which DialogClosedWhileAJobRuns uses to tell that a detached worker has ended.
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
    std::vector<std::thread> threads;
};

// Runs the facts through present, empty and absent values. An empty user name, the placeholder
// name and a missing key must all read as not set; a missing "mc", a missing player and an empty
// player all read as not online.
TEST_F(AccountDialogTest, Facts) {
    struct Case {
        const char* cfg;
        const char* snap;
        QString name;
        QString theme;
        QString tiktok, player, shown_name, theme_fact;
    };
    const char* unset = "Not set (Dashboard > Connections)";
    const std::vector<Case> cases = {
        {R"({"tiktok": {"username": "streamer_1"}})", R"({"mc": {"player": "Steve"}})", "Alex", "dark",
         "@streamer_1", "Steve", "Alex", "Dark"},
        {R"({"tiktok": {"username": ""}})", "{}", "", "light", unset, "Not online", "Not set yet", "Light"},
        {R"({"tiktok": {"username": "YOUR_TIKTOK_USERNAME"}})", R"({"mc": {}})", "", "dark", unset,
         "Not online", "Not set yet", "Dark"},
        {R"({"tiktok": {}})", R"({"mc": {"player": ""}})", "<b>x</b>", "dark", unset, "Not online",
         "<b>x</b>", "Dark"},
    };
    // Theme, config, snapshot and name are all set before make(), so the expectations hold for a
    // freshly built dialog.
    for (const auto& c : cases) {
        theme::manager()->set(c.theme);
        host.cfg = Json::parse(c.cfg);
        host.snap = Json::parse(c.snap);
        host.name = c.name;
        auto d = make();
        EXPECT_EQ(d->windowTitle(), "Account & updates");
        EXPECT_EQ(d->minimumWidth(), 520);
        EXPECT_EQ(fact(*d, "TikTok account"), c.tiktok) << c.cfg;
        EXPECT_EQ(fact(*d, "Minecraft player"), c.player) << c.snap;
        EXPECT_EQ(fact(*d, "Theme"), c.theme_fact);
        // The display name is looked for among all labels, not through fact(). The name with tags
        // must come back as typed, with nothing stripped or escaped.
        QStringList texts;
        for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.contains(c.shown_name)) << c.shown_name.toStdString();
        EXPECT_TRUE(texts.contains("Velmora 1.3.15"));
    }
    host.path = "/home/streamer/some/long/folder/of/the/streamer/Velmora/config.json";
    // Comparing with short_path() would also pass for a path that was not shortened. The next
    // expectation settles that: the text starts with an ellipsis (U+2026), so this path really
    // lost its beginning.
    EXPECT_EQ(fact(*make(), "Settings file"), dialogs::short_path(host.path));
    EXPECT_TRUE(fact(*make(), "Settings file").startsWith(QChar(0x2026)));
}

// Both ways out of the dialog: the setup button hides it before the host opens the guide, and
// "Close" hides it without calling the host.
TEST_F(AccountDialogTest, SetupGuideAndClose) {
    auto d = make();
    d->show();
    d->setup_btn->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(host.setups, 1);
    EXPECT_FALSE(host.dialog_open_at_call) << "closed first, then the guide";

    auto e = make();
    e->show();
    QPushButton* close = nullptr;
    // The button is found by its text, so renaming it makes the ASSERT below fail.
    for (auto* b : e->findChildren<QPushButton*>()) {
        if (b->text() == "Close") close = b;
    }
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isDefault());
    // A button that takes the focus (a clicked "Check for updates" disabled hands it on) stays in
    // its own look: Close remains the default.
    find_release(*e);
    // In a QDialog an auto-default button becomes the default when it gets the focus, and Enter
    // would then press it. The event is sent straight to the button, so the check doesn't depend
    // on the window being active.
    for (QPushButton* b : {e->upd_check, e->setup_btn, e->upd_install}) {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(b, &in);
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
        EXPECT_TRUE(close->isDefault()) << b->text().toStdString();
    }
    close->click();
    EXPECT_FALSE(e->isVisible());
    // Close goes through accept(), not reject(). The count of 1 below comes from the first dialog,
    // so closing opened no guide.
    EXPECT_EQ(e->result(), QDialog::Accepted);
    EXPECT_EQ(host.setups, 1);
}

// One dialog passes through the states in turn, so each step also shows that the pill and text of
// the step before were replaced.
TEST_F(AccountDialogTest, UpdatesCardStates) {
    auto d = make();
    // A child of a hidden window reports isVisible() as false whatever its own state, so the
    // dialog has to be shown for the visibility checks to mean anything.
    d->show();
    // Fresh.
    EXPECT_EQ(d->upd_pill->text(), "Version 1.3.15");
    EXPECT_EQ(d->upd_pill->property("pill"), "muted");
    EXPECT_EQ(d->upd_text->text(), "");
    EXPECT_TRUE(d->upd_check->isEnabled());
    EXPECT_FALSE(d->upd_install->isVisible());
    EXPECT_FALSE(d->upd_timer->isActive());

    // Checking, then failed.
    updater->on_check = []() -> std::optional<Release> {
        throw UpdateError("The release service is not reachable.");
    };
    // The click itself sets the text, disables the button and starts the timer. Even if the worker
    // has already thrown, the failure stays unseen until finish() polls.
    d->upd_check->click();
    EXPECT_EQ(d->upd_text->text(), "Checking...");
    EXPECT_FALSE(d->upd_check->isEnabled());
    EXPECT_TRUE(d->upd_timer->isActive());
    EXPECT_EQ(d->upd_timer->interval(), 150);
    finish(*d);
    EXPECT_FALSE(d->upd_timer->isActive());
    EXPECT_EQ(d->upd_pill->text(), "Not checked");
    EXPECT_EQ(d->upd_pill->property("pill"), "warn");
    EXPECT_EQ(d->upd_text->text(), "Could not check for updates: The release service is not reachable.");
    EXPECT_TRUE(d->upd_check->isEnabled());

    // No newer release.
    updater->on_check = [] { return std::optional<Release>(); };
    d->upd_check->click();
    finish(*d);
    EXPECT_EQ(d->upd_pill->text(), "Up to date");
    EXPECT_EQ(d->upd_pill->property("pill"), "ok");
    EXPECT_EQ(d->upd_text->text(), "You have the newest version.");
    EXPECT_FALSE(d->upd_install->isVisible());

    // A release.
    find_release(*d);
    EXPECT_EQ(d->upd_pill->text(), "Version 1.4.0 available");
    EXPECT_EQ(d->upd_pill->property("pill"), "accent");
    // Megabytes are decimal: 12,345,678 / 1,000,000 gives 12.3, while dividing by 1024 * 1024
    // would give 11.8.
    EXPECT_EQ(d->upd_text->text(), QString("velmora-1.4.0.zip · 12.3 MB · signed by your Velmora server"));
    EXPECT_EQ(d->upd_notes->text(), "Faster gifts.");
    // The notes come from outside the program, so markup in them must appear as characters and not
    // be rendered.
    EXPECT_EQ(d->upd_notes->textFormat(), Qt::PlainText);
    EXPECT_TRUE(d->upd_notes->isVisible());
    EXPECT_TRUE(d->upd_install->isVisible());

    // 50,000 bytes are 0.05 MB, which must show as 0.1 and not as 0.0. The empty notes get a
    // placeholder, so the text of the earlier release doesn't linger.
    find_release(*d, sample(50'000, ""));
    EXPECT_EQ(d->upd_text->text(), QString("velmora-1.4.0.zip · 0.1 MB · signed by your Velmora server"));
    EXPECT_EQ(d->upd_notes->text(), "(no release notes)");

    // A second check without a newer release: notes and button stay, but install does nothing.
    updater->on_check = [] { return std::optional<Release>(); };
    d->upd_check->click();
    finish(*d);
    EXPECT_FALSE(d->release().has_value());
    EXPECT_TRUE(d->upd_notes->isVisible());
    EXPECT_TRUE(d->upd_install->isVisible());
    // No question, no job watched and no download: together these show that the click ended before
    // the first step of an install.
    d->upd_install->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(d->watching());
    EXPECT_EQ(updater->downloads, 0);
}

// A check that throws leaves the known release in place, unlike one that completes and finds
// nothing, which clears it. The exception is a plain runtime_error, so the message is shown for
// types other than UpdateError too.
TEST_F(AccountDialogTest, FailedCheckKeepsTheReleaseFound) {
    auto d = make();
    d->show();
    find_release(*d);
    updater->on_check = []() -> std::optional<Release> { throw std::runtime_error("no network"); };
    d->upd_check->click();
    finish(*d);
    EXPECT_EQ(d->upd_text->text(), "Could not check for updates: no network");
    ASSERT_TRUE(d->release().has_value());
    d->upd_install->click();
    finish(*d);
    EXPECT_EQ(updater->downloads, 1);
    ASSERT_EQ(updater->installs.size(), 1u);
    EXPECT_EQ(updater->installs[0].release.version, "1.4.0");
}

// An install is refused while TikTok is connected or on the way to it, before any question or
// download.
TEST_F(AccountDialogTest, InstallRefusedDuringALive) {
    for (const char* state : {"CONNECTED", "CONNECTING", "RECONNECTING"}) {
        host.snap = Json{{"tiktok", {{"state", state}}}};
        auto d = make();
        find_release(*d);
        // The list grows over the three rounds with equal entries, so its size is compared as
        // well: back() alone could match the entry of an earlier state.
        const auto shown_before = dialogs::shown().size();
        d->upd_install->click();
        ASSERT_EQ(dialogs::shown().size(), shown_before + 1) << state;
        EXPECT_EQ(dialogs::shown().back(),
                  Pair("Update",
                       "Not during a LIVE: disconnect TikTok first. The update waits until you're done."));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].keys, QStringList{"ok"}) << "shown as an error, nothing asked";
        EXPECT_FALSE(d->watching());
        EXPECT_EQ(updater->downloads, 0);
        EXPECT_TRUE(d->upd_install->isEnabled());
        EXPECT_TRUE(d->upd_check->isEnabled());
        // Every round expects exactly one recorded question, so the list starts empty again.
        asked.clear();
    }
    host.snap = Json{{"tiktok", Json::object()}};
    auto d = make();
    find_release(*d);
    // Declining ends the test at the question, with no worker started.
    answers = {"cancel"};
    d->upd_install->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].keys, (QStringList{"cancel", "ok"}))
        << "no state counts as DISCONNECTED: the question";
}

// Shows the real question instead of using the answerer, to check its buttons and wording, then
// dismisses it.
TEST_F(AccountDialogTest, TheQuestionAndItsCancel) {
    dialogs::clear_auto_answer();
    dialogs::allow_modal_offscreen(true);
    auto d = make();
    d->show();
    find_release(*d);
    QStringList buttons;
    // The click below blocks in the question's own event loop. The timer is queued first so that
    // it fires inside that loop, reads the buttons and closes the question; queued after the click
    // it would never run.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* q = qobject_cast<dialogs::Dialog*>(w);
            // The account dialog is a visible top-level window as well; without this test it would
            // be rejected along with the question.
            if (!q || q == d.get() || !q->isVisible()) continue;
            for (auto* b : q->findChildren<QPushButton*>()) buttons << b->text();
            q->reject();
        }
    });
    d->upd_install->click();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Install 1.4.0"}));
    EXPECT_EQ(dialogs::shown().back(),
              Pair("Update",
                   "Install version 1.4.0 now?\n\nThe app closes (the Minecraft server is stopped and the "
                   "world saved), the update is installed and the app starts again. Your settings and gift "
                   "assignments stay as they are."));
    EXPECT_TRUE(d->upd_install->isEnabled());
    EXPECT_TRUE(d->upd_check->isEnabled());
    EXPECT_FALSE(d->watching());
    EXPECT_EQ(updater->downloads, 0);
}

// The percentage is rounded to the nearest whole: 1 of 3 gives 33, 2 of 3 gives 67. With a total
// of 0 the results are those of a total of 1, so 0 of 0 is 0% and 1 of 0 is 100%, with no division
// by zero.
TEST_F(AccountDialogTest, DownloadProgress) {
    for (auto [done, total, text] : {std::tuple{1, 3, "Downloading... 33%"},
                                     {3, 3, "Downloading... 100%"},
                                     {0, 0, "Downloading... 0%"},
                                     {1, 0, "Downloading... 100%"},
                                     {2, 3, "Downloading... 67%"}}) {
        EXPECT_EQ(AccountDialog::progress_text(done, total), text);
    }

    auto d = make();
    d->show();
    find_release(*d);
    // The latches make the two threads take turns. The worker reports 1 of 3 and waits until the
    // test has read it, then reports 3 of 3 and waits again until it may return.
    std::latch reported(1), go_on(1), second(1), finish_it(1);
    updater->on_download = [&](const Release& r, const updater::Progress& p) {
        p(1, 3);
        reported.count_down();
        go_on.wait();
        p(3, 3);
        second.count_down();
        finish_it.wait();
        return std::filesystem::path("/updates/1.4.0") / r.file;
    };
    updater->on_install = [] { throw UpdateError("The package changed after it was downloaded. Refused."); };
    d->upd_install->click();
    EXPECT_FALSE(d->upd_install->isEnabled());
    EXPECT_FALSE(d->upd_check->isEnabled());
    reported.wait();
    d->poll_update();
    EXPECT_EQ(d->upd_text->text(), "Downloading... 33%");
    go_on.count_down();
    // Makes sure 100% has been reported but not yet polled when the job ends, so one poll meets
    // both the progress and the result.
    second.wait();
    finish_it.count_down();
    finish(*d);  // the progress text and the result together: the job ends, the text is not shown
    EXPECT_EQ(d->upd_text->text(), "Not installed: The package changed after it was downloaded. Refused.");
    // Refused, but a new check or a new download may be tried without reopening the dialog.
    EXPECT_TRUE(d->upd_install->isEnabled());
    EXPECT_TRUE(d->upd_check->isEnabled());
    // A refused package must leave the program running, so the host is never asked to close.
    EXPECT_TRUE(host.closes.empty());
}

// The failure comes before install(), so the buttons return and nothing is recorded as installed.
TEST_F(AccountDialogTest, FailedDownloadBringsTheButtonsBack) {
    auto d = make();
    find_release(*d);
    updater->on_download = [](const Release&, const updater::Progress&) -> std::filesystem::path {
        throw UpdateError("The download was cut off.");
    };
    d->upd_install->click();
    finish(*d);
    EXPECT_EQ(d->upd_text->text(), "Not installed: The download was cut off.");
    EXPECT_TRUE(d->upd_install->isEnabled());
    EXPECT_TRUE(d->upd_check->isEnabled());
    EXPECT_TRUE(updater->installs.empty());
}

// The path without trouble: the question is answered "ok" by default, the download succeeds,
// install() gets its arguments, the dialog hides and then the host is told to close.
TEST_F(AccountDialogTest, HandOver) {
    auto d = make();
    d->show();
    find_release(*d);
    d->upd_install->click();
    finish(*d);
    ASSERT_EQ(updater->installs.size(), 1u);
    const auto& call = updater->installs[0];
    EXPECT_EQ(call.package, std::filesystem::path("/updates/1.4.0/velmora-1.4.0.zip"));
    EXPECT_EQ(call.release.sha256, sample().sha256);
    // This is the running version, which the dialog passes beside the release; the new one, 1.4.0,
    // is inside call.release.
    EXPECT_EQ(call.version, "1.3.15");
    EXPECT_EQ(call.root, ROOT());
    EXPECT_EQ(call.restart, std::filesystem::path("/opt/velmora/velmora"));
    EXPECT_EQ(d->upd_text->text(), "Verified. Closing the app for the update...");
    EXPECT_FALSE(d->isVisible());
    // One call, with stop_server true, as the question promised that the Minecraft server is
    // stopped.
    EXPECT_EQ(host.closes, std::vector<bool>{true});
    EXPECT_FALSE(host.dialog_open_at_call) << "the dialog closes before the window";
}

// An exception other than UpdateError gives the same kind of text on the card, and in addition
// exactly one ERROR record under "gui".
TEST_F(AccountDialogTest, InstallFailingOtherwiseIsLoggedAndMayBeTriedAgain) {
    log::Capture capture;
    auto d = make();
    d->show();
    find_release(*d);
    updater->on_install = [] { throw std::runtime_error("cannot write the update script"); };
    d->upd_install->click();
    finish(*d);
    EXPECT_EQ(d->upd_text->text(), "Not installed: cannot write the update script");
    EXPECT_TRUE(d->upd_install->isEnabled());
    EXPECT_TRUE(d->upd_check->isEnabled());
    EXPECT_TRUE(host.closes.empty());
    ASSERT_EQ(capture.messages(log::Level::ERROR).size(), 1u);
    EXPECT_EQ(capture.records().back().name, "gui");
}

// Starting an install replaces the job the dialog watches. The release found earlier must survive
// this, since the pending check would clear it if its empty result were still taken in.
TEST_F(AccountDialogTest, InstallWhileACheckRunsWatchesOnlyTheDownload) {
    auto d = make();
    d->show();
    find_release(*d);
    std::latch check_go(1);
    updater->on_check = [&] {
        check_go.wait();
        return std::optional<Release>();
    };
    d->upd_check->click();
    d->upd_install->click();
    // finish() joins both threads, so the check has to be released first.
    check_go.count_down();
    finish(*d);
    EXPECT_NE(d->upd_pill->text(), "Up to date") << "the check's completion never ran";
    EXPECT_EQ(host.closes, std::vector<bool>{true});
    EXPECT_FALSE(d->watching());
}

// The program's own detached starter: the worker outlives the dialog and ends on its own.
TEST_F(AccountDialogTest, DialogClosedWhileAJobRuns) {
    // Detached threads can't be joined, so this waits, for 5000 naps of at least 1 ms, until the
    // updater has no other holder. The dialog must be gone by then, and the wait has to come
    // before the test returns because the worker uses latches on its stack.
    auto wait_for_workers = [&] {
        for (int i = 0; i < 5000 && updater.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(updater.use_count(), 1) << "a worker still holds the updater";
    };
    updater->on_check = [] { return std::optional<Release>(sample()); };
    auto d = std::make_unique<AccountDialog>(nullptr, host, updater);
    d->upd_check->click();
    // Polls by hand with an upper limit, so a job that never ends fails the ASSERT below instead
    // of hanging.
    for (int i = 0; i < 5000 && d->watching(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->poll_update();
    }
    ASSERT_TRUE(d->release().has_value());

    std::latch started(1), go_on(1);
    updater->on_download = [&](const Release& r, const updater::Progress& p) {
        started.count_down();
        go_on.wait();
        p(r.size, r.size);  // after the dialog is gone: writes nowhere
        return std::filesystem::path("/updates/x");
    };
    d->upd_install->click();
    started.wait();
    const auto shown_before = dialogs::shown().size();
    // Destroyed while the worker is held inside on_download, so the late progress report and the
    // returned path meet no dialog.
    d.reset();
    go_on.count_down();
    wait_for_workers();
    EXPECT_TRUE(updater->installs.empty());
    EXPECT_TRUE(host.closes.empty());
    EXPECT_EQ(dialogs::shown().size(), shown_before);
}

// "Close" only hides the dialog. A download that ends while it is hidden, or once the streamer is
// LIVE, installs nothing and closes nothing; the dialog of the next opening says why, and Install
// may be pressed again.
TEST_F(AccountDialogTest, ADownloadEndingWhileClosedOrLiveInstallsNothing) {
    struct Case {
        const char* name;
        bool close;
        const char* state;
        QString text;
    };
    // When both reasons apply, the closed window is the one named.
    const std::vector<Case> cases = {
        {"closed", true, "DISCONNECTED", "Update downloaded, not installed: the account window was closed"},
        {"LIVE", false, "CONNECTED", "Update downloaded, not installed: you are LIVE"},
        {"closed and LIVE", true, "CONNECTED",
         "Update downloaded, not installed: the account window was closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        host.snap = Json::object();
        auto d = make();
        d->show();
        find_release(*d);
        std::latch go_on(1);
        updater->on_download = [&](const Release& r, const updater::Progress&) {
            go_on.wait();
            return std::filesystem::path("/updates/1.4.0") / r.file;
        };
        d->upd_install->click();
        if (c.close) d->accept();
        // Changed after the click, because a LIVE state before it would be refused at once, as
        // InstallRefusedDuringALive shows. The latch keeps the download from ending before this is
        // in place.
        host.snap = Json{{"tiktok", {{"state", c.state}}}};
        go_on.count_down();
        finish(*d);
        EXPECT_TRUE(updater->installs.empty());
        EXPECT_TRUE(host.closes.empty());
        EXPECT_EQ(d->upd_text->text(), c.text);
        EXPECT_TRUE(d->upd_install->isEnabled());
        EXPECT_TRUE(d->upd_check->isEnabled());
        EXPECT_TRUE(capture.contains(log::Level::WARNING, c.text.toStdString()));

        auto next = make();
        // The next dialog takes over the message, the release and the usable Install button, so no
        // new check is needed.
        next->follow(*d);
        EXPECT_EQ(next->upd_text->text(), c.text);
        // isHidden() tells the button's own state; isVisible() would be false here because this
        // dialog is never shown.
        EXPECT_FALSE(next->upd_install->isHidden());
        EXPECT_TRUE(next->upd_install->isEnabled());
        ASSERT_TRUE(next->release().has_value());
    }
}

// The dialog opened again follows the download that runs: its progress, then the hand-over.
TEST_F(AccountDialogTest, AReopenedDialogFollowsTheRunningDownload) {
    auto d = make();
    d->show();
    find_release(*d);
    std::latch started(1), go_on(1), reported(1), finish_it(1);
    updater->on_download = [&](const Release& r, const updater::Progress& p) {
        started.count_down();
        go_on.wait();
        p(1, 3);
        reported.count_down();
        finish_it.wait();
        return std::filesystem::path("/updates/1.4.0") / r.file;
    };
    d->upd_install->click();
    started.wait();
    d->accept();
    auto next = make();
    // follow() reads the earlier dialog, so it has to come before the reset. From then on the
    // running job reports to the new dialog, and destroying the old one must not cut it off.
    next->follow(*d);
    d.reset();  // the window deletes the earlier dialog
    next->show();
    EXPECT_TRUE(next->watching());
    EXPECT_FALSE(next->upd_install->isEnabled());
    EXPECT_FALSE(next->upd_check->isEnabled());
    go_on.count_down();
    reported.wait();
    next->poll_update();
    EXPECT_EQ(next->upd_text->text(), "Downloading... 33%");
    finish_it.count_down();
    finish(*next);
    ASSERT_EQ(updater->installs.size(), 1u);
    // One entry: the download led to one hand-over although two dialogs had watched it.
    EXPECT_EQ(host.closes, std::vector<bool>{true});
}

// With an answerer set, as SetUp() does, the opener records the title and returns the dialog
// without showing it. The window is its parent and so deletes it at the end of the test.
TEST_F(AccountDialogTest, OpenerRecordsAndDoesNotRunWithAnAnswerer) {
    QWidget window;
    const auto tops = QApplication::topLevelWidgets().size();
    AccountDialog* d = open_account(&window, host, updater);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->parent(), &window);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(dialogs::shown().back(), Pair("Account & updates", ""));
    // Hidden top-level widgets count too, and the window was there before the first count, so the
    // one extra is the dialog itself.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), tops + 1);
}

// The dialog bound to the program's updater against a local release service: the check finds
// 1.4.0, the install downloads and verifies it, starts the update script and closes the window.
TEST_F(AccountDialogTest, TheProgramsUpdaterFromCheckToHandOver) {
    testing::HttpsServer server;
    testing::TestKey key;
    testing::TempDir work;
    // Two million bytes give the "2.0 MB" expected below; size and digest in the payload are taken
    // from this same string, so the downloaded file matches its manifest.
    const std::string pkg(2'000'000, 'p');
    server_setup::Sha256 sha;
    sha.update(pkg.data(), pkg.size());
    Json payload = Json::object();
    payload["kind"] = "release";
    payload["version"] = "1.4.0";
    payload["file"] = "velmora-1.4.0.run";
    payload["size"] = pkg.size();
    payload["sha256"] = sha.hex();
    payload["notes"] = "Faster gifts.";
    Json answer = Json::object();
    answer["manifest"] = key.manifest(payload);
    answer["download_url"] = server.base_url() + "/pkg";
    server.json("/releases/latest.json", dump_line(answer));
    server.file("/pkg", pkg);

    AppUpdaterSettings settings;
    // These settings come from the same key that made the manifest, and the opener gets the CA
    // file of the local server, so both the signature and the TLS connection can be checked for
    // real.
    settings.service = key.service(server.base_url() + "/releases/");
    settings.service.opener = server_setup::curl_opener(server.ca_file());
    settings.work_dir = work.path();
    settings.script.close_wait_s = 0.5;  // this process never closes: the script gives up at once
    // A command that does nothing and succeeds, so a restart would start no program.
    settings.restart = "/bin/true";
    auto real = std::make_shared<AppUpdater>(settings);
    AccountDialog d(nullptr, host, real, joined_starter());
    host.dialog = &d;
    d.show();
    d.upd_check->click();
    finish(d);
    ASSERT_TRUE(d.release().has_value());
    EXPECT_EQ(d.upd_pill->text(), "Version 1.4.0 available");
    EXPECT_EQ(d.upd_text->text(), QString("velmora-1.4.0.run · 2.0 MB · signed by your Velmora server"));
    EXPECT_EQ(d.upd_notes->text(), "Faster gifts.");

    d.upd_install->click();
    finish(d);
    EXPECT_EQ(d.upd_text->text(), "Verified. Closing the app for the update...");
    EXPECT_EQ(host.closes, std::vector<bool>{true});
    // The package is stored in a folder named after its version, byte for byte as served.
    EXPECT_EQ(testing::read_file(work.path() / "1.4.0" / "velmora-1.4.0.run"), pkg);
    EXPECT_TRUE(std::filesystem::exists(work.path() / "run_update.sh"));
    // The script gives up on this running process and says so; nothing was changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The script is a process of its own and can't be joined, so its result file is awaited for up
    // to 30 seconds. If it never appears, the ASSERT on the result fails.
    while (!std::filesystem::exists(work.path() / "result.json") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto result = real->take_result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["message"], "The app did not close; nothing was changed.");
}

}  // namespace
}  // namespace ostrel::qtui
