/*
 * Backs the gift page's test: a check, the sending of the test gift, and a line on the action bar.
 * The check and the send are separate jobs, so the state can change between them, and the send
 * therefore reports a refusal of its own.
 */
#include "ostrel/ops/gift_test.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/gift_tester.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/gifts/gifts.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/server_object.hpp"

namespace ostrel::ops::gift_test {

jobs::Job<std::optional<std::string>> check(bool boss) {
    return jobs::app_job<std::optional<std::string>>(
        "gifts.test_check", [boss](Backend& b, App& app) -> std::optional<std::string> {
            // An empty answer means the test may run. The reason is replaced only when the game is
            // offline, held_off() is empty and the server has a start refusal to report; otherwise
            // it passes through unchanged.
            std::optional<std::string> why = app.test_block_reason(boss);
            // Offline because the last start launched nothing: "start it" would fail the same way.
            if (why && !app.mc().online() && app.mc().held_off().empty())
                if (const std::string refused = b.server().start_refusal(); !refused.empty())
                    return "The Minecraft server did not start: " + refused + ".";
            return why;
        });
}

jobs::Job<std::optional<std::string>> send(std::string title, std::vector<gift_settings::ActionPair> actions,
                                           std::string sound) {
    ActionPairs pairs;
    pairs.reserve(actions.size());
    // `actions` is this function's own copy, so the settings can be moved out of it; the job then
    // carries them as shared, read-only Json.
    for (auto& [name, settings] : actions)
        pairs.push_back(ActionPair{name, std::make_shared<const Json>(std::move(settings))});
    return jobs::app_job<std::optional<std::string>>(
        "gifts.test_send", [title = std::move(title), pairs = std::move(pairs), sound = std::move(sound)](
                               Backend&, App& app) { return app.test_gift(title, pairs, sound); });
}

jobs::Job<void> actionbar(std::string text) {
    // Needs the backend alone, so unlike the other two it is not an app_job.
    return jobs::plain_job<void>("gifts.test_actionbar",
                                 [text = std::move(text)](Backend& b) { GiftTester(b).actionbar(text); });
}

}  // namespace ostrel::ops::gift_test
