#pragma once

// The controller's plugin features against the simulated server with the Felnor plugin's Survival
// replies installed. The brightness loop can run on its own task group on the manual clock: a
// pass is over when the loop sleeps again, waited for in real time (RCON replies come from the
// gateway's worker thread).

#include <optional>
#include <string>

#include "app_fixture.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {

class Survival2Test : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        mock_survival::install_survival_handlers(server);
    }

    void TearDown() override {
        stop_loop();
        AppTest::TearDown();
    }

    // A Felnor plugin that predates `family` ("ttmobs", "ttlucky spawn"): the game's unknown-command
    // error for every command that begins with it. Undone by server.clear_replies().
    void refuse(const std::string& family) {
        server.set_reply(family, MockPaperServer::unknown_command_reply(family));
    }

    // The brightness loop alone; its first pass runs at once.
    void start_loop() {
        loop.emplace(ctx.get_executor(), clock);
        loop->spawn(app->brightness_loop(), "brightness_loop");
        settle();
    }

    // The next pass, 5 s after the last.
    void next_pass() { advance(5.0); }

    void stop_loop() {
        if (!loop) return;
        loop->cancel();
        run(loop->join());
        loop.reset();
    }

    // The gameplay section as the configuration file holds it now.
    Json gameplay_on_disk() const {
        return parse_json(read_text(root() / "config.json", true)).value("gameplay", Json::object());
    }

    std::optional<TaskGroup> loop;
};

}  // namespace ostrel::testing
