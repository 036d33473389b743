#pragma once

// `ReplaceApp`: the Chunk Replacement controller. Block Destruction's controller with the same
// countdown, chat vote, pause logic, narrator and offline test round, whose round end replaces the
// terrain around the streamer with the winning block instead of deleting it. Beside that it learns
// from the Felnor plugin which block types chat can vote for (kept in replace_blocks.json), places
// the AIR / LAVA / COBWEB CHUNK gifts at once, runs the BLACK HOLE gift and holds every item gift
// while a Black Hole runs or the world is consumed, follows each replacement the plugin runs until
// it is done, and switches the streamer into a prepared world.
//
//   ReplaceApp app(loop, cfg, mc, state_dir);   // on the controller loop
//   co_await app.start();                       // Block Destruction's loops and the tracking loop
//   app.on_comment("id", "anna", "watter");     // a vote for water
//   auto [ok, text] = co_await app.switch_world(std::nullopt);
//
// Everything runs on the controller loop and takes no lock of its own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/controller/world_switcher.hpp"

namespace ostrel::replace {

// The Black Hole state of the world the streamer is in.
enum class BlackHole { idle, running, consumed };
// "idle", "running", "consumed".
std::string_view to_text(BlackHole state);

// A plugin's refusal for a log line or an answer: white space trimmed, cut to `n` characters.
std::string refusal_text(std::string_view reply, std::size_t n);

// What one replacement gave: the reply's fields, or a refusal of ours (no player, an id that may
// not be sent, a reply that is not a REPLACE line).
struct ReplaceResult {
    blocks::ReplyFields fields{std::string_view{}};
    std::optional<std::string> refusal;
    // Where the plugin lacks the command: what it needs and the advice.
    std::optional<std::string> plugin_reason;
    // Why it failed: our refusal, or an "error" field of the plugin's own.
    std::optional<std::string> error() const { return refusal ? refusal : fields.get("error"); }
};

class ReplaceApp : public blocks::BlockApp, public WorldSwitcher {
public:
    static constexpr const char* VANILLA_FILE = "replace_blocks.json";
    static constexpr double TRACK_EVERY = 0.25;
    static constexpr int BH_POLL_PASSES = 8;  // the Black Hole poll outside a run: every 2 s

    ReplaceApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir = {},
               bool live = true, bool world_pool = true, Clock& clock = default_clock());
    ~ReplaceApp() override;

    std::string_view mode() const override;
    std::string_view label() const override;

    // --- state read by the summary and the tests ---------------------------------------------------
    // The replacement the plugin runs now (id, block, name, state, found, set, premium), or null.
    // Shared so the tracking loop can tell the record it asked about from a newer one.
    const std::shared_ptr<Json>& replacing() const { return replacing_; }
    BlackHole bh_state() const { return bh_state_; }
    // The record of the running or last Black Hole, or null.
    const Json& bh() const { return bh_; }

    // --- set-up, settings, plugin-ready step, pause reasons ------------------------------------------
    void apply_settings() override;
    Awaitable<void> on_plugin_ready() override;
    std::vector<std::string> pause_reasons() const override;
    // The Lucky Block features are off in this mode.
    Awaitable<void> push_lucky() override;
    Awaitable<void> lucky_events() override;

    // --- round end and terrain replacement -----------------------------------------------------------
    // "ttblocks replace <player> <block> size=.. depth=all above=all grid=.. budget=.. fx=.. premium=..".
    std::string replace_command(const std::string& player, const std::string& block, bool premium) const;
    // One replacement around the target player. RconError and std::invalid_argument (a field that
    // is not a whole number) reach the caller.
    Awaitable<ReplaceResult> replace_area(std::string block, bool premium = false);
    Awaitable<Json> finish_round() override;
    // "Test Replace Now": the sentence the page shows.
    Awaitable<std::string> replace_now(std::string text);
    Awaitable<std::string> delete_now(std::string text) override;

    // --- chunk gifts and the Black Hole ----------------------------------------------------------------
    Awaitable<Outcome> premium_chunk(Job& job, const Json& spec) override;
    static bool is_black_hole(const Job& job);
    Awaitable<Outcome> black_hole(Job& job, const Json& spec);
    Awaitable<void> run_give_jobs() override;
    // One poll of the plugin's Black Hole status.
    Awaitable<void> bh_sync();

    // --- tracking, start, world switch, summary, announcements ------------------------------------------
    // Follows the running replacement every 0.25 s and drives the Black Hole poll. (App's status
    // loop, the 30 s "STATUS" line, keeps running beside it.)
    Awaitable<void> track_loop();
    Awaitable<void> start() override;
    Awaitable<std::pair<bool, std::string>> switch_world(std::optional<std::string> choose) override;
    // The summary adds this mode's own keys; "recent" holds the last RECENT_ROUNDS round records
    // that had a winner, newest first.
    Json summary() const override;
    static constexpr std::size_t RECENT_ROUNDS = 5;
    std::optional<Announcement> announcement(const Job& job) const override;

    // Tests put the controller into a Black Hole state without the plugin.
    void set_bh_for_tests(BlackHole state, Json record = Json()) {
        bh_state_ = state;
        bh_ = std::move(record);
    }

private:
    void use_list(std::vector<std::string> ids);
    Awaitable<Json> end_round(const blocks::RoundResult& result);
    Awaitable<void> title(const std::string& player, const Json& text);

    std::shared_ptr<Json> replacing_;
    BlackHole bh_state_ = BlackHole::idle;
    Json bh_;
    RepeatGate old_plugin_;  // the plugin-ready step's "needs 1.13" line, at every position reply
};

}  // namespace ostrel::replace
