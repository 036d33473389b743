#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "kit_test.hpp"

namespace ostrel::qtui::controls {
namespace {

class ShortcutEditTest : public testing::KitTest {};

QString portable(const ShortcutEdit& e) { return e.keySequence().toString(QKeySequence::PortableText); }

// Qt's editor would go on recording a second chord for a second after the first; this one keeps the
// first combination, finishes at once, and the editor's recording timer brings nothing later.
TEST_F(ShortcutEditTest, KeepsTheFirstCombinationAndFinishesOnce) {
    ShortcutEdit edit(QKeySequence("Ctrl+Shift+P"));
    QSignalSpy finished(&edit, &QKeySequenceEdit::editingFinished);
    const Qt::KeyboardModifiers mods = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::keyPress(&edit, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(&edit, Qt::Key_Shift, mods);
    QTest::keyPress(&edit, Qt::Key_K, mods);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(portable(edit), "Ctrl+Shift+K");
    QTest::keyPress(&edit, Qt::Key_J, mods);  // K still held
    QTest::keyRelease(&edit, Qt::Key_J, mods);
    QTest::keyRelease(&edit, Qt::Key_K, mods);
    QTest::keyRelease(&edit, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyRelease(&edit, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(portable(edit), "Ctrl+Shift+K");
    EXPECT_EQ(edit.keySequence().count(), 1);
    // Qt's recording interval is one second; nothing may follow it.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500) QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(portable(edit), "Ctrl+Shift+K");

    // A new combination after the release replaces it, again with one end of editing.
    QTest::keyClick(&edit, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(portable(edit), "Ctrl+Alt+B");
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(ShortcutEditTest, CombinationOfAKeyPress) {
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QString want;  // empty: no combination
    };
    for (const Row& r : std::initializer_list<Row>{
             {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, "P", "Ctrl+Shift+P"},
             {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, "!", "Ctrl+!"},  // Shift typed the "!"
             {Qt::Key_F5, Qt::AltModifier, "", "Alt+F5"},
             {Qt::Key_Backtab, Qt::ShiftModifier, "", "Shift+Tab"},
             {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
             {Qt::Key_unknown, Qt::NoModifier, "", ""},
         }) {
        QKeyEvent e(QEvent::KeyPress, r.key, r.mods, r.text);
        const QKeyCombination c = ShortcutEdit::combination_of(e);
        const QString got =
            c.key() == Qt::Key_unknown ? QString() : QKeySequence(c).toString(QKeySequence::PortableText);
        EXPECT_EQ(got.toStdString(), r.want.toStdString()) << r.key;
    }
}

TEST_F(ShortcutEditTest, ModifiersAloneFinishNothing) {
    ShortcutEdit edit;
    QSignalSpy finished(&edit, &QKeySequenceEdit::editingFinished);
    QTest::keyPress(&edit, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(&edit, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(edit.keySequence().isEmpty());
}

}  // namespace
}  // namespace ostrel::qtui::controls
