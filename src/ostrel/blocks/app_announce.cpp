// A delivered gift gets, besides its sound, a big title from the plugin with the viewer's name,
// once per gift job and without slowing the delivery down.

#include <array>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

// Short titles of give actions, by base name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> SHORT{{
    {"golden_apples", "GOLDEN APPLES!"},
    {"totem", "TOTEM OF UNDYING!"},
}};

// The action without a trailing quantity suffix ("_x" and digits): golden_apples_x5 -> golden_apples.
std::string base_name(const std::string& action) {
    std::size_t end = action.size();
    while (end > 0 && action[end - 1] >= '0' && action[end - 1] <= '9') --end;
    if (end < action.size() && end >= 2 && action[end - 1] == 'x' && action[end - 2] == '_')
        return action.substr(0, end - 2);
    return action;
}

}  // namespace

void BlockApp::sound(Job& job) {
    App::sound(job);
    if (announced_.contains(job.id)) return;
    announced_.insert(job.id);
    announced_order_.push_back(job.id);
    while (announced_order_.size() > MAX_ANNOUNCED) {
        announced_.erase(announced_order_.front());
        announced_order_.pop_front();
    }
    // The id stays recorded either way: a gift delivered while this is off is never announced later.
    if (!py_truthy(json_member(s_, "announce_gifts")) || !target_player()) return;
    const auto a = announcement(job);
    if (!a) return;
    spawn(announce(a->title, a->tone, a->fx, job.viewer), "announce");
}

std::optional<BlockApp::Announcement> BlockApp::announcement(const Job& job) const {
    if (job.kind == "boss") {
        std::string mob = job.mob;
        std::replace(mob.begin(), mob.end(), '_', ' ');
        return Announcement{py_upper(mob) + "!", "bad", "boss"};
    }
    if (job.kind == "clear") return Announcement{"INVENTORY DELETED!", "bad", ""};
    if (job.kind == "tp_end") return Announcement{"TELEPORT TO THE END!", "weird", "end"};
    if (job.kind == "lucky") return Announcement{"LUCKY BLOCK!", "gold", "short"};
    if (job.kind == "give") {
        const std::string base = base_name(job.action);
        std::string title;
        for (const auto& [k, v] : SHORT)
            if (k == base) title = v;
        if (title.empty()) title = py_upper(gift_settings::label(base)) + "!";
        return Announcement{title, base == "totem" ? "gold" : "good", "gift"};
    }
    return std::nullopt;
}

Awaitable<void> BlockApp::announce(std::string text, std::string tone, std::string fx, std::string viewer) {
    const auto p = target_player();
    if (!p) co_return;
    std::string title = upper_name(text);
    std::replace(title.begin(), title.end(), ' ', '_');
    std::string fxarg;
    if (fx == "short")
        fxarg = " dur=1300";
    else if (!fx.empty())
        fxarg = " fx=" + fx;
    co_await tell("ttblocks announce " + *p + " " + tone + " " + title + " sound=1" + fxarg + " " +
                  minecraft::safe_text(viewer));
}

Awaitable<void> BlockApp::tell(std::string command) {
    try {
        co_await mc_.cmd(command);
    } catch (const RconError&) {
        // The title is lost; the effect it tells of, its record and the queue are not affected.
    }
}

}  // namespace ostrel::blocks
