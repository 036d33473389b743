#pragma once

// What the window start-up needs of the updater: the last update's outcome, an interrupted update
// and its repair. AppUpdater is the program's one updater: this interface for the start-up and
// updater::Updater for the account dialog. The rules around it (steps 10 to 12 of the start-up,
// offer_repair) are here, free of widgets, so they are tested with a fake.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ostrel/updater/install.hpp"
#include "ostrel/updater/manifest.hpp"
#include "ostrel/updater/updater.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui {

class Updater {
public:
    virtual ~Updater() = default;
    // The updates folder (holds "pending.json" and "result.json").
    virtual std::filesystem::path updates_dir() = 0;
    // The last update's outcome ("ok", "to", "message"), deleted as it is read; none without one.
    virtual std::optional<Json> take_result() = 0;
    // The details of an update that started installing and never finished; none without one.
    virtual std::optional<Json> interrupted() = 0;
    // Starts the interrupted update's installer again (it runs once the program has closed).
    // Throws updater::UpdateError.
    virtual void repair(const Json& info) = 0;
};

// The program's updater: the release service, work folder and script settings of this build
// unless a test names its own.
struct AppUpdaterSettings {
    updater::ReleaseService service = updater::release_service();
    std::optional<std::filesystem::path> work_dir;  // none: updater::updates_dir()
    updater::ScriptOptions script;
    std::optional<std::filesystem::path> restart;  // none: updater::app_restart_command()
};

class AppUpdater final : public Updater, public updater::Updater {
public:
    explicit AppUpdater(AppUpdaterSettings settings = {});
    // The start-up's side.
    std::filesystem::path updates_dir() override;
    std::optional<Json> take_result() override;
    std::optional<Json> interrupted() override;
    // ROOT, this program and the running version; the script waits for this process.
    void repair(const Json& info) override;
    // The account dialog's side. A build without a release service answers check with
    // updater::NO_SERVICE_TEXT.
    std::optional<updater::Release> check() override;
    std::filesystem::path download(const updater::Release& release,
                                   const updater::Progress& progress) override;
    void install(const std::filesystem::path& package, const updater::Release& release,
                 const std::string& running_version, const std::filesystem::path& root,
                 const std::filesystem::path& restart) override;
    std::filesystem::path app_restart_command() override;

private:
    AppUpdaterSettings s_;
};

// The program's one updater (made at the first call).
std::shared_ptr<AppUpdater> app_updater();

// What the start-up schedules after its event loop starts.
struct UpdateNotice {
    enum Kind { NONE, REPORT, OFFER_REPAIR } kind = NONE;
    int delay_ms = 0;                    // 800 for the report, 1200 for the offer
    std::shared_ptr<const Json> result;  // the outcome to report
    std::shared_ptr<const Json> stuck;   // the interrupted update's details
};

// Steps 10 to 12: the result (taken, so reported once), else an interrupted update whose
// "pending.json" is more than 600 s old (`now` and the file's time in seconds since the epoch).
UpdateNotice plan_update_notice(Updater& updater, double now_s);

// The report's dialog: {true, "Velmora was updated to V."} or {false, "The update to V did not
// work: M"}; true for the information dialog, false for the error dialog.
std::pair<bool, std::string> update_report_text(const Json& result);

// The dialogs and window calls offer_repair makes.
struct RepairSteps {
    std::function<bool(const std::string& text)> confirm;  // "Finish update" question
    std::function<void(const std::string& text)> error;    // error dialog, title "Update"
    std::function<bool()> tiktok_connected;                // a connection exists and is not DISCONNECTED
    std::function<void()> close_for_update;                // on_close(stop_server = true)
};

// The repair offer: ask, refuse while TikTok is connected, repair; an UpdateError deletes
// "pending.json" and shows its text; success closes the window for the installer.
void offer_repair(Updater& updater, const Json& stuck, const RepairSteps& steps);

}  // namespace ostrel::qtui
