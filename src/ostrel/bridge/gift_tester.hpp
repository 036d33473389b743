#pragma once

// What the gift page's Test button needs of the bridge: the running controller (or the refusal
// while the program is still starting), and one line of gold text on every player's action bar
// during the countdown. No Asio: the window includes this header.
//
//   GiftTester tester(backend);
//   tester.app();                      // throws std::runtime_error "The app is still starting"
//   tester.actionbar("TEST in 3...");  // returns at once; sent on the controller loop

#include <string>
#include <string_view>

namespace ostrel {

class App;
class Backend;

class GiftTester {
public:
    static constexpr std::string_view PREFIX = "title @a actionbar ";
    static constexpr std::size_t MAX_CHARS = 120;
    static constexpr std::string_view STARTING = "The app is still starting";

    explicit GiftTester(Backend& backend) : b_(backend) {}

    // The running controller. Throws std::runtime_error STARTING before the bridge is ready and
    // while it has no controller.
    App& app() const;
    // Shows `text` (its first 120 characters) on every player's action bar while the game is
    // connected; otherwise does nothing. Never waits and never throws for a lost connection.
    void actionbar(const std::string& text) const;

    // The command actionbar sends for `text`.
    static std::string command(std::string_view text);

private:
    Backend& b_;
};

}  // namespace ostrel
