#pragma once

// The horror and Playrooms actions' fixture: FakeWindowServices with a controller mode, the queued
// job answers delivered, and the "gui" log lines kept.

#include <QCoreApplication>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {

// A window without the mode's controller: the mode the bridge reports (none: no controller), the
// snapshot, and why every control that needs the engine says it cannot act.
struct EngineAbsent {
    std::optional<std::string> mode;
    std::string snap;
    std::string why;
};

// Still starting (no controller, Survival's, `other` mode's) with the mode's `summary` in the
// snapshot, a failed start and a start-up that waits.
inline std::vector<EngineAbsent> engine_absent_cases(const std::string& summary, const std::string& other) {
    const std::string starting = "The app is still starting.";
    return {
        {std::nullopt, summary, starting},
        {"", summary, starting},
        {other, summary, starting},
        {std::nullopt, R"({"ready": false, "error": "Could not read config.json"})",
         "The app could not start: Could not read config.json"},
        {std::nullopt, R"({"ready": false, "error": null, "waiting": "Waiting for the game."})",
         "Waiting for the game."},
    };
}

class OutsideGamesTest : public KitTest {
protected:
    void TearDown() override {
        settle();
        KitTest::TearDown();
    }
    // Delivers every queued job answer, and the answers of the jobs those start.
    static void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    void set_snap(const std::string& text) { s.snap = std::make_shared<const Json>(Json::parse(text)); }
    void set_cfg(const char* text) { s.cfg = std::make_shared<const Json>(Json::parse(text)); }
    // The running controller's mode as the bridge reports it; none: no controller.
    void report(const std::optional<std::string>& mode) {
        if (mode)
            s.controller = qtui::ControllerInfo{*mode, false};
        else
            s.controller.reset();
    }

    FakeWindowServices s;
    std::shared_ptr<ostrel::testing::LogLines> gui = std::make_shared<ostrel::testing::LogLines>();
};

}  // namespace ostrel::testing
