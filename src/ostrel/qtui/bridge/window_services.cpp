/*
 * Carries jobs from the window to the bridge and brings back answers or failure texts. A job goes
 * through call to dispatch_job, which starts it on the backend with its promise already bound;
 * save and post add the waiting and the failure logging.
 */
#include "ostrel/qtui/bridge/window_services.hpp"

#include <chrono>

#include "ostrel/ops/save_claim.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"

namespace ostrel::qtui {

std::string WindowServices::save(const SaveOp& make, double seconds) {
    auto claim = std::make_shared<ops::SaveClaim>();
    try {
        Future<std::string> answer = call(make(claim));
        try {
            return wait(answer, seconds);
        } catch (const FutureTimeout& e) {
            // Given up: an op the loop has not reached yet must never write behind the caller.
            if (give_up(*claim)) return e.what();
            return wait(answer, seconds);
        }
    } catch (const std::exception& e) {
        // Also catches what the second wait throws, because that wait runs inside the outer try.
        return e.what();
    }
}

bool WindowServices::give_up(ops::SaveClaim& claim) { return claim.abandon(); }

void WindowServices::post(jobs::Job<void> job) {
    // Copied first, because the job is moved away on the next line.
    const std::string name = job.name();
    Future<void> done = call(std::move(job));
    done.on_ready_with([name](Future<void> f) {
        if (auto e = f.error()) {
            gui_log().error("background job %s failed: %s", name, error_text(e));
        }
    });
}

BridgeServices::BridgeServices(QObject* owner, Backend& b,
                               std::function<std::shared_ptr<const Json>()> snapshot, Dialogs dialogs)
    : b_(b), snapshot_(std::move(snapshot)), dialogs_(std::move(dialogs)) {
    // The owner deletes Jobs as its Qt child. Jobs keeps this object as its services and in the
    // error callback, so this object must outlive its use.
    jobs_ =
        new Jobs(owner, QtScheduler::instance(), this,
                 [this](const std::string& title, const std::string& text) { dialogs_.error(title, text); });
}

std::optional<ControllerInfo> controller_info_of(const Backend& b) {
    if (!b.has_controller()) return std::nullopt;
    return ControllerInfo{b.app_mode(), b.app_parkour()};
}

bool engine_here(WindowServices& w, bool here, const std::string& title) {
    if (!here) w.info(title, engine_absent_text(w.snapshot()));
    return here;
}

std::optional<ControllerInfo> BridgeServices::controller_info() const { return controller_info_of(b_); }

// A steady clock has no fixed epoch: use differences between two readings.
double BridgeServices::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BridgeServices::dispatch_job(const std::string&, std::function<void(Backend&)> start, std::any) {
    start(b_);
}

}  // namespace ostrel::qtui
