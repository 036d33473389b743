#pragma once

// "Account & updates": who streams with what (TikTok account, Minecraft player, settings file,
// theme), the way back into the setup guide, and the updates card, which checks for a newer
// release, downloads it and hands over to the update script (refused during a LIVE).
//
// The two blocking updater calls run on a worker thread each. The worker writes only a result box
// shared with the dialog; a 150 ms timer, running only while a job is watched, polls the box on
// the GUI thread and runs the job's completion there, handed the dialog that watches it then. The
// worker holds the box and the updater, never the dialog or the host, so a dialog destroyed during
// a job ends nothing and shows nothing, and a dialog opened again follows the job (follow).
// "Close" only hides the dialog: a download that ends while it is hidden, or while the streamer is
// LIVE, installs nothing and closes nothing; the dialog says so when it is next open.

#include <QPointer>
#include <QString>
#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "ostrel/qtui/account/account_host.hpp"
#include "ostrel/qtui/kit/dialogs/dialog.hpp"
#include "ostrel/updater/updater.hpp"

class QLabel;
class QPushButton;
class QTimer;

namespace ostrel::qtui {

namespace widgets {
class Pill;
}

class AccountDialog : public dialogs::Dialog {
    Q_OBJECT  // for findChild and qobject_cast
        public : static constexpr const char* TITLE = "Account & updates";
    static constexpr int POLL_MS = 150;

    // Starts a job's body on a thread of its own; the default starts a detached thread "update".
    using Starter = std::function<void(std::function<void()> body)>;
    // (the dialog watching the job when it ends, the job's result or null, its error or null); the
    // error is null exactly on success.
    using Done = std::function<void(AccountDialog& d, const std::any* result, std::exception_ptr error)>;

    AccountDialog(QWidget* parent, AccountHost& host, std::shared_ptr<updater::Updater> updater,
                  Starter starter = {});
    ~AccountDialog() override;

    QPushButton* setup_btn = nullptr;
    widgets::Pill* upd_pill = nullptr;
    QLabel* upd_text = nullptr;
    QLabel* upd_notes = nullptr;
    QPushButton* upd_check = nullptr;
    QPushButton* upd_install = nullptr;
    QTimer* upd_timer = nullptr;

    const std::optional<updater::Release>& release() const { return release_; }
    bool watching() const;

    void check_updates();
    void install_update();
    // Runs fn through the starter and watches it; a job watched before is dropped.
    void run(std::function<std::any()> fn, Done done);
    void poll_update();
    // Takes over what `old` (the dialog of an earlier opening, hidden) shows on its updates card
    // and the job it watches, so a download that runs is still read and installed from here.
    void follow(AccountDialog& old);

    // The progress line of a download: "Downloading... 33%".
    static QString progress_text(std::int64_t done, std::int64_t total);
    // "velmora-1.4.0.zip · 12.3 MB · signed by your Velmora server".
    static QString release_line(const updater::Release& r);

private:
    struct Box;
    struct Watch;

    void build_updates();
    QString tiktok_state() const;
    // The download ended but is not installed now: said on the card and logged; Install may be
    // pressed again.
    void not_installed(const QString& why);

    AccountHost& host_;
    std::shared_ptr<updater::Updater> updater_;
    Starter starter_;
    std::optional<updater::Release> release_;
    std::shared_ptr<Watch> watch_;  // shared with the progress callbacks of the workers
    std::shared_ptr<Box> job_box_;
    Done job_done_;
};

// The window's opener: records the title in shown() and runs the dialog modally, unless an
// answerer is set or no modal run may happen here (then the dialog is made and not run). The new
// dialog follows `previous` (the earlier opening's), which then goes.
// Returns the dialog, a child of parent, which the window keeps.
AccountDialog* open_account(QWidget* parent, AccountHost& host, std::shared_ptr<updater::Updater> updater,
                            AccountDialog* previous = nullptr);

}  // namespace ostrel::qtui
