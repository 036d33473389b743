#pragma once

// The Lucky Blocks card's texts and ids (the card itself is BlocksPage's, lucky_card.cpp).
//
//   chance_text(0.4);          // "0.40 %"
//   outcome_id_base("Épée d'or");   // "p_e_d_or"

#include <string>
#include <string_view>

namespace ostrel::qtui::blocks {

// A chance in percent as the Chance column shows it: "off" for exactly 0, two decimals below 1 %,
// one decimal from 1 % on.
std::string chance_text(double percent);
// The id an added outcome takes from its name: lower-cased, every run of characters other than
// a-z and 0-9 made one "_", no "_" at either end; "outcome" when nothing is left.
std::string outcome_id_base(std::string_view name);
// A number in the general format (%g): 70.0 -> "70", 3.5 -> "3.5".
std::string general(double v);

}  // namespace ostrel::qtui::blocks
