// The Blocks page's later cards: the test card, Block Narrator, Gift Wardens and the Lucky Blocks.

#include "ostrel/qtui/blocks/blocks_page.hpp"

namespace ostrel::qtui::blocks {

void BlocksPage::_test_card(const Json&) {}

void BlocksPage::_test_vote() {}
void BlocksPage::_test_delete() {}
void BlocksPage::_test_pause() {}
void BlocksPage::_test_end() {}
void BlocksPage::_test_start() {}

}  // namespace ostrel::qtui::blocks
