#pragma once

// Shared between the window test main and the fixture.

#include <mutex>
#include <string>
#include <vector>

namespace ostrel::testing::detail {

struct QtMessages {
    std::mutex mutex;
    std::vector<std::string> all;  // "<type>: <text>" of every Qt message since the last clear
};
QtMessages& qt_messages();

void make_application();
void destroy_application();
bool& display_missing_flag();

}  // namespace ostrel::testing::detail
