#pragma once

// A short status text on a rounded, tinted background; the style sheet tints it by its "pill"
// property ("muted", "ok", "warn", "accent", "gold"). A pill hides itself while its text is empty
// and comes back by itself when a text arrives; a pill its owner hid stays hidden. A visible pill set
// to "Saved" in the tone "ok" raises the window's "Saved" toast, at every such call. GUI thread only.

#include <QLabel>
#include <QString>

namespace ostrel::qtui::widgets {

class Pill : public QLabel {
    Q_OBJECT  // for findChild and qobject_cast
        public : explicit Pill(const QString& text = {}, const QString& tone = "muted", bool big = false,
                               QWidget* parent = nullptr);

    // Writes only what changed, so a refresh every 300 ms with the same state costs nothing.
    void set(const QString& text, const QString& tone);

private:
    bool empty_hidden_;
};

}  // namespace ostrel::qtui::widgets
