#pragma once

// `BlockApp`: the Block Destruction controller. Survival's App with the mob vote replaced by a
// block vote: every chat message that names a block type is one vote, one round clock decides when
// a round ends, and the winner is deleted around the streamer by the Felnor plugin. Around that it
// keeps the plugin in step (switch, votable list, daytime, Lucky Blocks, Wardens), pauses the
// countdown for nine fixed reasons (the game's pause menu among them), lets the streamer pause,
// restart and test rounds, announces gifts, speaks the winner's name and publishes its summary.
//
//   BlockApp app(loop, cfg, mc, state_dir);   // on the controller loop
//   co_await app.start();                     // Survival's loops, then where_loop and menu_loop
//   app.on_comment("id", "anna", "stone");    // a vote
//   Json s = app.summary();                   // the window's "blocks" map
//
// Everything runs on the controller loop and takes no lock; the window sees the controller only
// through summary(), the ops and the published block list (block_types()). Chunk Replacement's
// controller derives from this one and replaces the virtual operations.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ostrel/blocks/block_list.hpp"
#include "ostrel/blocks/menuwatch.hpp"
#include "ostrel/blocks/rounds.hpp"
#include "ostrel/blocks/vote_matcher.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"

namespace ostrel::blocks {

// The title form of a text: upper-cased (full case mapping), then every character outside A-Z,
// 0-9, the blank and ! ? . , ' + & : - removed. "oak_log" -> "OAKLOG".
std::string upper_name(std::string_view name);

// The four commands that give a world permanent noon and clear weather.
extern const std::array<const char*, 4> DAYTIME;

// How the controller speaks a block name: (name, volume in percent, the voice cache folder).
using NarrateFn = std::function<void(const std::string&, double, const std::filesystem::path&)>;

class BlockApp : public App, public BlockControl {
public:
    static constexpr std::size_t MAX_ROUNDS = 200;
    static constexpr std::size_t MAX_LUCKY_EVENTS = 30;
    static constexpr std::size_t MAX_ANNOUNCED = 500;
    static constexpr double ROUND_TICK = 0.1;
    static constexpr double WHERE_EVERY = 0.5;
    static constexpr double MENU_EVERY = 0.05;
    static constexpr double JOB_POLL = 0.2;
    static constexpr double JOB_LIMIT = 120.0;
    // A Warden push the plugin refused is tried again after a pause that starts here and doubles
    // up to the last.
    static constexpr double WARDEN_RETRY_FIRST = 5.0;
    static constexpr double WARDEN_RETRY_LAST = 300.0;

    BlockApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir = {}, bool live = true,
             bool world_pool = true, Clock& clock = default_clock());
    ~BlockApp() override;

    // --- identity --------------------------------------------------------------------------------
    // The controller's mode id and title; a derived controller's own appear in every log line.
    virtual std::string_view mode() const;
    virtual std::string_view label() const;
    std::string_view mode_id() const override { return mode(); }
    bool test_mode() const { return test_mode_; }

    // --- state read by the summary, the ops and the tests ------------------------------------------
    const Json& settings() const { return s_; }
    const std::vector<std::string>& vanilla() const { return vanilla_; }
    const VoteMatcher& block_matcher() const { return *blocks_; }
    std::shared_ptr<const VoteMatcher> block_matcher_ptr() const { return blocks_; }
    RoundClock& round_clock() { return round_; }
    const RoundClock& round_clock() const { return round_; }
    bool manual_pause() const { return manual_pause_; }
    MenuState& menu() { return menu_; }
    Probe& probe() { return *probe_; }
    bool menu_open() const { return menu_open_; }
    const Json& where() const { return where_; }
    const Json& deleting() const { return deleting_; }
    const Json& last_round() const { return last_round_; }
    const std::deque<Json>& rounds() const { return rounds_; }
    std::int64_t lucky_seq() const { return lucky_seq_; }
    const std::deque<Json>& lucky_records() const { return lucky_events_; }
    std::optional<bool> plugin_ok() const { return plugin_ok_; }
    const Json& bstats() const { return bstats_; }
    const std::optional<std::string>& lucky_sent() const { return lucky_sent_; }
    const std::optional<Json>& warden_sent() const { return warden_sent_; }
    bool enabled_sent() const { return enabled_sent_; }
    const std::set<std::string>& day_done() const { return day_done_; }
    std::size_t announced_count() const { return announced_order_.size(); }
    // The votable list as other threads may read it.
    std::shared_ptr<BlockList> block_types() const { return published_; }

    // --- seams for tests ---------------------------------------------------------------------------
    // A new probe over `desktop` (tests script a FakeDesktop).
    void set_desktop(std::shared_ptr<platform::Desktop> desktop);
    void set_narrator(NarrateFn fn) { narrate_fn_ = std::move(fn); }
    // Sets the test-round flag without a reset (tests that release the countdown).
    void set_test_mode_for_tests(bool on) { test_mode_ = on; }
    void set_menu_open_for_tests(bool on) { menu_open_ = on; }

    // --- the votable list and the settings ---------------------------------------------------------
    // ROOT-relative state folder / the list's file name.
    virtual std::filesystem::path vanilla_file() const;
    std::vector<std::string> load_vanilla() const;
    void apply_settings() override;

    // --- chat and the pause reasons ---------------------------------------------------------------
    using App::on_comment;
    void on_comment(const std::string& viewer, const std::string& nickname, const std::string& text,
                    std::optional<double> t = std::nullopt) override;
    virtual std::vector<std::string> pause_reasons() const;

    // --- countdown control and test tools ---------------------------------------------------------
    void set_timer_paused(bool paused, const std::string& source = "button");
    void toggle_timer(const std::string& source) override;
    void start_test();
    void end_test(const std::string& why = "End Test Round");
    // Sends 1..500 chat messages along the chat path: (display name or none, votes counted).
    virtual std::pair<std::optional<std::string>, std::int64_t> simulate_votes(const std::string& text,
                                                                               std::int64_t n);
    // Deletes the named block type around the player at once; the answer is for the streamer.
    virtual Awaitable<std::string> delete_now(std::string text);
    void narrate(const std::string& name);
    void on_tiktok_status(const std::string& status) override;
    void restart_round() override;

    // --- the round loop -------------------------------------------------------------------------
    Awaitable<void> vote_loop() override;
    Awaitable<void> process_rounds(std::optional<double> now = std::nullopt) override;
    // The round end; returns its record.
    virtual Awaitable<Json> finish_round();

    // --- plugin synchronisation, Lucky Blocks and Wardens -----------------------------------------
    Awaitable<void> where_loop();
    // One pass of the position loop (number `n`, counted from 1); RconError ends it.
    Awaitable<void> where_pass(std::int64_t n);
    virtual Awaitable<void> on_plugin_ready();
    Awaitable<void> daytime();
    std::string lucky_key() const;
    virtual Awaitable<void> push_lucky();
    Awaitable<void> push_warden();
    // Whether pass `n` pushes the Warden behaviour `wanted`: a change or every 60th pass; after a
    // refusal only once the pause is over, or at once when the plugin's state or the setting changed.
    bool warden_due(const std::optional<Json>& wanted, std::int64_t n) const;
    virtual Awaitable<void> lucky_events();

    // --- pause-menu detection ---------------------------------------------------------------------
    Awaitable<void> menu_loop();
    // One pass of the menu loop; `was` is the state last logged.
    void menu_pass(bool& was);

    // --- start ------------------------------------------------------------------------------------
    Awaitable<void> start() override;

    // --- gift announcements -----------------------------------------------------------------------
    struct Announcement {
        std::string title;
        std::string tone;
        std::string fx;
        bool operator==(const Announcement&) const = default;
    };
    virtual std::optional<Announcement> announcement(const Job& job) const;
    Awaitable<void> announce(std::string text, std::string tone, std::string fx, std::string viewer);
    // Sends a title or an announcement that tells of an effect already confirmed: one the server
    // does not answer is lost, and the effect stands (it is never given again for its title).
    Awaitable<void> tell(std::string command);

    // --- the window's summary ---------------------------------------------------------------------
    Json summary() const override;

protected:
    // For a derived controller whose votable list has its own file name in the state folder.
    BlockApp(std::string vanilla_name, Executor loop, Json& cfg, Minecraft& mc,
             std::filesystem::path state_dir, bool live, bool world_pool, Clock& clock);

    void sound(Job& job) override;
    // Replaces the votable list and the matcher, and publishes the list.
    void set_vanilla(std::vector<std::string> ids);
    void rebuild_matcher();
    // The plugin lacks what this mode needs: plugin_ok() turns false and `text` (what it needs, with
    // the plugin advice) joins the plugin's refusals under the mode's id, for the window to show.
    void plugin_lacking(const std::string& text);
    double round_seconds() const;
    // Clears where the player stands (a world switch): a chunk reply still on its way is dropped.
    void forget_where() {
        where_ = Json::object();
        ++where_epoch_;
    }

    std::string vanilla_name_;
    Json s_;
    std::vector<std::string> vanilla_;
    std::shared_ptr<const VoteMatcher> blocks_;
    RoundClock round_;
    bool manual_pause_ = false;
    MenuState menu_;
    std::unique_ptr<Probe> probe_;
    bool menu_open_ = false;
    Json where_ = Json::object();
    std::uint64_t where_epoch_ = 0;  // moved on by forget_where: a pass in flight then keeps nothing
    Json deleting_;    // null, or the deletion being followed
    Json last_round_;  // null until the first round end
    std::deque<Json> rounds_;
    std::int64_t lucky_seq_ = 0;
    std::deque<Json> lucky_events_;
    std::optional<bool> plugin_ok_;
    std::deque<std::int64_t> announced_order_;
    std::unordered_set<std::int64_t> announced_;
    std::set<std::string> day_done_;
    std::optional<std::string> lucky_sent_;
    std::optional<Json> warden_sent_;  // the setting's own value (null for a missing setting)
    // The last refused Warden push: when it is tried again, the pause before that, and what it was
    // refused under.
    struct WardenRetry {
        double at = 0.0;
        double pause = 0.0;
        std::optional<bool> plugin_ok;
        std::optional<Json> setting;
    };
    std::optional<WardenRetry> warden_retry_;
    bool enabled_sent_ = false;
    Json bstats_;
    bool test_mode_ = false;
    std::shared_ptr<BlockList> published_ = std::make_shared<BlockList>();
    NarrateFn narrate_fn_;
    RepeatGate lucky_write_errors_;
};

}  // namespace ostrel::blocks
