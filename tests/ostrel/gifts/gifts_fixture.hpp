/*
 * Lets gift tests drive a GiftProcessor by hand: time moves only when a test advances the clock,
 * and sounds are recorded, not played. The processor works on the fixture's own cfg, clock and
 * sound board, so a test can change them after make() and see the effect on the next event. make()
 * needs the state path that SetUp fills in. FakeSounds is the one part shared between threads,
 * since plays arrive from the processor's sound thread while the test thread waits for them.
 */
#pragma once

// A processor over a temporary state folder with a driven clock and a sound board stand-in that
// records which thread played what.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/gifts/gifts.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// Job counts in the tests follow from this table: a unit of Lion is one kit job plus two boss2
// jobs, Galaxy is three boss jobs, and Bell makes none because both of its actions are sounds.
inline Json gifts_config() {
    return Json::parse(R"({
      "tiktok": {}, "minecraft": {}, "voting": {}, "mobs": {"chat_allowed": []}, "bosses": {},
      "performance": {},
      "actions": {
        "kit": {"type": "give", "items": [{"item": "diamond", "count": 2},
                                           {"item": "bow", "enchantments": {"power": 5}, "slot": 3}]},
        "apple": {"type": "give", "items": [{"item": "golden_apple", "count": 1}]},
        "boss3": {"type": "boss", "mob": "wither", "count": 3},
        "boss2": {"type": "boss", "mob": "warden", "count": 2},
        "tp_to_end": {"type": "tp_end", "_rev": 6},
        "nuke": {"type": "nuke", "radius": 32, "height": 45, "_rev": 6},
        "chunk": {"type": "chunk", "fill": "lava", "fatal": true},
        "wipe": {"type": "clear"},
        "ding": {"type": "sound"},
        "ding2": {"type": "sound"}
      },
      "gifts": {
        "Rose": "apple",
        "GG": "apple",
        "Lion": ["kit", "boss2"],
        "Galaxy": "boss3",
        "Bell": ["ding", "ding2"],
        "Drum": ["ding", "apple"],
        "777": "apple",
        "Muted": "apple",
        "_disabled": ["muted"]
      }
    })");
}

// The sound board as the gift handling sees it: a fixed set of gift keys with sounds.
class FakeSounds : public GiftSounds {
public:
    // Not guarded by mu_, so change these two fields only while no gift is being handled.
    bool installed = true;
    std::set<std::string> with_sound;

    // Keeps "no board" (board false) apart from "board without a sound for this key" (found
    // false): the processor is silent about the first and warns about the second.
    Lookup lookup(const std::string& key) override {
        Lookup out;
        out.board = installed;
        if (installed && !key.empty() && with_sound.contains(key)) {
            out.found = true;
            out.label = key + ".wav";
        }
        return out;
    }
    void play_for(const std::string& key) noexcept override {
        std::lock_guard lock(mu_);
        plays_.push_back(key);
        threads_.insert(std::this_thread::get_id());
        names_.insert(log::thread_name());
        cv_.notify_all();
    }
    // Waits (bounded, real time) until `n` plays happened; returns how many there were.
    std::size_t wait_plays(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
        // The wait releases the lock, so play_for can record meanwhile. After a timeout the
        // smaller count comes back and the test fails on a number instead of hanging.
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, limit, [&] { return plays_.size() >= n; });
        return plays_.size();
    }
    std::size_t plays() {
        std::lock_guard lock(mu_);
        return plays_.size();
    }
    std::set<std::thread::id> threads() {
        std::lock_guard lock(mu_);
        return threads_;
    }
    std::set<std::string> thread_names() {
        std::lock_guard lock(mu_);
        return names_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> plays_;
    std::set<std::thread::id> threads_;
    std::set<std::string> names_;
};

inline GiftInput gift(std::string msg_id, std::string user, std::string name, std::int64_t id,
                      std::int64_t count, bool end = false, bool streakable = true, std::int64_t group = 0) {
    // user is needed twice, so it is copied; msg_id and name are used once and can be moved.
    return GiftInput{std::move(msg_id), user, "nick_" + user, id, std::move(name), count, end,
                     streakable,        group};
}

class GiftsTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        state = root() / "state";
    }
    GiftProcessor& make() {
        // The old processor goes first, so two never share the state folder. Its files stay, which
        // lets a test start a second run over them.
        proc.reset();
        proc = std::make_unique<GiftProcessor>(cfg, state, clock, sounds);
        return *proc;
    }

    Json cfg = gifts_config();
    ManualClock clock{1000.0, 1'700'000'000.0};
    std::shared_ptr<FakeSounds> sounds = std::make_shared<FakeSounds>();
    std::filesystem::path state;
    // Declared last and so destroyed first, while the configuration, clock and sounds it was built
    // with still exist.
    std::unique_ptr<GiftProcessor> proc;
};

}  // namespace ostrel::testing
