// The controls of the Tk control window.

#include "ostrel/tk/control_window.hpp"

namespace ostrel::tk {

void MainWindow::on_save() {}
void MainWindow::on_connect() {}
void MainWindow::on_disconnect() {}
void MainWindow::on_start_server() {}
void MainWindow::on_next_world() {}
void MainWindow::on_pause() {}
void MainWindow::on_clear() {}
void MainWindow::on_new_world() {}
void MainWindow::on_gift_settings() {}

}  // namespace ostrel::tk
