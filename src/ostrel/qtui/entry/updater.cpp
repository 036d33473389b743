#include "ostrel/qtui/entry/updater.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "ostrel/updater/download.hpp"
#include "ostrel/updater/query.hpp"
#include "ostrel/updater/result.hpp"
#include "ostrel/util/paths.hpp"

namespace fs = std::filesystem;

namespace ostrel::qtui {

namespace {

std::string text_of(const Json& obj, const char* key, const std::string& fallback) {
    if (!obj.is_object() || !obj.contains(key)) return fallback;
    const Json& v = obj[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

bool empty_result(const std::optional<Json>& r) {
    return !r || r->is_null() || (r->is_object() && r->empty());
}

}  // namespace

AppUpdater::AppUpdater(AppUpdaterSettings settings) : s_(std::move(settings)) {}

fs::path AppUpdater::updates_dir() { return s_.work_dir ? *s_.work_dir : updater::updates_dir(); }
std::optional<Json> AppUpdater::take_result() { return updater::take_result(s_.work_dir); }
std::optional<Json> AppUpdater::interrupted() { return updater::interrupted(s_.work_dir); }

void AppUpdater::repair(const Json& info) {
    updater::repair(info, ROOT(), app_restart_command(), OSTREL_VERSION, std::nullopt, s_.work_dir,
                    s_.service, s_.script);
}

std::optional<updater::Release> AppUpdater::check() { return updater::check(s_.service, OSTREL_VERSION); }

fs::path AppUpdater::download(const updater::Release& release, const updater::Progress& progress) {
    return updater::download(release, progress, s_.service.opener, s_.work_dir);
}

void AppUpdater::install(const fs::path& package, const updater::Release& release,
                         const std::string& running_version, const fs::path& root, const fs::path& restart) {
    updater::install(package, release, running_version, root, restart, std::nullopt, s_.work_dir, false,
                     s_.script);
}

fs::path AppUpdater::app_restart_command() {
    return s_.restart ? *s_.restart : updater::app_restart_command();
}

std::shared_ptr<AppUpdater> app_updater() {
    static const std::shared_ptr<AppUpdater> one = std::make_shared<AppUpdater>();
    return one;
}

UpdateNotice plan_update_notice(Updater& updater, double now_s) {
    UpdateNotice notice;
    const std::optional<Json> res = updater.take_result();
    const std::optional<Json> stuck = updater.interrupted();
    const fs::path pf = updater.updates_dir() / "pending.json";
    if (!empty_result(res)) {
        notice.kind = UpdateNotice::REPORT;
        notice.delay_ms = 800;
        notice.result = std::make_shared<const Json>(*res);
        return notice;
    }
    if (!stuck || stuck->is_null()) return notice;
    std::error_code ec;
    const auto mtime = fs::last_write_time(pf, ec);
    if (ec) return notice;
    const auto sys = fs::file_time_type::clock::to_sys(mtime);
    const double age = now_s - std::chrono::duration<double>(sys.time_since_epoch()).count();
    if (age > 600.0) {
        notice.kind = UpdateNotice::OFFER_REPAIR;
        notice.delay_ms = 1200;
        notice.stuck = std::make_shared<const Json>(*stuck);
    }
    return notice;
}

std::pair<bool, std::string> update_report_text(const Json& result) {
    const std::string to = text_of(result, "to", "");
    const bool ok =
        result.is_object() && result.contains("ok") && result["ok"].is_boolean() && result["ok"].get<bool>();
    if (ok) return {true, "Velmora was updated to " + to + "."};
    return {false, "The update to " + to + " did not work: " + text_of(result, "message", "")};
}

void offer_repair(Updater& updater, const Json& stuck, const RepairSteps& steps) {
    const std::string to = text_of(stuck, "to", "a new version");
    if (!steps.confirm("The update to " + to +
                       " was interrupted. Finish it now? The app closes and restarts; your settings stay."))
        return;
    if (steps.tiktok_connected && steps.tiktok_connected()) {
        steps.error("Disconnect from TikTok first (an update never interrupts a LIVE).");
        return;
    }
    try {
        updater.repair(stuck);
    } catch (const updater::UpdateError& e) {
        std::error_code ec;
        fs::remove(updater.updates_dir() / "pending.json", ec);
        steps.error(e.what());
        return;
    }
    steps.close_for_update();
}

}  // namespace ostrel::qtui
