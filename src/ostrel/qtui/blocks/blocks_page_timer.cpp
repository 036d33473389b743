// The Blocks page's "Countdown window" card, built with the countdown window's settings.

#include "ostrel/qtui/blocks/blocks_page.hpp"

namespace ostrel::qtui::blocks {

void BlocksPage::_timer_card(const Json&) {}

}  // namespace ostrel::qtui::blocks
