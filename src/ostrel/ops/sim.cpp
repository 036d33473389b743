/*
 * Builds jobs that feed events into the simulated LIVE. Each lambda asks the backend for the
 * FakeLive when it runs and quietly finishes if there is none, so callers need no check of their
 * own. The flood sends its comments through the same call as a single comment.
 */
#include "ostrel/ops/sim.hpp"

#include <random>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/sim/fake_live.hpp"

namespace ostrel::ops::sim {

jobs::Job<void> drop() {
    return jobs::plain_job<void>("sim.drop", [](Backend& b) {
        if (FakeLive* fake = b.fake()) fake->drop();
    });
}

jobs::Job<void> end_live() {
    return jobs::plain_job<void>("sim.end_live", [](Backend& b) {
        if (FakeLive* fake = b.fake()) fake->end_live();
    });
}

jobs::Job<void> comment(std::int64_t user_id, std::string nickname, std::string text) {
    return jobs::plain_job<void>(
        "sim.comment", [user_id, nickname = std::move(nickname), text = std::move(text)](Backend& b) {
            if (FakeLive* fake = b.fake()) fake->comment(user_id, nickname, text);
        });
}

jobs::Job<void> gift(std::int64_t user_id, std::string nickname, std::string gift_name,
                     std::int64_t gift_id) {
    return jobs::plain_job<void>("sim.gift", [user_id, nickname = std::move(nickname),
                                              gift_name = std::move(gift_name), gift_id](Backend& b) {
        if (FakeLive* fake = b.fake()) fake->gift(user_id, nickname, gift_name, gift_id);
    });
}

jobs::Job<void> flood() {
    return jobs::plain_job<void>("sim.flood", [](Backend& b) {
        FakeLive* fake = b.fake();
        if (!fake) return;
        // One engine per loop thread: floods of one run draw from one sequence.
        thread_local std::mt19937 rng{std::random_device{}()};
        // Both ends are included: draws of 0 and 2000 give user ids 5000 and 7000. Draws are
        // independent, so one flood may repeat an id.
        std::uniform_int_distribution<std::int64_t> id(0, FLOOD_SPREAD);
        // The upper bound is inclusive too, hence the -1: eight words give indexes 0 to 7.
        std::uniform_int_distribution<std::size_t> word(0, FLOOD_WORDS.size() - 1);
        for (int i = 0; i < FLOOD_COUNT; ++i) {
            const std::int64_t user_id = FLOOD_FIRST_ID + id(rng);
            fake->comment(user_id, FLOOD_NICKNAME, FLOOD_WORDS[word(rng)]);
        }
    });
}

}  // namespace ostrel::ops::sim
