#include "ostrel/qtui/actions/connection_actions.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/username.hpp"
#include "ostrel/ops/connection.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::actions {

namespace {

constexpr const char* STILL_STARTING = "The app is still starting.";

std::string configured_name(const Json& cfg) {
    if (!cfg.is_object() || !cfg.contains("tiktok")) return {};
    const Json& t = cfg["tiktok"];
    if (!t.is_object() || !t.contains("username") || !t["username"].is_string()) return {};
    return t["username"].get<std::string>();
}

}  // namespace

ConnectionActions::Engine ConnectionActions::engine_of(const Backend& b) {
    const Backend* p = &b;
    return Engine{[p] { return p->ready(); }, [p] { return p->source() != nullptr; },
                  [p] { return p->has_controller(); }};
}

ConnectionActions::ConnectionActions(WindowServices& services, Engine engine)
    : services_(services), engine_(std::move(engine)) {}

bool ConnectionActions::on_connect(const std::string& typed) {
    std::string name = py_strip(typed);
    if (name.empty()) {
        services_.info("TikTok", "Enter your TikTok username first.");
        return false;
    }
    if (!valid_username(name)) {
        services_.error("Username", "Enter your TikTok username (letters, numbers, _ and . only).");
        return false;
    }
    if (name.front() == '@') name.erase(0, 1);
    const std::shared_ptr<const Json> cfg = services_.config();
    const std::string configured = cfg ? configured_name(*cfg) : std::string();
    // Until the loop has republished the configuration, the name saved last is what the file
    // holds; once the published name moves on, it is the one to compare with.
    const std::string& current = pending_ && pending_->second == configured ? pending_->first : configured;
    if (name != current) {
        Json copy = cfg ? *cfg : Json::object();
        try {
            save_username(copy, name);
        } catch (const std::exception& e) {
            services_.error("Username", std::string("Could not save config.json: ") + e.what());
            return false;
        }
        gui_log().info("Saved TikTok username @%s", name);
        pending_.emplace(name, configured);
        // The file is written; the running configuration takes the name on the loop (also while
        // the app is still starting: the job waits for the loop).
        services_.post(ops::connection::set_username(name));
    }
    if (!engine_.ready() || !engine_.has_source() || !engine_.has_controller()) {
        // A start-up that failed or waits for the mode's server folder says so; it is no moment away.
        const std::string why = engine_absent_text(services_.snapshot());
        services_.info("TikTok", why == STILL_STARTING ? "The app is still starting. Try again in a moment." : why);
        return false;
    }
    services_.post(ops::connection::connect(name));
    return true;
}

void ConnectionActions::on_disconnect() {
    if (!engine_.has_source()) return;
    // A job, not a post: its end is the connection gone, and a failure is said.
    services_.jobs().run_bg<void>("connection.disconnect", ops::connection::disconnect(),
                                  [this](JobResult<void>, std::exception_ptr e) {
                                      if (e) services_.error("Disconnect", error_message(e));
                                  });
}

void ConnectionActions::on_pause() {
    if (!engine_here(services_, engine_.has_controller(), "Pause")) return;
    services_.post(ops::connection::toggle_pause("the window"));
}

void ConnectionActions::on_start_server() {
    // The job logs the start's own text; a time-out only stops the wait, the start goes on. A
    // start that began nothing says why to the streamer who pressed.
    services_.jobs().run_bg<ops::connection::ServerStart>(
        START_KEY, ops::connection::start_server(),
        [this](JobResult<ops::connection::ServerStart> r, std::exception_ptr e) {
            if (e) {
                const std::string why = error_message(e);
                gui_log().error("Start server: %s", why);
                // A time-out only ends the wait (the start may still come up); a failure ended it.
                bool timed_out = false;
                try {
                    std::rethrow_exception(e);
                } catch (const FutureTimeout&) {
                    timed_out = true;
                } catch (...) {
                }
                if (!timed_out) services_.error("Start server", "The server did not start: " + why);
            } else if (r && !r->started) {
                services_.info("Start server", r->text);
            }
        },
        start_timeout_s);
}

void ConnectionActions::on_clear() {
    if (!engine_here(services_, engine_.has_controller(), "Remove viewer mobs")) return;
    // The Activity log is on another page: the line it logged is shown to the streamer who pressed.
    const bool started = services_.jobs().run_bg<std::string>(
        "connection.remove_mobs", ops::connection::remove_mobs(),
        [this](JobResult<std::string> r, std::exception_ptr e) {
            if (e)
                services_.error("Remove viewer mobs", error_message(e));
            else if (r)
                services_.info("Remove viewer mobs", sentence(*r));
        });
    // One removal at a time: a press while one runs says so instead of doing nothing.
    if (!started) services_.info("Remove viewer mobs", "The viewer mobs are still being removed\u2026");
}

}  // namespace ostrel::qtui::actions
