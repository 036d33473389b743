#pragma once

// The setup window tests' fixture: a fresh ROOT with config.json on disk, the Java places empty
// (a fake Java 21 in the program's own runtime folder stands for "found"), and a log sink that
// keeps the "gui" records.

#include <QTime>
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_jar.hpp"
#include "java_script.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class GuiRecords : public log::Sink {
public:
    void emit(const log::Record& r) override {
        if (r.name != "gui") return;
        std::lock_guard lock(m_);
        lines_.push_back(std::string(log::level_name(r.level)) + " " + r.message());
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines()) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

class SetupWindowTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_root_for_tests(root_.path());
        java_finder::clear_cache_for_tests();
        records = std::make_shared<GuiRecords>();
        log::add_sink(records);
        write_config("YOUR_TIKTOK_USERNAME");
    }
    void TearDown() override {
        log::remove_sink(records);
        qtui::dialogs::allow_modal_offscreen(false);
        KitTest::TearDown();
    }

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path config_path() const { return root() / "config.json"; }
    std::filesystem::path server() const { return root() / "server"; }

    // A configuration file as the program ships it, with `username` (none: no key at all).
    void write_config(const std::optional<std::string>& username) {
        std::string text = "{\n  \"mode\": \"survival\",\n  \"tiktok\": {\n";
        if (username) text += "    \"username\": \"" + *username + "\",\n";
        text +=
            "    \"region\": \"EU\"\n  },\n  \"minecraft\": {\n    \"server_dir\": \"server\",\n"
            "    \"username\": \"Streamer\"\n  }\n}\n";
        write_file(config_path(), text);
    }
    Json cfg() const {
        Json c = Json::parse(read_file(config_path()));
        c["_path"] = config_path().string();
        return c;
    }
    void put_java() {
        write_java(server_proc::JAVA_RUNTIME() / "bin" / "java", JAVA21_ANSWER);
        java_finder::clear_cache_for_tests();
    }
    // paper.jar and the RCON settings the server step writes beside it.
    void put_server() {
        server_jar(server() / "paper.jar");
        write_file(server() / "server.properties", "enable-rcon=true\nrcon.password=pw\n");
    }
    void put_eula() { write_file(server() / "eula.txt", "eula=true\n"); }
    void put_all() {
        put_java();
        put_server();
        put_eula();
    }

    qtui::SetupOptions options(bool from_app = false) {
        qtui::SetupOptions o;
        o.from_app = from_app;
        o.places = no_places();
        o.time_of_day = [] { return QTime(14, 3, 7); };
        // A screen larger than the guide: it opens at its own size (the offscreen screen is 800 x 600).
        o.screen_area = [] { return std::optional<QRect>(QRect(0, 0, 1920, 1080)); };
        o.installers.java = [](const std::filesystem::path&, const server_setup::Progress&) -> std::string {
            throw std::logic_error("no Java installer in this test");
        };
        o.installers.server = [](const std::filesystem::path&, const std::filesystem::path&,
                                 const server_setup::Progress&) -> std::string {
            throw std::logic_error("no server installer in this test");
        };
        return o;
    }
    std::unique_ptr<qtui::SetupWindow> make(bool from_app = false) {
        return std::make_unique<qtui::SetupWindow>(cfg(), options(from_app));
    }
    // Options under which the check cannot be made while `*broken` is set: the Java search cannot
    // read the environment. (Unreadable files make no check fail: they count as steps not done.)
    qtui::SetupOptions failing_options(std::shared_ptr<std::atomic<bool>> broken) {
        qtui::SetupOptions o = options();
        o.places.env = [broken](const std::string&) -> std::optional<std::string> {
            if (*broken) throw std::runtime_error("the environment cannot be read");
            return std::nullopt;
        };
        return o;
    }

    std::shared_ptr<GuiRecords> records;

private:
    TempDir root_;
};

}  // namespace ostrel::testing
