#pragma once

// What pages, actions and dialogs are given instead of the main window: the road to the engine
// (named jobs, the keyed background jobs, the bounded wait), the last snapshot, the configuration
// view, the dialogs, the scheduler, the clock and the bridge's facades. Pages are tested against
// FakeWindowServices (tests/support/qt/window/), which answers jobs by name from a script.
//
//   Future<int> f = services.call(ops::parkour::set_level(3));
//   services.jobs().run_bg("level", ops::parkour::set_level(3), on_done);
//   SnapView s(services.snapshot());

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/job.hpp"
#include "ostrel/bridge/snapshot.hpp"  // engine_absent_text, for the controls without an engine
#include "ostrel/qtui/bridge/jobs.hpp"
#include "ostrel/qtui/bridge/scheduler.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops {
class SaveClaim;
}

namespace ostrel::qtui {

// The running controller as the window may know it, never the object itself: its mode id
// ("blocks", "replace", "horror", "playrooms"; empty for Survival and the parkour controller) and
// whether it offers the parkour operations. Both are fixed once the controller exists.
struct ControllerInfo {
    std::string mode;
    bool parkour = false;
};

// The bridge's answer: none until it is ready with a controller and no start-up error.
std::optional<ControllerInfo> controller_info_of(const Backend& b);

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // Hands a named job to the engine; the fake answers it by its name.
    template <class R>
    Future<R> call(jobs::Job<R> job) {
        Promise<R> promise;
        Future<R> result = promise.future();
        const std::string name = job.name();
        auto held = std::make_shared<jobs::Job<R>>(std::move(job));
        dispatch_job(
            name, [held, promise](Backend& b) mutable { held->start(b, promise); }, std::any(promise));
        return result;
    }
    // Hands a job over without a result; its failure is logged with its name.
    void post(jobs::Job<void> job);
    // The bounded wait on the GUI thread ("no answer within N s" when it runs out).
    template <class R>
    R wait(Future<R> future, double seconds) {
        if (!future.wait_ready(wait_limit(seconds))) throw FutureTimeout(no_answer_text(seconds));
        return future.take();
    }
    // A mode settings save: hands over the op `make` builds around a fresh claim and waits for it
    // at most `seconds`. The op's answer, or the failure's text ("no answer within N s" once the
    // wait ran out and the save was abandoned). When the op had already claimed the save it runs
    // to its end (a file step) and lands: its answer is waited for once more and is the result.
    using SaveOp = std::function<jobs::Job<std::string>(std::shared_ptr<ops::SaveClaim>)>;
    std::string save(const SaveOp& make, double seconds);

    virtual Jobs& jobs() = 0;
    // The last snapshot the window kept (never null; the short form before the first answer).
    virtual std::shared_ptr<const Json> snapshot() const = 0;
    // The engine's configuration as published (Backend::config()).
    virtual std::shared_ptr<const Json> config() const = 0;
    virtual void info(const std::string& title, const std::string& text) = 0;
    virtual void error(const std::string& title, const std::string& text) = 0;
    virtual bool confirm(const std::string& title, const std::string& text, const std::string& ok = "OK") = 0;
    // The question before something destructive: the warning tone, Cancel the default button.
    virtual bool confirm_warn(const std::string& title, const std::string& text, const std::string& ok) {
        return confirm(title, text, ok);
    }
    // The bridge's start-up has ended (Backend::ready). A services object without a bridge is never
    // ready. Whether a controller runs: controller_info().
    virtual bool engine_ready() const { return false; }
    virtual Scheduler& scheduler() = 0;
    // The window side's monotonic clock, in seconds.
    virtual double now() const = 0;
    // The simulated LIVE's flag, null when there is none (yet).
    virtual Backend::SimLive* sim() const = 0;
    // The gift state folder (Backend::gift_state_dir) and the catalogue folder
    // (Backend::catalog_dir); empty when unknown, and the gift page then uses ROOT/state.
    virtual std::filesystem::path gift_state_dir() const { return {}; }
    virtual std::filesystem::path catalog_dir() const { return {}; }
    // The running mode's state folder (Backend::state_dir); empty when the bridge has none.
    virtual std::filesystem::path state_dir() const { return {}; }
    // The controller, none before the bridge is ready and while it has none (a failed start-up).
    virtual std::optional<ControllerInfo> controller_info() const { return std::nullopt; }
    // The running block-mode controller's votable block ids; empty without one (thread-safe).
    virtual std::vector<std::string> block_types() const { return {}; }

protected:
    // How long `wait` blocks for a wait of `seconds`: all of it here; a double whose jobs answer
    // on the test's own thread may cut it short.
    virtual double wait_limit(double seconds) const { return seconds; }
    // `save` giving up on a save after its wait ran out: true when it will never be written
    // (SaveClaim::abandon); a double may stand for an op that claimed it just before.
    virtual bool give_up(ops::SaveClaim& claim);
    // Starts a job: `start` hands it to a bridge; `promise` is its Promise<R> for a double that
    // answers it itself.
    virtual void dispatch_job(const std::string& name, std::function<void(Backend&)> start,
                              std::any promise) = 0;
};

// The services over a running bridge (the main window's).
class BridgeServices : public WindowServices {
public:
    using Dialog = std::function<void(const std::string& title, const std::string& text)>;
    using Confirm =
        std::function<bool(const std::string& title, const std::string& text, const std::string& ok)>;
    struct Dialogs {
        Dialog info;
        Dialog error;
        Confirm confirm;
    };
    // `snapshot` gives the window's last snapshot.
    BridgeServices(QObject* owner, Backend& b, std::function<std::shared_ptr<const Json>()> snapshot,
                   Dialogs dialogs);

    Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override { return snapshot_(); }
    std::shared_ptr<const Json> config() const override { return b_.config(); }
    void info(const std::string& title, const std::string& text) override { dialogs_.info(title, text); }
    void error(const std::string& title, const std::string& text) override { dialogs_.error(title, text); }
    bool confirm(const std::string& title, const std::string& text, const std::string& ok) override {
        return dialogs_.confirm(title, text, ok);
    }
    Scheduler& scheduler() override { return QtScheduler::instance(); }
    double now() const override;
    bool engine_ready() const override { return b_.ready(); }
    Backend::SimLive* sim() const override { return b_.sim(); }
    std::filesystem::path gift_state_dir() const override { return b_.gift_state_dir(); }
    std::filesystem::path catalog_dir() const override { return b_.catalog_dir(); }
    std::filesystem::path state_dir() const override { return b_.state_dir(); }
    std::optional<ControllerInfo> controller_info() const override;
    std::vector<std::string> block_types() const override { return b_.block_types(); }

protected:
    void dispatch_job(const std::string& name, std::function<void(Backend&)> start,
                      std::any promise) override;

private:
    Backend& b_;
    std::function<std::shared_ptr<const Json>()> snapshot_;
    Dialogs dialogs_;
    Jobs* jobs_;
};

// The check of a control that needs the mode's engine: true when `here` (the running controller is
// the one the control needs); else the information dialog `title` says why (engine_absent_text).
bool engine_here(WindowServices& w, bool here, const std::string& title);

template <class R>
Future<R> call_through(WindowServices& services, jobs::Job<R> job) {
    return services.call(std::move(job));
}

}  // namespace ostrel::qtui
