#include "ostrel/qtui/entry/updater.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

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

fs::path NoUpdater::updates_dir() { return ROOT() / "updates"; }
std::optional<Json> NoUpdater::take_result() { return std::nullopt; }
std::optional<Json> NoUpdater::interrupted() { return std::nullopt; }
void NoUpdater::repair(const Json&) { throw UpdateError("The updater is not available in this version."); }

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
    } catch (const UpdateError& e) {
        std::error_code ec;
        fs::remove(updater.updates_dir() / "pending.json", ec);
        steps.error(e.what());
        return;
    }
    steps.close_for_update();
}

}  // namespace ostrel::qtui
