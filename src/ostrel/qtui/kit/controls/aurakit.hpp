#pragma once

class QApplication;

namespace ostrel::qtui::aurakit {

// Installs, once per process, the application-wide filter through which every QComboBox opens the
// kit's frosted-glass popover list instead of Qt's own drop-down list (a combo box with the
// dynamic property "plainPopup" keeps Qt's). A second call does nothing. The theme installation
// calls it last.
void install(QApplication& app);

}  // namespace ostrel::qtui::aurakit
