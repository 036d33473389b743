/*
 * Builds the jobs behind the window's connection, pause, clean-up and server controls. Nothing
 * happens when a function here is called: the work sits in the lambda, which looks up the source,
 * controller or server afresh when the job runs. Steps that take time are awaited, so the loop
 * stays free meanwhile.
 */
#include "ostrel/ops/connection.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/mobs/mobmanager.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::ops::connection {

namespace {

const log::Logger& gui_log() {
    static const log::Logger log("gui");
    return log;
}

}  // namespace

jobs::Job<void> set_username(std::string name) {
    return jobs::plain_job<void>("connection.set_username", [name = std::move(name)](Backend& b) {
        Json& tiktok = b.cfg()["tiktok"];
        // A missing section comes back as null, and a string or number there would throw on the
        // key below; either becomes an empty object, while an existing object keeps its other
        // keys.
        if (!tiktok.is_object()) tiktok = Json::object();
        tiktok["username"] = name;
        b.publish_config();
    });
}

jobs::Job<void> connect(std::string name) {
    return jobs::plain_job<void>("connection.connect", [name = std::move(name)](Backend& b) {
        TikTokSource* source = b.source();
        if (!source) throw std::runtime_error("The app is still starting");
        source->connect(name);
    });
}

jobs::Job<void> disconnect() {
    return jobs::coro_job<void>("connection.disconnect", [](Backend& b) -> Awaitable<void> {
        if (TikTokSource* source = b.source()) co_await source->disconnect();
    });
}

jobs::Job<void> toggle_pause(std::string where) {
    return jobs::app_job<void>("connection.toggle_pause", [where](Backend&, App& app) {
        // While the app is running, paused() is false, so `pause` is true and `where` "the window"
        // gives "the window's Pause button".
        const bool pause = !app.paused();
        app.set_paused(pause, where + "'s " + (pause ? "Pause" : "Resume") + " button");
    });
}

jobs::Job<std::string> remove_mobs() {
    return jobs::coro_job<std::string>("connection.remove_mobs", [](Backend& b) -> Awaitable<std::string> {
        // Asked before the controller, so a failed start-up reports its own reason instead of
        // "still starting".
        if (auto failed = b.error()) throw StartupFailed(*failed);
        App* app = b.app();
        if (!app) throw std::runtime_error("The app is still starting");
        std::string line;
        try {
            // An RconError becomes the returned line, so the job then still succeeds and a caller
            // has to read the text to tell the outcomes apart.
            const int n = co_await app->mobs().remove_all(true);
            line = "Removed " + std::to_string(n) + " viewer-spawned mob(s)";
            gui_log().info("%s", line);
        } catch (const RconError& e) {
            line = "Could not remove mobs: " + std::string(e.what());
            gui_log().error("%s", line);
        }
        co_return line;
    });
}

jobs::Job<ServerStart> start_server() {
    return jobs::coro_job<ServerStart>("connection.start_server", [](Backend& b) -> Awaitable<ServerStart> {
        ServerObject* server = &b.server();
        ServerStart out;
        std::string status;
        // The status is read on the worker right after the start, so it belongs to this attempt.
        // Capturing locals by reference works because the coroutine frame holds them until the
        // awaited call ends.
        out.text = co_await run_blocking([server, &status] {
            std::string text = server->start();
            status = server->status();
            return text;
        });
        out.started = status == "starting";
        // A taken port the server object has said itself; a start that cannot be made is a problem.
        if (status == "missing")
            gui_log().warning(out.text);
        else if (status != "taken")
            gui_log().info(out.text);
        co_return out;
    });
}

}  // namespace ostrel::ops::connection
