// The install sequence of the "Getting ready" screen: Java 21, then the Paper server with the
// plugin, then the EULA, each chosen only after fresh checks, the downloads on named workers, and
// a 150 ms poll on the GUI thread that follows the shared record.

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/ring.hpp"
#include "ostrel/qtui/setup/setup_look.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"

namespace fs = std::filesystem;

namespace ostrel::qtui {

namespace {

// The ring's share already filled when a part begins. Base and span join up without gaps: java
// covers 0 to 0.45, server 0.45 to 0.95, eula 0.95 to 1. An unset part equals none of the names
// and gives 0.
double part_base(const std::optional<std::string>& part) {
    if (part == "server") return 0.45;
    if (part == "eula") return 0.95;
    if (part == "end") return 1.0;
    return 0.0;
}

double part_span(const std::optional<std::string>& part) {
    if (part == "java") return 0.45;
    if (part == "server") return 0.5;
    if (part == "eula") return 0.05;
    return 0.0;
}

// Exactly "eula=true" and CR LF, as bytes: the file the game server's own check reads.
void write_eula(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path file = dir / "eula.txt";
    // Binary mode keeps the written CR LF as it is; text mode on Windows would turn the LF into
    // another CR LF.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("could not write " + file.string());
    out.write("eula=true\r\n", 11);
    out.close();
    // Tested again after close, because buffered bytes may only reach the disk there and a full
    // disk would show up no earlier.
    if (!out) throw std::runtime_error("could not write " + file.string());
}

// The program's running install sequence, if any.
std::mutex running_mutex;
// Weak, so this global does not keep a finished record alive; once its last owner lets go, lock()
// gives null and the next claim succeeds.
std::weak_ptr<InstallJob> running_record;

// Makes `record` the program's one running sequence; false while another one runs.
bool claim_install(const std::shared_ptr<InstallJob>& record) {
    // The test and the marking happen under one lock, so two callers can't both find the place
    // free. `running` is set before the record is published here.
    std::lock_guard lock(running_mutex);
    if (auto other = running_record.lock(); other && other->busy()) return false;
    record->update([](InstallJob::Fields& f) { f.running = true; });
    running_record = record;
    return true;
}

}  // namespace

// The lambdas hold their own copy of `endpoints`, since they are called long after this reference
// may have gone.
SetupInstallers SetupInstallers::real(const server_setup::Endpoints& endpoints) {
    SetupInstallers i;
    i.java = [endpoints](const fs::path& dest, const server_setup::Progress& progress) {
        return server_setup::install_java21(dest, progress, {}, {}, endpoints);
    };
    i.server = [endpoints](const fs::path& dir, const fs::path& plugin,
                           const server_setup::Progress& progress) {
        return server_setup::setup(dir, plugin, progress, {}, endpoints);
    };
    i.java_host = endpoints.vendor_site;
    i.paper_host = endpoints.paper_site;
    return i;
}

// Starts the sequence, or moves straight on when all three parts are already there. A non-null
// `job` means this window's sequence is under way, so a second click does nothing. The order
// matters: the record is claimed before any widget changes, and `job` is set before next_part,
// which writes to it.
void SetupWindow::install_all() {
    if (job) return;
    if (!check_now(r_err)) return;
    if (state.done("Java") && state.done("Server") && state.done("EULA")) {
        advance();
        return;
    }
    auto record = std::make_shared<InstallJob>();
    if (!claim_install(record)) {
        r_err->setTextFormat(Qt::PlainText);
        r_err->setText("An installation is already running.");
        return;
    }
    r_err->setText("");
    install_btn->hide();
    java_again->hide();
    // The target starts a little above zero while the shown value starts at zero, so the ring
    // visibly begins to fill before the first byte arrives.
    ring->set_value(0.04);
    ring->set_shown(0.0);
    ring->show();
    ring->raise();
    job = std::move(record);
    next_part();
    // next_part may have failed at once (the EULA file): then there is no record and no poll.
    if (!job) return;
    poll = new QTimer(this);
    poll->setInterval(150);
    connect(poll, &QTimer::timeout, this, slot(this, "Setup install poll", [this] { install_poll(); }));
    // With timers switched off the poll exists but doesn't fire by itself, so a finished part
    // waits until install_poll is called.
    if (motion::timers_enabled()) poll->start();
}

// Runs `step` on a detached thread and leaves its outcome in the record, where install_poll picks
// it up. The thread holds the record by shared_ptr and never touches the window, which may close
// first. Both `step` and `wrap` run on that thread, so neither may use widgets or window members.
void SetupWindow::start_worker(const std::string& name, std::function<std::string()> step,
                               std::function<std::string(const std::exception&)> wrap) {
    std::shared_ptr<InstallJob> record = job;
    std::thread([name, record, step = std::move(step), wrap = std::move(wrap)] {
        run_guarded_thread(name, [&] {
            std::string msg, err;
            try {
                msg = step();
            } catch (const server_setup::SetupError& e) {
                // A SetupError's text is shown as it stands; other exceptions get the part's own
                // wording from `wrap`.
                err = e.what();
            } catch (const std::exception& e) {
                err = wrap(e);
            } catch (...) {
                err = wrap(std::runtime_error("unknown error"));
            }
            // Result and `done` go in with one update, so the poll doesn't find a finished part
            // without its message or error.
            record->update([&](InstallJob::Fields& f) {
                if (err.empty()) f.msg = msg;
                f.err = err;
                f.done = true;
            });
        });
    }).detach();
}

// Checks again and starts the first part still undone; it runs once from install_all and then
// after each finished part. Java and the server only start a worker here, while the EULA is
// written on the spot. Because the choice rests on the checks and not on a counter, a retry skips
// what an earlier attempt completed.
void SetupWindow::next_part() {
    QString why;
    if (!check_now(nullptr, &why)) {
        // Ends the sequence as a failed part does, with the check's own text and "Try again".
        const std::string err = why.toStdString();
        job->update([&](InstallJob::Fields& f) {
            f.err = err;
            f.done = true;
        });
        install_failed(job->get(), why);
        return;
    }
    // Clears the previous part's outcome before the worker starts. A `done` left over from Java
    // would make the next poll take the server part for finished, and old byte counts would push
    // the ring ahead.
    const auto start_part = [this](const char* part) {
        job->update([&](InstallJob::Fields& f) {
            f.part = part;
            f.done = false;
            f.err.clear();
            f.n = 0;
            f.size = 0;
        });
    };
    // The callback is called on the worker's thread, so it writes to the record only; being weak,
    // it does not prolong the record's life.
    std::weak_ptr<InstallJob> weak = job;
    server_setup::Progress progress = [weak](std::int64_t n, std::int64_t size) {
        if (auto j = weak.lock()) {
            j->update([&](InstallJob::Fields& f) {
                f.n = n;
                f.size = size;
            });
        }
    };
    if (!state.done("Java")) {
        start_part("java");
        r_status->setText(QString::fromUtf8("Fetching Java\u2026"));
        detail(qs("Java 21: downloading Eclipse Temurin 21 from " + options_.installers.java_host));
        const fs::path dest = server_proc::JAVA_RUNTIME();
        start_worker(
            "java-install",
            [java = options_.installers.java, dest, progress] { return java(dest, progress); },
            [](const std::exception& e) {
                return "Java 21 could not be installed (" + exception_type_name(e) + ": " + e.what() + ").";
            });
        return;
    }
    if (!state.done("Server")) {
        start_part("server");
        r_status->setText(QString::fromUtf8("Building your world server\u2026"));
        const fs::path dir = setup::server_dir(*cfg_);
        detail(
            qs("Paper server: downloading from " + options_.installers.paper_host + " into " + dir.string()));
        const fs::path plugin = ROOT() / "plugin" / "Felnor.jar";
        // The configuration is copied into the step, so the worker doesn't read *cfg_ while the
        // GUI thread may be changing it.
        start_worker(
            "server-setup",
            [server = options_.installers.server, cfg = *cfg_, plugin, progress] {
                return server(setup::server_dir(cfg), plugin, progress);
            },
            [](const std::exception& e) { return std::string("Setup failed: ") + e.what(); });
        return;
    }
    if (!state.done("EULA")) {
        r_status->setText(QString::fromUtf8("Almost there\u2026"));
        try {
            write_eula(setup::server_dir(*cfg_));
        } catch (const std::exception& e) {
            // A folder or file that cannot be written ends the sequence as a failed part does.
            job->update([&](InstallJob::Fields& f) {
                f.part = "eula";
                f.err = e.what();
                f.done = true;
            });
            install_failed(job->get());
            return;
        }
        detail("Minecraft EULA accepted (eula.txt)");
        // Leaves the part marked done rather than going on directly: the next poll calls
        // next_part, whose fresh check must accept the EULA before "end" is reached.
        job->update([](InstallJob::Fields& f) {
            f.part = "eula";
            f.done = true;
            f.err.clear();
        });
        return;
    }
    // Nothing is left to do. The poll turns this into a full ring and install_succeeded.
    job->update([](InstallJob::Fields& f) {
        f.part = "end";
        f.done = true;
    });
}

void SetupWindow::install_poll() {
    if (!job) return;
    // Everything below works on this one copy, so part, counts and outcome belong together, and
    // `f` stays valid after install_failed resets `job`.
    const InstallJob::Fields f = job->get();
    const double base = part_base(f.part);
    const double span = part_span(f.part);
    // A size of 0 counts as no progress. With the server half fetched, frac is 0.5 and the ring's
    // target 0.45 + 0.5 * 0.5 = 0.7; a count beyond the size is capped at the part's end.
    const double frac = f.size != 0 ? static_cast<double>(f.n) / static_cast<double>(f.size) : 0.0;
    ring->set_value(std::max(0.04, base + span * std::min(1.0, frac)));
    if (f.part == "server" && f.n != 0) {
        r_status->setText(frac < 0.6 ? QString::fromUtf8("Building your world server\u2026")
                                     : QString::fromUtf8("Almost there\u2026"));
    }
    if (!f.done) return;
    if (!f.err.empty()) {
        install_failed(f);
        return;
    }
    // `msg` isn't cleared between parts, so without the part test the server's message would be
    // reported again after "eula" and "end".
    if ((f.part == "java" || f.part == "server") && !f.msg.empty()) detail(qs(f.msg));
    if (f.part == "end") {
        install_succeeded();
        return;
    }
    next_part();
}

// `own_text` replaces the general advice when a check, not a download, failed. The record may then
// still name the part before: a failed check after Java's install has part "java", and the test on
// `own_text` keeps the Java link out.
void SetupWindow::install_failed(const InstallJob::Fields& f, const QString& own_text) {
    if (poll) poll->stop();
    detail(qs("Problem: " + f.err));
    r_status->setText("");
    QString text = own_text.isEmpty() ? QString("That didn't work. Check your internet connection and try again.")
                                      : own_text;
    if (f.part == "java" && own_text.isEmpty()) {
        text += QString(
                    " Or install Java 21 from <a style=\"color:#C4B5FD\" href=\"%1\">%2</a> and click "
                    "\"Look for Java again\".")
                    .arg(setup::ADOPTIUM_URL, qs(options_.installers.java_host));
        r_err->setTextFormat(Qt::RichText);
        r_err->setOpenExternalLinks(true);
        java_again->show();
    } else {
        // Error text given by a check is shown literally, so any markup in it has no effect.
        r_err->setTextFormat(Qt::PlainText);
    }
    r_err->setText(text);
    install_btn->setText("Try again");
    install_btn->show();
    ring->hide();
    // Gives up the program-wide claim before dropping the record; with `job` empty, "Try again"
    // gets past the first test in install_all.
    job->update([](InstallJob::Fields& r) { r.running = false; });
    job.reset();
}

void SetupWindow::install_succeeded() {
    if (poll) poll->stop();
    ring->set_value(1.0);
    r_status->setText("Ready.");
    job->update([](InstallJob::Fields& r) { r.running = false; });
    job.reset();
    // The pause lets the ring ease to full before the screen changes; without animation it moves
    // on at the next event loop turn. `this` as context cancels the call if the window is
    // destroyed first.
    QTimer::singleShot(setup_look::motion() ? 700 : 0, this, slot(this, "Setup move on", [this] {
                           ring->hide();
                           advance();
                           // A check that failed before moving on leaves its text on this screen:
                           // the button the install hid comes back, so the guide never ends
                           // without a way on.
                           if (screen == "ready") {
                               install_btn->setText("Try again");
                               install_btn->show();
                           }
                       }));
}

// Looks for a Java the user installed by hand, and on success resumes the sequence through
// install_all. On failure the places searched go to the details and only a short text to the error
// label.
void SetupWindow::java_look_again() {
    std::vector<std::string> report;
    std::optional<std::string> java;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        java = server_proc::find_java(&report, options_.places);
    } catch (...) {
        // Override cursors stack up, so leaving by an exception without this would keep the wait
        // cursor for the whole application.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (java) {
        detail(qs("Java 21 found: " + *java));
        r_err->setText("");
        recheck();
        install_all();
        return;
    }
    std::string looked;
    for (const std::string& line : report) looked += (looked.empty() ? "" : "; ") + line;
    detail(
        qs("No usable Java 21. Looked at: " + (looked.empty() ? std::string("(no Java anywhere)") : looked)));
    r_err->setTextFormat(Qt::PlainText);
    r_err->setText("Still no Java 21 here (an older or 32-bit Java doesn't work).");
}

}  // namespace ostrel::qtui
