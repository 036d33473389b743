#pragma once

// The gift page's Test button: the controller's check whether a test may run now, the test itself
// through the normal gift queues (never saved), and the countdown's line on the game's action bar.
//
//   jobs.run_bg("gift-test-1", ops::gift_test::check(false), on_checked, 10.0);
//   services.post(ops::gift_test::actionbar("TEST Rose: God Kit in 5"));

#include <optional>
#include <string>
#include <vector>

#include "ostrel/bridge/job.hpp"
#include "ostrel/gifts/settings.hpp"

namespace ostrel::ops::gift_test {

// "gifts.test_check": why a test cannot run now (App::test_block_reason), or none. Fails with "The
// app is still starting" while there is no controller.
jobs::Job<std::optional<std::string>> check(bool boss);
// "gifts.test_send": queues one gift unit of `actions` as a test labelled `title`, playing the
// sound of gift key `sound`; the controller's refusal text, or none when it was queued.
jobs::Job<std::optional<std::string>> send(std::string title, std::vector<gift_settings::ActionPair> actions,
                                           std::string sound);
// "gifts.test_actionbar": `text` on every player's action bar while the game is connected
// (GiftTester::actionbar); never fails for a lost connection.
jobs::Job<void> actionbar(std::string text);

}  // namespace ostrel::ops::gift_test
