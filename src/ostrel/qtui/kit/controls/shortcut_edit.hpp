#pragma once

// A key-sequence field that keeps exactly one key combination ("Ctrl+Shift+P"), as a system-wide
// shortcut needs. Qt 6.4's QKeySequenceEdit records up to four chords and ends only after a
// second's pause; this one ends the recording on the press that completes a combination (a key that
// is not a modifier), sets that combination as its sequence and emits editingFinished once. Keys
// pressed while that key is still held are swallowed. GUI thread only.
//
//   auto* edit = new ShortcutEdit(QKeySequence("Ctrl+Shift+P"));
//   connect(edit, &QKeySequenceEdit::editingFinished, page, [edit] { use(edit->keySequence()); });

#include <QKeySequence>
#include <QKeySequenceEdit>

namespace ostrel::qtui::controls {

class ShortcutEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit ShortcutEdit(const QKeySequence& seq = {}, QWidget* parent = nullptr);

    // The combination a key press makes, Shift left out when it only typed a symbol (as Qt's
    // editor counts it); none for a modifier alone or an unknown key.
    static QKeyCombination combination_of(const QKeyEvent& e);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // A release that goes elsewhere must not leave the field deaf.
    void focusOutEvent(QFocusEvent* e) override;

private:
    int held_ = 0;  // the key that completed the combination, until it is released
};

}  // namespace ostrel::qtui::controls
