/*
 * Builds the New World question by joining fixed English sentences with the level name and the
 * count of waiting gifts, holding no state.
 */
#include "ostrel/world/reset_status.hpp"

namespace ostrel::world {

// The level name goes between the quotes exactly as passed, with no escaping.
std::string new_world_paragraphs(const std::string& level) {
    return "This REPLACES your current streaming world ('" + level +
           "', overworld, Nether and End) with a brand-new world with a new random seed.\n\n"
           "Everything in it starts fresh: your inventory, armor, ender chest, position, health, "
           "hunger, XP and advancements. Your app settings (gifts, God Kit, voting, bosses, gift "
           "library) are kept. The server is stopped, the new world is generated, locked to noon "
           "with clear weather, and started again on the same localhost address.";
}

// The "(s)" lets one wording serve 1 and 5 alike.
std::string new_world_pending(int pending) {
    return std::to_string(pending) +
           " paid gift action(s) are still waiting to be delivered. They are KEPT and delivered in the new "
           "world as soon as you join it.";
}

std::string new_world_question(const std::string& level, int pending) {
    std::string text = new_world_paragraphs(level);
    // With 3, a paragraph starting "3 paid gift" follows; with 0, the text ends at "localhost
    // address."
    if (pending != 0) text += "\n\n" + new_world_pending(pending);
    return text;
}

}  // namespace ostrel::world
