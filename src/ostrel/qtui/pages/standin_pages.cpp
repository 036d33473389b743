#include "ostrel/qtui/pages/standin_pages.hpp"

#include <QLabel>

#include "ostrel/qtui/shell/shortcut_key.hpp"

namespace ostrel::qtui::pages {

StandInPage::StandInPage(WindowServices& w, const QString& title, bool close) : widgets::Page(title), w_(w) {
    if (close) finish();
}

HotkeyPage::HotkeyPage(WindowServices& w, const QString& title, std::string active_tail)
    : StandInPage(w, title, false), active_tail_(std::move(active_tail)) {
    hotkey_note = new QLabel;
    hotkey_note->setTextFormat(Qt::PlainText);
    hotkey_note->setWordWrap(true);
    hotkey_note->setProperty("role", "muted");
    add(hotkey_note);
    finish();
}

void HotkeyPage::show_hotkey(const shell::ShortcutKey& key) {
    const std::string text = !key.error().empty() ? key.error() : "Active: press " + key.seq() + active_tail_;
    hotkey_note->setText(QString::fromStdString(text));
}

}  // namespace ostrel::qtui::pages
