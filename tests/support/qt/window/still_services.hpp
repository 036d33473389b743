#pragma once

// Window services for pages that are shown, never clicked (the gallery and the window
// benchmarks): a snapshot and a configuration the caller sets, no engine, jobs that go nowhere,
// and deferred work that either never runs (a still picture) or runs on Qt's timers.

#include <QObject>
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/qtui/bridge/jobs.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"

namespace ostrel::testing {

class StillServices : public qtui::WindowServices {
public:
    // No configuration given: a TikTok name only.
    explicit StillServices(std::shared_ptr<const Json> config = nullptr, std::filesystem::path gift_state = {},
                           bool run_deferred = false)
        : cfg(config ? std::move(config)
                     : std::make_shared<const Json>(Json::parse(R"({"tiktok": {"username": "anna"}})"))),
          state_(std::move(gift_state)),
          run_deferred_(run_deferred),
          jobs_(new qtui::Jobs(&owner_, scheduler(), this)) {}
    qtui::Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override { return snap; }
    std::shared_ptr<const Json> config() const override { return cfg; }
    void info(const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&) override {}
    bool confirm(const std::string&, const std::string&, const std::string&) override { return false; }
    qtui::Scheduler& scheduler() override {
        if (run_deferred_) return qtui::QtScheduler::instance();
        return never_;
    }
    double now() const override { return 0.0; }
    Backend::SimLive* sim() const override { return nullptr; }
    std::filesystem::path gift_state_dir() const override { return state_; }

    std::shared_ptr<const Json> snap = std::make_shared<const Json>(Json::object());
    std::shared_ptr<const Json> cfg;

protected:
    void dispatch_job(const std::string&, std::function<void(Backend&)>, std::any) override {}

private:
    struct Never : qtui::Scheduler {
        void single_shot(int, QObject*, std::string, std::function<void()>) override {}
    } never_;
    QObject owner_;
    std::filesystem::path state_;
    bool run_deferred_;
    qtui::Jobs* jobs_;
};

}  // namespace ostrel::testing
