#include "ostrel/qtui/kit/controls/aurakit.hpp"

namespace ostrel::qtui::aurakit {

// The popover list is not built yet: drop-downs keep Qt's own list until it is.
void install(QApplication&) {}

}  // namespace ostrel::qtui::aurakit
