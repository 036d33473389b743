// The Blocks page's later cards: the test card, Block Narrator, Gift Wardens and the Lucky Blocks.

#include "ostrel/qtui/blocks/blocks_page.hpp"

namespace ostrel::qtui::blocks {

void BlocksPage::_test_card(const Json&) {}
void BlocksPage::_lucky_card() {}

void BlocksPage::_test_vote() {}
void BlocksPage::_test_delete() {}
void BlocksPage::_test_pause() {}
void BlocksPage::_test_end() {}
void BlocksPage::_test_start() {}
void BlocksPage::_lucky_rows() {}
void BlocksPage::_lucky_pct() {}
void BlocksPage::_lucky_changed() {}
void BlocksPage::_lucky_add() {}
void BlocksPage::_lucky_remove(int) {}
void BlocksPage::_lucky_test(int) {}
void BlocksPage::_lucky_restore() {}
bool BlocksPage::_lucky_save() { return false; }

}  // namespace ostrel::qtui::blocks
