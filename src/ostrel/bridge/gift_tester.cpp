#include "ostrel/bridge/gift_tester.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

App& GiftTester::app() const {
    App* a = b_.app();  // null before ready
    if (!a) throw std::runtime_error(std::string(STARTING));
    return *a;
}

std::string GiftTester::command(std::string_view text) {
    // Characters, not bytes, counted before any escaping.
    Json component = Json::object();
    component["text"] = first_chars(text, MAX_CHARS);
    component["color"] = "gold";
    return std::string(PREFIX) + dump_line(component);
}

void GiftTester::actionbar(const std::string& text) const {
    App* a = b_.app();
    if (!a || !a->mc().online()) return;
    // The command is sent on the loop; the future is dropped and the caller never waits.
    call_coro(b_, [a, cmd = command(text)]() -> Awaitable<void> {
        try {
            co_await a->mc().cmd(cmd);
        } catch (const RconError&) {
            // The gateway logged the lost connection; a countdown line is not worth more.
        }
    });
}

}  // namespace ostrel
