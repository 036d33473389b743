#pragma once

// The window services of page tests: jobs answered by name from a script (or held for the test to
// complete), the single-shot delays fired by hand, the dialogs recorded (a question answers from
// a queue, no when it is empty), and a snapshot, a configuration and a clock the test sets.
//
//   FakeWindowServices s;
//   s.answer<int>("parkour.set_level", 3);
//   s.hold("blocks.delete_test");            // completed later with s.complete<std::string>(...)
//   page.click(); s.scheduler_fake().fire_all();
//   EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Delete|Nope."}));

#include <QObject>
#include <algorithm>
#include <any>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/qtui/bridge/window_services.hpp"

namespace ostrel::testing {

// Single-shot delays fired on demand; a call whose context is gone is skipped.
class FakeScheduler : public qtui::Scheduler {
public:
    struct Call {
        int ms;
        QPointer<QObject> context;
        std::string what;
        std::function<void()> fn;
        bool fired = false;
        // The `what` of the call that was firing when this one was scheduled; empty when none.
        std::string scheduled_by;
    };
    void single_shot(int ms, QObject* context, std::string what, std::function<void()> fn) override;
    // Fires every call not fired yet, in the order scheduled (calls scheduled meanwhile included),
    // except a call that one of the same `what` scheduled during this round: a retry or a poll that
    // re-arms itself (waiting for an engine that never starts here) waits for the next round.
    void fire_all();
    void fire(std::size_t index);
    std::vector<Call> calls;

private:
    std::string firing_;
};

class FakeWindowServices : public qtui::WindowServices {
public:
    FakeWindowServices();
    ~FakeWindowServices() override;

    // Script: the next call of `name` completes at once with `value` / fails with `error`.
    template <class R, class... V>
    void answer(const std::string& name, V&&... value) {
        auto v = std::make_shared<std::tuple<std::decay_t<V>...>>(std::forward<V>(value)...);
        script_[name] = [v](std::any& promise) {
            std::apply([&](auto&... x) { std::any_cast<Promise<R>&>(promise).set_value(x...); }, *v);
        };
    }
    template <class R>
    void fail(const std::string& name, std::exception_ptr error) {
        script_[name] = [error](std::any& promise) {
            std::any_cast<Promise<R>&>(promise).set_exception(error);
        };
    }
    // Calls of `name` stay pending until complete<R>(name, ...) or fail_held<R>(name, ...).
    void hold(const std::string& name) { script_[name] = nullptr; }
    template <class R, class... V>
    void complete(const std::string& name, V&&... value) {
        std::any p = take_held(name);
        std::any_cast<Promise<R>&>(p).set_value(std::forward<V>(value)...);
    }
    // A save whose op claims it just before the caller's wait runs out: the call of `name` is held,
    // giving up on it fails, and the held call then answers `answer` (a settings save's late
    // landing). Give the wait a bound of 0 (`max_wait`) so it runs out at once.
    void claim_in_time(const std::string& name, std::string answer) {
        hold(name);
        claimed_in_time_[name] = std::move(answer);
    }
    template <class R>
    void fail_held(const std::string& name, std::exception_ptr error) {
        std::any p = take_held(name);
        std::any_cast<Promise<R>&>(p).set_exception(error);
    }

    qtui::Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override { return snap; }
    std::shared_ptr<const Json> config() const override { return cfg; }
    void info(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    bool confirm(const std::string& title, const std::string& text, const std::string& ok) override;
    // Recorded as "warn|title|text|ok"; answers from the same queue.
    bool confirm_warn(const std::string& title, const std::string& text, const std::string& ok) override;
    bool engine_ready() const override { return ready; }
    qtui::Scheduler& scheduler() override { return scheduler_; }
    double now() const override { return clock; }
    Backend::SimLive* sim() const override { return nullptr; }
    std::filesystem::path gift_state_dir() const override { return gift_state; }
    std::filesystem::path catalog_dir() const override { return catalog; }
    std::filesystem::path state_dir() const override { return state; }
    std::optional<qtui::ControllerInfo> controller_info() const override { return controller; }
    std::vector<std::string> block_types() const override { return block_type_list; }

    FakeScheduler& scheduler_fake() { return scheduler_; }

    // What the test sets.
    std::shared_ptr<const Json> snap;
    std::shared_ptr<const Json> cfg;
    double clock = 1000.0;
    std::filesystem::path gift_state;  // empty: unknown
    std::filesystem::path catalog;     // empty: unknown
    std::filesystem::path state;       // the mode's state folder; empty: none
    // The running controller the bridge reports; none: not ready, or no controller.
    std::optional<qtui::ControllerInfo> controller;
    // What block_types() answers.
    std::vector<std::string> block_type_list;
    std::deque<bool> confirm_answers;
    // The longest a wait on the GUI thread blocks (0: a held job times out at once); none: the
    // whole wait asked for.
    std::optional<double> max_wait;
    bool ready = true;  // engine_ready()
    // What the test reads: every job name called, in order; every dialog as "kind|title|text".
    std::vector<std::string> called;
    std::vector<std::string> shown;
    // The OK button's label of every confirmation, in order.
    std::vector<std::string> confirm_ok;

private:
    // The next queued answer to a question; false when none is left.
    bool next_answer();

protected:
    double wait_limit(double seconds) const override {
        return max_wait ? std::min(*max_wait, seconds) : seconds;
    }
    void dispatch_job(const std::string& name, std::function<void(Backend&)> start,
                      std::any promise) override;
    bool give_up(ops::SaveClaim& claim) override;

private:
    std::any take_held(const std::string& name);

    QObject owner_;
    FakeScheduler scheduler_;
    qtui::Jobs* jobs_;
    std::map<std::string, std::function<void(std::any&)>> script_;
    std::multimap<std::string, std::any> held_;
    std::map<std::string, std::string> claimed_in_time_;
};

}  // namespace ostrel::testing
