/*
 * Turns chat into votes and works out what holds the countdown. A message goes through the current
 * matcher to a block key, and the round clock decides whether that key counts. The matcher depends
 * on both the settings and the votable list, so a change to either builds a new one. The menu loop
 * leaves its result in menu_open_, which pause_reasons() reads along with the flags for pausing,
 * switching and connection.
 */
#include "ostrel/blocks/app.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app_log.hpp"
#include "ostrel/blocks/block_matcher.hpp"
#include "ostrel/blocks/narrator.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

// Lower-case letters fail this test, so text must be upper-cased before it is filtered.
bool title_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ':
        case '!':
        case '?':
        case '.':
        case ',':
        case '\'':
        case '+':
        case '&':
        case ':':
        case '-':
            return true;
        default:
            return false;
    }
}

}  // namespace

const std::array<const char*, 4> DAYTIME{"gamerule advance_time false", "time set noon",
                                         "gamerule advance_weather false", "weather clear"};

// Upper-casing runs before the filter, or "Stone" would shrink to "S". Blanks survive, so "oak
// log!" gives "OAK LOG!", and a text with no permitted character gives an empty string.
std::string upper_name(std::string_view name) {
    std::string out;
    for (char c : py_upper(name))
        if (title_char(c)) out += c;  // bytes of a non-ASCII character are never title characters
    return out;
}

BlockApp::BlockApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir, bool live,
                   bool world_pool, Clock& clock)
    : BlockApp("block_types.json", std::move(loop), cfg, mc, std::move(state_dir), live, world_pool, clock) {}

// Members are initialised in the order the header declares them, and that order matters:
// load_vanilla() needs vanilla_name_, the matcher needs s_ and vanilla_, and round_seconds() needs
// s_. A virtual call made here stays in this class, so a derived controller passes its file name
// in rather than relying on its own vanilla_file().
BlockApp::BlockApp(std::string vanilla_name, Executor loop, Json& cfg, Minecraft& mc,
                   std::filesystem::path state_dir, bool live, bool world_pool, Clock& clock)
    : App(std::move(loop), cfg, mc, std::move(state_dir), live, world_pool, clock),
      vanilla_name_(std::move(vanilla_name)),
      s_(blocks::settings(cfg)),
      vanilla_(load_vanilla()),
      blocks_(std::make_shared<BlockMatcher>(s_, vanilla_)),
      round_(round_seconds()),
      menu_(py_truthy(json_member(s_, "pause_on_focus_loss"))),
      probe_(std::make_unique<Probe>(clock)),
      bstats_({{"rounds", 0}, {"empty", 0}, {"removed", 0}, {"votes", 0}}) {
    // Other threads can read the list loaded from disk from now on, before any newer one arrives.
    published_->set(vanilla_);
    narrate_fn_ = [](const std::string& name, double volume, const std::filesystem::path& folder) {
        narrator::say(name, volume, folder);
    };
}

BlockApp::~BlockApp() = default;

std::string_view BlockApp::mode() const { return MODE; }
std::string_view BlockApp::label() const { return NAME; }

// The old probe is destroyed here, so a reference taken earlier from probe() must not be used
// again. The menu state is kept.
void BlockApp::set_desktop(std::shared_ptr<platform::Desktop> desktop) {
    probe_ = std::make_unique<Probe>(clock_, std::move(desktop));
}

// The result lies between 5 and 3600: a stored 0 gives 5, 7200 gives 3600, and the text "90" or a
// true gives 60.
double BlockApp::round_seconds() const {
    // A hand-edited round_s of 0 would end a round at every tick and a text would stop the
    // controller: anything but a finite number is the default, and the length is held to the
    // bounds every later change gets.
    const Json& v = json_member(s_, "round_s");
    double seconds = 60.0;
    // NaN has to be stopped here, because clamp's comparisons are all false for it and would let
    // it through.
    if (v.is_number() && std::isfinite(v.get<double>())) seconds = v.get<double>();
    return std::clamp(seconds, 5.0, 3600.0);
}

std::filesystem::path BlockApp::vanilla_file() const { return gifts_.state_dir / vanilla_name_; }

// Entries that are not text are skipped, so ["stone", 5] loads as one id. Any failure leaves the
// list empty instead of stopping the constructor.
std::vector<std::string> BlockApp::load_vanilla() const {
    std::vector<std::string> ids;
    try {
        const Json list = parse_json(read_text(vanilla_file()));
        if (!list.is_array()) return ids;
        for (const Json& e : list)
            if (e.is_string()) ids.push_back(e.get<std::string>());
    } catch (const std::exception&) {
        // Missing, unreadable or not JSON: the plugin-ready work fetches the list again.
    }
    return ids;
}

// The matcher is replaced, not altered, so a holder of block_matcher_ptr() keeps a valid older
// one.
void BlockApp::rebuild_matcher() { blocks_ = std::make_shared<BlockMatcher>(s_, vanilla_); }

// The new list must be stored first, since both the publication and the matcher are made from
// vanilla_.
void BlockApp::set_vanilla(std::vector<std::string> ids) {
    vanilla_ = std::move(ids);
    published_->set(vanilla_);
    rebuild_matcher();
}

// s_ is renewed first because every later step reads it. Only the focus-loss flag of menu_
// changes, so the menu tracking carries on.
void BlockApp::apply_settings() {
    s_ = blocks::settings(cfg_);
    rebuild_matcher();
    round_.set_duration(round_seconds());
    menu_.focus_loss = py_truthy(json_member(s_, "pause_on_focus_loss"));
    lucky_sent_.reset();
}

void BlockApp::on_comment(const std::string&, const std::string&, const std::string& text,
                          std::optional<double>) {
    // Every message counts as a comment, even one that names no block or arrives during a world
    // switch. Only a vote the round clock accepts raises the two vote counters.
    ++stats_.comments;
    if (switching_) return;
    const auto key = blocks_->match(text);
    if (!key) return;
    if (round_.add_vote(*key)) {
        ++stats_.votes;
        bstats_["votes"] = bstats_["votes"].get<std::int64_t>() + 1;
    }
}

// An empty result means nothing holds the countdown. Reasons add up, except that server offline,
// no player and dead exclude one another, so at most seven of the nine appear together.
std::vector<std::string> BlockApp::pause_reasons() const {
    std::vector<std::string> out;
    if (manual_pause_) out.emplace_back("paused");
    if (menu_open_) out.emplace_back("Minecraft menu open");
    if (paused_) out.emplace_back("interactions paused");
    // A test round runs on simulated votes, so it does not wait for TikTok.
    if (!tiktok_connected_ && !test_mode_) out.emplace_back("TikTok not connected");
    if (!mc_.online()) {
        out.emplace_back("Minecraft server offline");
    } else if (!target_player()) {
        out.emplace_back("no player online");
    } else if (py_truthy(json_member(where_, "dead")) && py_truthy(json_member(s_, "pause_on_death"))) {
        out.emplace_back("you're dead");
    }
    if (switching_) out.emplace_back("switching worlds");
    if (nuke_running()) out.emplace_back("nuke running");
    return out;
}

// The base start is awaited first; if it throws, neither loop is spawned.
Awaitable<void> BlockApp::start() {
    co_await App::start();
    tasks_.push_back(task_group_.spawn(where_loop(), "where_loop"));
    tasks_.push_back(task_group_.spawn(menu_loop(), "menu_loop"));
}

// -------------------------------------------------------------------------------------------------
// The pause-menu loop

void BlockApp::menu_pass(bool& was) {
    // With detection off or the probe unusable, an earlier "open" must be cleared, or it would
    // hold the countdown with nothing left to release it.
    if (!py_truthy(json_member(s_, "auto_pause_menu")) || !probe_->ok) {
        menu_open_ = false;
        return;
    }
    MenuReading r;
    try {
        r = probe_->read();
    } catch (const std::exception&) {
        // menu_open_ keeps its last value, so one failed reading neither pauses nor resumes the
        // round.
        return;  // this pass is skipped; the next one reads again
    }
    menu_open_ = menu_.update(clock_.monotonic(), r.exists, r.foreground, r.captured, r.esc);
    // Only a change is logged; at one pass every 0.05 s, logging each state would write about
    // twenty lines a second.
    if (menu_open_ != was) {
        if (menu_open_)
            logger.info("%s countdown %s: %s", label(), "paused",
                        "Minecraft menu open (" + menu_.reason + ")");
        else
            logger.info("%s countdown %s: %s", label(), "continues", "back in the game");
        was = menu_open_;
    }
}

Awaitable<void> BlockApp::menu_loop() {
    bool was = false;
    while (!stop_.is_set()) {
        co_await clock_.sleep(MENU_EVERY);
        menu_pass(was);
    }
}

}  // namespace ostrel::blocks
