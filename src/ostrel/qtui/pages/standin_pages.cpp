/*
 * Builds titled placeholder pages and the line that shows a shortcut's state; the base constructor
 * either ends the page's column itself or leaves that to the subclass.
 */
#include "ostrel/qtui/pages/standin_pages.hpp"

#include <QLabel>

#include "ostrel/qtui/shell/hotkey.hpp"

namespace ostrel::qtui::pages {

StandInPage::StandInPage(WindowServices& w, const QString& title, bool close) : widgets::Page(title), w_(w) {
    if (close) finish();
}

// Passes false for close so the note is added before finish ends the column.
HotkeyPage::HotkeyPage(WindowServices& w, const QString& title, std::string active_tail)
    : StandInPage(w, title, false), active_tail_(std::move(active_tail)) {
    hotkey_note = new QLabel;
    hotkey_note->setTextFormat(Qt::PlainText);
    hotkey_note->setWordWrap(true);
    hotkey_note->setProperty("role", "muted");
    add(hotkey_note);
    finish();
}

// An error replaces the whole sentence, so the key is called active only without one.
void HotkeyPage::show_hotkey(const GlobalHotkey& key) {
    hotkey_note->setText(!key.error().isEmpty()
                             ? key.error()
                             : "Active: press " + key.seq() + QString::fromStdString(active_tail_));
}

}  // namespace ostrel::qtui::pages
