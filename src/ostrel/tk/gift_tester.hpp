#pragma once

// The Gift Settings window's test runner: the controller's check whether a test may run, the test
// sent through the running controller's gift queues, and the countdown's line on the game's action
// bar, over the gift test ops. The check and the send block the calling (Tk) thread at most 5 s
// each; the action bar is posted.
//
//   tk::GiftTestRunner tester(bridge);
//   if (auto why = tester.precheck(false); why && !why->empty()) ...   // shown, no test
//   auto error = tester("Rose", actions);                              // none: sent

#include <optional>
#include <string>
#include <vector>

#include "ostrel/gifts/settings.hpp"

namespace ostrel {
class Backend;
}

namespace ostrel::tk {

class GiftTestRunner {
public:
    explicit GiftTestRunner(Backend& backend, double wait_s = 5.0) : b_(&backend), wait_s_(wait_s) {}
    virtual ~GiftTestRunner() = default;

    // Why a test cannot run now, or none. Without the controller the start-up's reason
    // (engine_absent_text); any failure's text instead, no_check() when the check got no answer.
    virtual std::optional<std::string> precheck(bool boss);
    // Sends one unit of `actions` labelled `label`; the refusal or failure text, no_answer() when
    // the send got no answer, or none.
    virtual std::optional<std::string> operator()(const std::string& label,
                                                  const std::vector<gift_settings::ActionPair>& actions,
                                                  const std::string& sound = {});
    // A send without an answer within the wait: it may still be delivered.
    std::string no_answer() const;
    // A check without an answer: no test was sent.
    std::string no_check() const;
    // `text` on the game's action bar; never waits.
    virtual void actionbar(const std::string& text);

protected:
    GiftTestRunner() = default;  // test doubles

private:
    Backend* b_ = nullptr;
    double wait_s_ = 5.0;
};

}  // namespace ostrel::tk
