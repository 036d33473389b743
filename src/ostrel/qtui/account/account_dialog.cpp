/*
 * Shows the account window and runs its update check and download without blocking the interface.
 * run() gives a job to the starter, the worker leaves its result in a locked Box, and a timer on
 * the dialog's side collects it and calls the job's handler, so the worker itself touches no
 * widget. Download progress takes a second path, through the Watch to the box of the job being
 * followed. A check fills release_, which an install needs before it can begin. When the window is
 * opened anew, follow() moves a running job and its display to the new dialog.
 */
#include "ostrel/qtui/account/account_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui {

namespace w = widgets;

// One job's results, shared by its worker and the dialog; every access under the lock.
struct AccountDialog::Box {
    std::mutex m;
    bool finished = false;
    // Holds what the job returned; after a failure it is empty and `err` is set instead. Both
    // count only once `finished` is true.
    std::any ok;
    std::exception_ptr err;
    // Just the newest report: each one overwrites the last, and there is none before the first.
    std::optional<QString> progress;
};

// The box the dialog watches, as the download's progress callback finds it; cleared when the
// dialog goes, so a late callback writes nowhere.
struct AccountDialog::Watch {
    std::mutex m;
    // Null while no job is being followed.
    std::shared_ptr<Box> box;
};

namespace {

QString version() { return QStringLiteral(OSTREL_VERSION); }

// Built from pointer and length, so the name needs no terminating zero.
QString product() {
    return QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size()));
}

// obj[a][b] as text; the empty text when anything on the way is missing or not text.
QString text_at(const Json& obj, std::string_view a, std::string_view b) {
    const Json& v = json_member(json_member(obj, a), b);
    return v.is_string() ? qs(v.get<std::string>()) : QString();
}

// Nothing joins this thread, so it can outlive the dialog. A body must therefore own what it uses:
// the jobs here capture shared pointers and copies, not the dialog.
void start_detached(std::function<void()> body) {
    std::thread([body = std::move(body)] { run_guarded_thread("update", body); }).detach();
}

}  // namespace

// An empty `starter` selects start_detached. The host is kept by reference and must outlive the
// dialog. build_updates() has to run before the button loops at the end, because it creates two of
// the buttons they handle.
AccountDialog::AccountDialog(QWidget* parent, AccountHost& host, std::shared_ptr<updater::Updater> updater,
                             Starter starter)
    : Dialog(parent, TITLE, 520),
      host_(host),
      updater_(std::move(updater)),
      starter_(starter ? std::move(starter) : Starter(start_detached)),
      watch_(std::make_shared<Watch>()) {
    const QString name = host_.display_name();

    auto* head = w::hbox(nullptr, {}, 12);
    auto* avatar = new w::Avatar;
    avatar->set_name(name);
    // The picture is decoration here: clicks pass through it and it takes no keyboard focus.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setFocusPolicy(Qt::NoFocus);
    head->addWidget(avatar);
    auto* who = w::vbox(nullptr, {}, 2);
    auto* name_label = w::label(name.isEmpty() ? QString("Not set yet") : name, "cardTitle");
    // A label guesses the format by default, so a name that contains markup would be rendered and
    // not shown as typed.
    name_label->setTextFormat(Qt::PlainText);
    who->addWidget(name_label);
    who->addWidget(w::label(product() + " " + version(), "muted"));
    head->addLayout(who, 1);
    lay->addLayout(head);

    build_updates();

    // Config and snapshot are read once; the rows below do not follow later changes while the
    // window is open.
    const auto cfg = host_.config();
    const auto snap = host_.snapshot();
    const QString user = text_at(*cfg, "tiktok", "username");
    const QString player = text_at(*snap, "mc", "player");
    auto* m = theme::manager();
    // A user name still at its placeholder counts as not set, just like an empty one. Without a
    // theme manager the row says "Light".
    const std::pair<QString, QString> facts[] = {
        {"TikTok account", !user.isEmpty() && user != "YOUR_TIKTOK_USERNAME"
                               ? "@" + user
                               : "Not set (Dashboard > Connections)"},
        {"Minecraft player", player.isEmpty() ? QString("Not online") : player},
        {"Settings file", dialogs::short_path(host_.settings_path())},
        {"Theme", m && m->name() == "dark" ? "Dark" : "Light"},
    };
    for (const auto& [key, value] : facts) {
        auto* row = w::hbox(nullptr, {}, 12);
        row->addWidget(w::label(key, "muted"));
        auto* v = w::label(value, "name", true);
        v->setTextFormat(Qt::PlainText);
        // Lets the streamer copy a value, such as the settings path.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(v, 1);
        lay->addLayout(row);
    }

    auto* buttons = w::hbox(nullptr, {}, 10);
    setup_btn = w::button("Open setup guide");
    buttons->addWidget(setup_btn);
    buttons->addStretch(1);
    auto* close = w::button("Close", "primary");
    // Enter closes the window and cannot start a download by accident.
    close->setDefault(true);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    // Only Close is the default button: a button that took the focus would otherwise become the
    // default and take the primary look (bolder, wider) in a width measured for its own look.
    for (QPushButton* b : {setup_btn, upd_check, upd_install}) b->setAutoDefault(false);
    // A longer update line must never squeeze the buttons below their text.
    for (QPushButton* b : {setup_btn, close}) {
        // The style must be applied before measuring, or sizeHint() would give the width of an
        // unstyled button.
        b->ensurePolished();
        b->setMinimumWidth(b->sizeHint().width());
    }
    connect(close, &QPushButton::clicked, this, slot(this, "Close", [this] { accept(); }));
    connect(setup_btn, &QPushButton::clicked, this, slot(this, "Open setup guide", [this] {
                // The host is taken out of the dialog before it closes, so the last call needs
                // nothing from the dialog.
                AccountHost& host = host_;
                accept();
                host.open_setup();
            }));
}

AccountDialog::~AccountDialog() {
    // Waits for a progress report that is being written at this moment; later ones find no box and
    // return. The job is not cancelled: it ends in its own box, which the worker keeps alive.
    std::lock_guard lock(watch_->m);
    watch_->box.reset();
}

void AccountDialog::build_updates() {
    auto* card = new w::Card(16, 8, "Subtle");
    auto* head = w::hbox(nullptr, {}, 8);
    head->addWidget(w::label("Updates", "strong"), 1);
    upd_pill = new w::Pill("Version " + version(), "muted");
    head->addWidget(upd_pill);
    card->lay->addLayout(head);
    upd_text = w::label({}, "muted", true);
    upd_text->setTextFormat(Qt::PlainText);  // the download's file name, a network error's text
    card->lay->addWidget(upd_text);
    upd_notes = w::label({}, "name", true);
    upd_notes->setTextFormat(Qt::PlainText);
    upd_notes->hide();
    card->lay->addWidget(upd_notes);
    auto* row = w::hbox(nullptr, {}, 10);
    upd_check = w::button("Check for updates", "secondary", "small");
    upd_install = w::button("Download and install", "primary", "small");
    // Stays hidden until a check has found a release.
    upd_install->hide();
    row->addWidget(upd_check);
    row->addWidget(upd_install);
    row->addStretch(1);
    card->lay->addLayout(row);
    lay->addWidget(card);

    // Created idle: run() and follow() start it, and poll_update() stops it once a result is
    // there.
    upd_timer = new QTimer(this);
    connect(upd_timer, &QTimer::timeout, this, slot(this, "Update poll", [this] { poll_update(); }));
    connect(upd_check, &QPushButton::clicked, this,
            slot(this, "Check for updates", [this] { check_updates(); }));
    connect(upd_install, &QPushButton::clicked, this,
            slot(this, "Download and install", [this] { install_update(); }));
}

// True until poll_update() has collected the result, which is a little later than the worker's
// end.
bool AccountDialog::watching() const { return bool(job_box_); }

// Starts `fn` through the starter and arranges for `done` to be called with its outcome. There is
// one slot for a job: job_box_ and job_done_ belong together and are set, moved and cleared as a
// pair.
void AccountDialog::run(std::function<std::any()> fn, Done done) {
    auto box = std::make_shared<Box>();
    // The box is published before the worker starts: a progress report made at once must find it.
    job_box_ = box;
    job_done_ = std::move(done);
    {
        std::lock_guard lock(watch_->m);
        watch_->box = box;
    }
    try {
        // The worker holds the box and the function but not the dialog, so it can finish after the
        // window is gone.
        starter_([box, fn = std::move(fn)] {
            std::any result;
            std::exception_ptr err;
            try {
                result = fn();
            } catch (...) {
                err = std::current_exception();
            }
            // Locked only after fn() has returned: the download's progress callback takes this
            // same mutex while fn() runs, and would deadlock if it were already held.
            std::lock_guard lock(box->m);
            box->finished = true;
            box->ok = std::move(result);
            box->err = err;
        });
    } catch (...) {
        // No worker: nothing will ever finish this box.
        job_box_.reset();
        job_done_ = nullptr;
        std::lock_guard lock(watch_->m);
        watch_->box.reset();
        // The caller gets the starter's error, and the timer has not been started for a job that
        // does not exist.
        throw;
    }
    // A starter that runs the job before returning works too: the first tick then finds the box
    // finished.
    upd_timer->start(POLL_MS);
}

void AccountDialog::poll_update() {
    if (!job_box_) return;
    std::shared_ptr<Box> box = job_box_;
    bool finished = false;
    std::any ok;
    std::exception_ptr err;
    std::optional<QString> progress;
    {
        // The results are copied out so that the lock is free again before the handler runs, which
        // may take long.
        std::lock_guard lock(box->m);
        finished = box->finished;
        if (finished) {
            ok = box->ok;
            err = box->err;
        } else {
            progress = box->progress;
        }
    }
    if (finished) {
        upd_timer->stop();
        // The handler moves to a local and the slot is emptied before the call, so that it can
        // close the dialog or start another job without its own state being cleared afterwards.
        Done done = std::move(job_done_);
        job_box_.reset();
        job_done_ = nullptr;
        {
            std::lock_guard lock(watch_->m);
            watch_->box.reset();
        }
        // The handler receives the dialog that polls now, which after follow() is not the one that
        // started the job. That is why handlers work on their parameter and do not capture `this`.
        // On failure the result pointer is null, so `err` must be tested first.
        done(*this, err ? nullptr : &ok, err);
    } else if (progress) {
        // The report stays in the box, so the same text may be set again on several ticks.
        w::set_text(upd_text, *progress);
    }
}

// Takes over what the old dialog shows and, if a job is still running, the job too. Release and
// button states are copied in either case, so an update already found can be installed without a
// new check.
void AccountDialog::follow(AccountDialog& old) {
    release_ = old.release_;
    upd_pill->set(old.upd_pill->text(), old.upd_pill->property("pill").toString());
    upd_text->setText(old.upd_text->text());
    upd_notes->setText(old.upd_notes->text());
    // isHidden() reads the widget's own flag. isVisible() would be false for all widgets of a
    // closed window and would lose the state.
    upd_notes->setVisible(!old.upd_notes->isHidden());
    upd_install->setVisible(!old.upd_install->isHidden());
    upd_install->setEnabled(old.upd_install->isEnabled());
    upd_check->setEnabled(old.upd_check->isEnabled());
    if (!old.job_box_) return;
    old.upd_timer->stop();
    // Box, handler and watch change owner together. After the swap below, the old dialog's
    // destructor clears the unused watch this dialog was built with, and not the one the running
    // download reports to.
    job_box_ = std::move(old.job_box_);
    job_done_ = std::move(old.job_done_);
    old.job_box_.reset();
    // A moved-from std::function has an unspecified content, so it is emptied explicitly.
    old.job_done_ = nullptr;
    // The worker's progress reports find the box through the watch they were given.
    std::swap(watch_, old.watch_);
    upd_timer->start(POLL_MS);
}

// Runs on the worker, hence it only builds text. 1 of 4 gives "25%"; with a total of 0 the divisor
// is 1, so 0 of 0 gives "0%".
QString AccountDialog::progress_text(std::int64_t done, std::int64_t total) {
    const double pct = double(done) / double(std::max<std::int64_t>(1, total)) * 100.0;
    return qs(py::format("Downloading... %.0f%%", {pct}));
}

// Counts in decimal megabytes: 12,340,000 bytes read "12.3 MB".
QString AccountDialog::release_line(const updater::Release& r) {
    return qs(r.file) + " · " + qs(py::format("%.1f", {double(r.size) / 1'000'000.0})) +
           " MB · signed by your " + product() + " server";
}

// Reads a fresh snapshot at each call, so asking again after a download sees a LIVE begun
// meanwhile. A missing state counts as disconnected.
QString AccountDialog::tiktok_state() const {
    const QString state = text_at(*host_.snapshot(), "tiktok", "state");
    return state.isEmpty() ? QString("DISCONNECTED") : state;
}

// Ends an install attempt that stopped after the download. Both buttons work again and release_ is
// kept, so another attempt goes through install_update() from its start.
void AccountDialog::not_installed(const QString& why) {
    const QString text = "Update downloaded, not installed: " + why;
    gui_log().warning("%s", text.toStdString());
    upd_text->setText(text);
    upd_install->setEnabled(true);
    upd_check->setEnabled(true);
}

void AccountDialog::check_updates() {
    upd_check->setEnabled(false);
    upd_text->setText("Checking...");
    // The job's own shared pointer keeps the updater alive if the dialog goes first.
    auto up = updater_;
    run([up]() -> std::any { return up->check(); },
        [](AccountDialog& d, const std::any* result, std::exception_ptr err) {
            // Done before the outcome is examined, so the check can be repeated after an error as
            // well.
            d.upd_check->setEnabled(true);
            if (err) {
                d.upd_pill->set("Not checked", "warn");
                d.upd_text->setText("Could not check for updates: " + qs(error_message(err)));
                return;
            }
            // any_cast needs the exact type that check() returned. An empty optional is the normal
            // answer for "nothing newer", not a failure.
            d.release_ = std::any_cast<std::optional<updater::Release>>(*result);
            if (!d.release_) {
                d.upd_pill->set("Up to date", "ok");
                d.upd_text->setText("You have the newest version.");
                return;
            }
            d.upd_pill->set("Version " + qs(d.release_->version) + " available", "accent");
            d.upd_text->setText(release_line(*d.release_));
            d.upd_notes->setText(d.release_->notes.empty() ? QString("(no release notes)")
                                                           : qs(d.release_->notes));
            d.upd_notes->show();
            d.upd_install->show();
        });
}

void AccountDialog::install_update() {
    if (!release_) return;
    if (tiktok_state() != "DISCONNECTED") {
        dialogs::error(this, "Update",
                       "Not during a LIVE: disconnect TikTok first. The update waits until you're done.");
        return;
    }
    // Copied before the question is asked: worker and handler then use the very release the
    // streamer agreed to, whatever happens to release_.
    const updater::Release release = *release_;
    const QString v = qs(release.version);
    if (!dialogs::confirm(
            this, "Update",
            "Install version " + v +
                " now?\n\nThe app closes (the Minecraft server is stopped and the world saved), the "
                "update is installed and the app starts again. Your settings and gift assignments "
                "stay as they are.",
            "Install " + v)) {
        return;
    }
    upd_install->setEnabled(false);
    upd_check->setEnabled(false);
    auto up = updater_;
    // Held weakly, so the callback does not keep the watch alive. After follow() this same watch
    // belongs to the new dialog, and the reports arrive there.
    std::weak_ptr<Watch> watch = watch_;
    run(
        [up, release, watch]() -> std::any {
            return up->download(release, [watch](std::int64_t done, std::int64_t total) {
                auto w = watch.lock();
                if (!w) return;
                // Watch first, then box: this is the one place that holds both locks. Code that
                // needs them elsewhere takes them one after the other, so the two cannot block
                // each other.
                std::lock_guard lock(w->m);
                if (!w->box) return;
                std::lock_guard box_lock(w->box->m);
                w->box->progress = progress_text(done, total);
            });
        },
        [release](AccountDialog& d, const std::any* result, std::exception_ptr err) {
            // A failed download leaves the app running and both buttons usable, with the reason in
            // the update line.
            if (err) {
                d.upd_install->setEnabled(true);
                d.upd_check->setEnabled(true);
                d.upd_text->setText("Not installed: " + qs(error_message(err)));
                return;
            }
            // The install closes the app and stops the game server: only while the streamer looks at
            // this dialog and is not LIVE now (the LIVE may have begun during the download).
            if (!d.isVisible()) {
                d.not_installed("the account window was closed");
                return;
            }
            if (d.tiktok_state() != "DISCONNECTED") {
                d.not_installed("you are LIVE");
                return;
            }
            const auto package = std::any_cast<std::filesystem::path>(*result);
            try {
                // An UpdateError is shown as it is; any other exception is also reported as a
                // failure. Both paths enable the buttons again and return before the app is
                // closed.
                d.updater_->install(package, release, OSTREL_VERSION, ROOT(), d.updater_->app_restart_command());
            } catch (const updater::UpdateError& e) {
                d.upd_text->setText("Not installed: " + QString::fromUtf8(e.what()));
                d.upd_install->setEnabled(true);
                d.upd_check->setEnabled(true);
                return;
            } catch (...) {
                // The package is intact: a second try may work.
                report_failure("Install update", std::current_exception());
                d.upd_text->setText("Not installed: " + qs(error_message(std::current_exception())));
                d.upd_install->setEnabled(true);
                d.upd_check->setEnabled(true);
                return;
            }
            d.upd_text->setText("Verified. Closing the app for the update...");
            // Same order as for the setup guide: keep the host, close the dialog, then let the
            // host close the app. The buttons stay disabled on this path.
            AccountHost& host = d.host_;
            d.accept();
            host.on_close(true);
        });
}

// Creates the window and, where a modal dialog may run, blocks until it is closed. The dialog is
// not deleted here, so a job can go on after closing; passing the returned pointer as `previous`
// next time picks that job up.
AccountDialog* open_account(QWidget* parent, AccountHost& host, std::shared_ptr<updater::Updater> updater,
                            AccountDialog* previous) {
    dialogs::record_shown(AccountDialog::TITLE, "");
    auto* d = new AccountDialog(parent, host, std::move(updater));
    if (previous) {
        // The state must be taken over before the old dialog is scheduled for deletion.
        // deleteLater() waits for the event loop, so events of the old dialog still being handled
        // can end first.
        d->follow(*previous);
        previous->deleteLater();
    }
    // With an automatic answer set, or where no modal dialog may run, the dialog is returned
    // without being executed.
    if (!dialogs::has_auto_answer() && dialogs::may_run_modal()) d->exec();
    return d;
}

}  // namespace ostrel::qtui

#include "moc_account_dialog.cpp"
