#pragma once

// The header's search field: typing narrows the sidebar's game rows and the Home page's cards
// (the main window listens to textChanged). Ctrl+K anywhere in the host's window puts the cursor
// into it with its text selected; Esc empties it and gives the focus up. Paints a magnifier and,
// while empty and unfocused, a "Ctrl K" hint.

#include <QLineEdit>

namespace ostrel::qtui::launcher {

class SearchBox : public QLineEdit {
public:
    explicit SearchBox(QWidget* host);

    // Whether the key hint is painted now.
    bool hint_shown() const { return !hasFocus() && text().isEmpty(); }
    // The colours of the current theme.
    void restyle();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // The style sheet derives the placeholder from the text colour at half strength (3.5:1 on the
    // light card) on every polish: the placeholder's own colour is put back after each.
    void changeEvent(QEvent* e) override;

private:
    void keep_placeholder();
};

}  // namespace ostrel::qtui::launcher
