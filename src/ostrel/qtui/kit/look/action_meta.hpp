#pragma once

// What each gift action is, for the gift page's action pickers: its section, a one-line
// description and an emoji icon. Presentation only: the actions, their keys and their settings
// stay as they are. A key the table does not know (an action the streamer added) goes into
// "Other", with no description and the "✨" icon. GUI thread only (icon paints).
//
//   for (const auto& key : action_meta::ordered(keys))
//       combo->addItem(action_meta::icon(key), display_name(key), QString::fromStdString(key));

#include <QIcon>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::qtui::action_meta {

// The sections in the order the pickers show them.
inline constexpr std::array<std::string_view, 9> SECTIONS = {
    "Rewards",   "Bosses & mobs", "Movement", "Punishments", "World chunks",
    "Cinematic", "Balls",         "Sound",    "Other",
};

struct Meta {
    std::string_view key;
    std::string_view section;
    std::string_view description;
    std::string_view emoji;  // UTF-8, variation selectors included
};

// Key prefixes follow the game modes: pk_ Parkour and Dropper, vorn_ Horror, pr_ Playrooms.
inline constexpr std::array<Meta, 43> META = {{
    {"god_kit", "Rewards", "Full netherite gear and weapons, straight into your hands", "\U0001F6E1\uFE0F"},
    {"golden_apples", "Rewards", "Enchanted golden apples for the hard moments", "\U0001F34E"},
    {"totem", "Rewards", "A Totem of Undying in your off hand", "\U0001F5FF"},
    {"lucky_block", "Rewards", "A Lucky Block appears: anything can come out", "\U0001F381"},
    {"pk_save", "Rewards", "Saves your level: the next reset stops here", "\U0001F4BE"},
    {"vorn_save", "Rewards", "Saves your level: the next reset stops here", "\U0001F4BE"},
    {"pr_save", "Rewards", "Saves the room: the next reset keeps it", "\U0001F4BE"},
    {"pk_final", "Rewards", "Straight to the final level", "\U0001F3C1"},
    {"wither_1", "Bosses & mobs", "A Wither spawns next to you", "\U0001F480"},
    {"wither_2", "Bosses & mobs", "Two Withers spawn next to you", "\U0001F480"},
    {"warden_1", "Bosses & mobs", "A Warden rises out of the ground", "\U0001F441\uFE0F"},
    {"warden_2", "Bosses & mobs", "Two Wardens rise out of the ground", "\U0001F441\uFE0F"},
    {"dragon_1", "Bosses & mobs", "An Ender Dragon arrives", "\U0001F409"},
    {"dragon_2", "Bosses & mobs", "Two Ender Dragons arrive", "\U0001F409"},
    {"dragon_3", "Bosses & mobs", "Three Ender Dragons arrive", "\U0001F409"},
    {"ghast_1", "Bosses & mobs", "A Ghast floats in", "\U0001F47B"},
    {"wither_skeleton_1", "Bosses & mobs", "A Wither Skeleton spawns", "\u2620\uFE0F"},
    {"pk_up_1", "Movement", "One level up", "\u2B06\uFE0F"},
    {"pk_up_5", "Movement", "Five levels up", "\u23EB"},
    {"vorn_up_1", "Movement", "One level up", "\u2B06\uFE0F"},
    {"vorn_up_5", "Movement", "Five levels up", "\u23EB"},
    {"pk_down_1", "Punishments", "One level down", "\u2B07\uFE0F"},
    {"pk_down_5", "Punishments", "Five levels down", "\u23EC"},
    {"vorn_down_1", "Punishments", "One level down", "\u2B07\uFE0F"},
    {"vorn_down_5", "Punishments", "Five levels down", "\u23EC"},
    {"pk_reset", "Punishments", "Back to the start (or the saved level)", "\U0001F504"},
    {"vorn_reset", "Punishments", "Back to the start (or the saved level)", "\U0001F504"},
    {"pr_reset", "Punishments", "The room resets (or back to the saved one)", "\U0001F504"},
    {"pk_instant_reset", "Punishments", "Back to level 1 at once, no save", "\u26A1"},
    {"pr_instant_reset", "Punishments", "The room resets at once, no save", "\u26A1"},
    {"pk_punch", "Punishments", "A punch knocks you off your jump", "\U0001F44A"},
    {"vorn_punch", "Punishments", "The crow knocks you off your jump", "\U0001F426"},
    {"pk_punch_toggle", "Punishments", "Switches the punch gifts off and on", "\U0001F94A"},
    {"delete_inventory", "Punishments", "Everything in your inventory is gone", "\U0001F5D1\uFE0F"},
    {"tp_to_end", "Punishments", "Teleports you into the End", "\U0001F300"},
    {"air_chunk", "World chunks", "The ground around you vanishes", "\U0001F32B\uFE0F"},
    {"lava_chunk", "World chunks", "The ground around you turns to lava", "\U0001F30B"},
    {"cobweb_chunk", "World chunks", "The area around you fills with cobwebs", "\U0001F578\uFE0F"},
    {"nuke", "Cinematic", "A nuke falls from the sky; you watch it land", "\U0001F4A5"},
    {"black_hole", "Cinematic", "A black hole swallows everything around you", "\U0001F573\uFE0F"},
    {"pr_add_balls", "Balls", "Balls pour into the room (amount = quantity)", "\U0001F534"},
    {"pr_remove_balls", "Balls", "Balls disappear from the room (amount = quantity)", "\u26AA"},
    {"sound_only", "Sound", "Only plays the gift's sound; nothing happens in the game", "\U0001F50A"},
}};

// The glyph of keys the table does not know.
inline constexpr std::string_view FALLBACK_EMOJI = "\u2728";

// "Other" for a key META does not hold.
std::string_view section(std::string_view key);
// Empty for a key META does not hold.
std::string_view description(std::string_view key);
// The key's emoji as a 48 x 48 colour icon, made once per key (unknown keys included) and kept for
// the whole run; a theme change does not touch it.
QIcon icon(std::string_view key);
// The keys grouped by section in the order of SECTIONS ("Other" last), each section keeping the
// given order; duplicates stay.
std::vector<std::string> ordered(const std::vector<std::string>& keys);

}  // namespace ostrel::qtui::action_meta
