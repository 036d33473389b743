// The Chunk Replacement controller's set-up: construction, the settings reload, the plugin-ready
// step that learns the votable block types, the pause reasons and the Lucky Block features that
// this mode switches off.

#include "ostrel/replace/app.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/replace.hpp"
#include "ostrel/replace/app_log.hpp"
#include "ostrel/replace/matcher.hpp"
#include "ostrel/replace/vocabulary.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::replace {

namespace {

std::string old_plugin_line() {
    return "Chunk Replacement needs the Felnor plugin 1.13 on this server: " +
           server_proc::plugin_advice(
               "restart the Minecraft server once (Velmora updates it when the server is stopped)");
}

// One material page: "RMATERIALS page=<d> pages=<d> total=<d>", an optional blank, the list up to
// the first line break. Read by hand: the list can be long and this runs at every position reply.
struct MaterialPage {
    std::int64_t pages = 0;
    std::string_view list;
};

bool digits(std::string_view& s, std::int64_t* value) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0) return false;
    if (value) {
        const auto [end, ec] = std::from_chars(s.data(), s.data() + n, *value);
        if (ec == std::errc::result_out_of_range) *value = INT64_MAX;  // no limit of its own
    }
    s.remove_prefix(n);
    return true;
}

bool literal(std::string_view& s, std::string_view word) {
    if (!s.starts_with(word)) return false;
    s.remove_prefix(word.size());
    return true;
}

std::optional<MaterialPage> material_page(std::string_view s) {
    MaterialPage page;
    if (!literal(s, "RMATERIALS page=") || !digits(s, nullptr) || !literal(s, " pages=") ||
        !digits(s, &page.pages) || !literal(s, " total=") || !digits(s, nullptr)) {
        return std::nullopt;
    }
    literal(s, " ");
    page.list = s.substr(0, s.find('\n'));
    return page;
}

}  // namespace

std::string_view to_text(BlackHole state) {
    switch (state) {
        case BlackHole::running:
            return "running";
        case BlackHole::consumed:
            return "consumed";
        case BlackHole::idle:
            break;
    }
    return "idle";
}

ReplaceApp::ReplaceApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir, bool live,
                       bool world_pool, Clock& clock)
    : BlockApp(VANILLA_FILE, std::move(loop), cfg, mc, std::move(state_dir), live, world_pool, clock) {
    blocks_ = std::make_shared<ReplaceMatcher>(s_, vanilla_);
    // Never empty here, so the position loop never pushes a Lucky Block table.
    lucky_sent_ = "-";
    bstats_ = Json::object();
    for (const char* key : {"rounds", "empty", "removed", "replaced", "votes", "superseded", "premium"}) {
        bstats_[key] = 0;
    }
}

ReplaceApp::~ReplaceApp() = default;

std::string_view ReplaceApp::mode() const { return MODE; }
std::string_view ReplaceApp::label() const { return NAME; }

void ReplaceApp::apply_settings() {
    // One plain call: no loop sees the base's "push due" mark or its Block Destruction matcher.
    BlockApp::apply_settings();
    blocks_ = std::make_shared<ReplaceMatcher>(s_, vanilla_);
    lucky_sent_ = "-";
}

void ReplaceApp::use_list(std::vector<std::string> ids) {
    vanilla_ = std::move(ids);
    published_->set(vanilla_);
    blocks_ = std::make_shared<ReplaceMatcher>(s_, vanilla_);
}

Awaitable<void> ReplaceApp::on_plugin_ready() {
    if (!enabled_sent_) {
        co_await mc_.cmd("ttblocks enable");
        enabled_sent_ = true;
    }
    std::vector<std::string> names;
    for (std::int64_t page = 0, pages = 1; page < pages; ++page) {
        const std::string reply = co_await mc_.cmd("ttblocks rmaterials " + std::to_string(page));
        const std::string trimmed = py_strip(reply);
        const auto read = material_page(trimmed);
        if (!read) {
            if (reply.find("nknown") != std::string::npos || reply.starts_with("ERR")) {
                // Runs at every position reply while the plugin stays that old.
                const std::string line = old_plugin_line();
                if (old_plugin_.due(line, clock_.monotonic())) logger.error("%s", line);
                plugin_lacking(line);
            }
            break;
        }
        old_plugin_.reset();
        pages = read->pages;
        std::string_view list = read->list;
        for (std::size_t from = 0;;) {
            const std::size_t comma = list.find(',', from);
            const std::string_view piece =
                list.substr(from, comma == std::string_view::npos ? comma : comma - from);
            if (blocks::command_id(piece)) names.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
    }
    if (names.empty()) co_return;
    std::erase_if(names, [](const std::string& id) { return is_premium_id(id); });
    {
        // Written in place, no ".tmp": a torn file reads as an empty list and the next start
        // writes it again. A failed write is ignored; the list is used in memory all the same.
        std::ofstream out(vanilla_file(), std::ios::binary | std::ios::trunc);
        if (out) out << dump_line(Json(names));
    }
    use_list(std::move(names));
    logger.info("Chunk Replacement: %d Minecraft block types can be voted in chat (premium ones excluded)",
                blocks_->type_count());
}

std::vector<std::string> ReplaceApp::pause_reasons() const {
    std::vector<std::string> out = BlockApp::pause_reasons();
    // A click into the program's own window opens the game's menu; a test round goes on then.
    if (test_mode_) std::erase(out, std::string("Minecraft menu open"));
    if (bh_state_ == BlackHole::running) {
        out.emplace_back("Black Hole");
    } else if (bh_state_ == BlackHole::consumed) {
        out.emplace_back("world consumed - switch world");
    }
    return out;
}

Awaitable<void> ReplaceApp::push_lucky() {
    lucky_sent_ = "-";
    co_return;
}

Awaitable<void> ReplaceApp::lucky_events() { co_return; }

}  // namespace ostrel::replace
