#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"

#include <QKeyEvent>
#include <QLineEdit>

namespace ostrel::qtui::controls {

namespace {

bool modifier_or_unknown(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
}

}  // namespace

ShortcutEdit::ShortcutEdit(const QKeySequence& seq, QWidget* parent) : QKeySequenceEdit(seq, parent) {}

QKeyCombination ShortcutEdit::combination_of(const QKeyEvent& e) {
    int key = e.key();
    if (modifier_or_unknown(key)) return QKeyCombination(Qt::Key_unknown);
    const Qt::KeyboardModifiers state = e.modifiers();
    if (key == Qt::Key_Backtab && (state & Qt::ShiftModifier)) key = Qt::Key_Tab;
    Qt::KeyboardModifiers mods;
    const QString text = e.text();
    // Shift counts only when it did not just type a symbol reachable through Shift anyway.
    if ((state & Qt::ShiftModifier) &&
        (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isLetterOrNumber() || text.at(0).isSpace()))
        mods |= Qt::ShiftModifier;
    if (state & Qt::ControlModifier) mods |= Qt::ControlModifier;
    if (state & Qt::MetaModifier) mods |= Qt::MetaModifier;
    if (state & Qt::AltModifier) mods |= Qt::AltModifier;
    return QKeyCombination(mods, Qt::Key(key));
}

void ShortcutEdit::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (modifier_or_unknown(key)) {
        // The editor shows the modifiers held so far.
        if (held_ == 0) QKeySequenceEdit::keyPressEvent(e);
        e->accept();
        return;
    }
    if (held_ != 0) {  // the combination is complete: no second chord
        e->accept();
        return;
    }
    // Backspace over the whole selected text empties the field, as Qt's editor does.
    if (key == Qt::Key_Backspace) {
        const auto* line = findChild<QLineEdit*>();
        if (line && !line->text().isEmpty() && line->selectedText() == line->text()) {
            clear();
            e->accept();
            return;
        }
    }
    held_ = key;
    // Setting the sequence ends the recording (the release timer goes, the next press starts anew).
    setKeySequence(QKeySequence(combination_of(*e)));
    e->accept();
    Q_EMIT editingFinished();
}

void ShortcutEdit::keyReleaseEvent(QKeyEvent* e) {
    if (held_ != 0) {
        if (e->key() == held_ && !e->isAutoRepeat()) held_ = 0;
        e->accept();
        return;
    }
    QKeySequenceEdit::keyReleaseEvent(e);
}

void ShortcutEdit::focusOutEvent(QFocusEvent* e) {
    held_ = 0;
    QKeySequenceEdit::focusOutEvent(e);
}

}  // namespace ostrel::qtui::controls

#include "moc_shortcut_edit.cpp"
