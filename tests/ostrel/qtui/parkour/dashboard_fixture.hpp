#pragma once

// The Parkour dashboard over FakeWindowServices in a test ROOT: the Parkour (or Dropper)
// configuration made by the mode loader from the Survival fixture, the Parkour server folder the
// test fills, a Java 25 of the test's own in the Java places, and a host whose actions record
// their calls.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../config/survival_fixture.hpp"
#include "fake_window_services.hpp"
#include "java_script.hpp"
#include "kit_test.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::parkour {

struct GuiRecords : log::Sink {
    std::vector<std::string> lines;  // "LEVEL|message"
    void emit(const log::Record& r) override {
        if (r.name == "gui") lines.push_back(std::string(log::level_name(r.level)) + "|" + r.message());
    }
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

class DashboardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_root_for_tests(root_.path());
        testing::write_survival_config(root());
        places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        places.install_dirs = {(root() / "jvm").string()};
        records = std::make_shared<GuiRecords>();
        log::add_sink(records);
    }
    void TearDown() override {
        log::remove_sink(records);
        KitTest::TearDown();
    }

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path sd() const { return root() / "parkour_server"; }

    // The mode's configuration with `edit` applied to its "parkour" section (in memory).
    void configure(const std::string& mode, const std::string& map = "",
                   const std::function<void(Json&)>& edit = {}) {
        cfg = modes::load(mode);
        if (!map.empty()) cfg["parkour"]["map"] = map;
        if (edit) edit(cfg);
        s.cfg = std::make_shared<const Json>(cfg);
        s.state = root() / "state" / mode;
    }

    // The dashboard once its first status answered, as the engine reads the test's folder now.
    std::unique_ptr<ParkourDashboard> make(const std::string& mode = "parkour") {
        if (!s.cfg || s.cfg->empty()) configure(mode);
        s.answer<Json>("parkour.setup_status", ostrel::parkour::status(ostrel::parkour::server_dir(*s.cfg),
                                                                       ostrel::parkour::map_of(*s.cfg), places));
        auto d = build(mode);
        QCoreApplication::processEvents();  // the answer's relay
        return d;
    }
    // The dashboard as its constructor leaves it (the first status scripted by the test).
    std::unique_ptr<ParkourDashboard> build(const std::string& mode = "parkour") {
        if (!s.cfg || s.cfg->empty()) configure(mode);
        ParkourDashboardHost h;
        h.game_title = [] { return QString("100-Dedur Uzuvode"); };
        h.latest = [this] { return gifts; };
        h.on_connect = [this](const std::string& u) { calls.push_back("on_connect|" + u); };
        h.on_disconnect = [this] { calls.push_back("on_disconnect"); };
        h.on_pause = [this] { calls.push_back("on_pause"); };
        h.on_start_server = [this] { calls.push_back("on_start_server"); };
        h.pk_new_run = [this] { calls.push_back("pk_new_run"); };
        h.pk_goto = [this](const std::string& t) { calls.push_back("pk_goto|" + t); };
        h.pk_cancel_reset = [this] { calls.push_back("pk_cancel_reset"); };
        h.pk_unstuck = [this](const std::string& src) { calls.push_back("pk_unstuck|" + src); };
        h.pk_overlay = [this](const std::string& k) { calls.push_back("pk_overlay|" + k); };
        h.pk_switch_map = [this](const std::string& id) {
            calls.push_back("pk_switch_map|" + id);
            return switch_answer;
        };
        h.open_url = [this](const QString& u) {
            calls.push_back("open_url|" + u.toStdString());
            return true;
        };
        return std::make_unique<ParkourDashboard>(s, mode, std::move(h), places);
    }

    // A Java 25 in the test's places.
    void java25() { testing::write_java(root() / "jvm" / "j25" / "bin" / "java", testing::java_answer(25)); }
    // The world of a parkour map (its level.dat) or of a Dropper map (its pack).
    void install_world(const std::string& id) {
        const auto& m = ostrel::parkour::map_info(id);
        if (ostrel::parkour::is_dropper(id))
            testing::write_file(sd() / m.world / "datapacks" / "velmora_dropper" / "pack.mcmeta", "{}");
        else
            testing::write_file(sd() / m.world / "level.dat", "x");
    }

    testing::TempDir root_;
    testing::FakeWindowServices s;
    java_finder::Places places;
    Json cfg;
    std::vector<std::string> calls;
    std::vector<GiftEntry> gifts;
    bool switch_answer = false;
    std::shared_ptr<GuiRecords> records;
};

}  // namespace ostrel::qtui::parkour
