#pragma once

// The window's questions and messages. ask() is the general form (a title, a text, answer
// buttons, an optional "Careful" mark and an optional checkbox); confirm, info and error are its
// fixed shapes. Each call makes its own Dialog and runs it modally: a nested event loop in which
// the window's timers and queued completions keep running. GUI thread only.
//
// Where a test asks for it (keep_shown_for_tests), every question is recorded in shown(); the
// program records none. While an answerer is set (tests), it answers every question and no dialog
// is made. On a headless platform ("offscreen", "minimal") without an answerer no modal loop ever
// runs: the question is printed to the error output and answered with its cancel key, so a program
// run without a display never blocks on a question. The same holds before the application exists
// (a start-up that fails without a display).

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/dialogs/dialog.hpp"

class QCheckBox;
class QWidget;

namespace ostrel::qtui::dialogs {

// The answer key and the checkbox's state (false without a checkbox).
struct Answer {
    QString key;
    bool checked = false;
    bool operator==(const Answer&) const = default;
};

// (title, text, the answer keys in the order of the choices) -> the answer.
using Answerer = std::function<Answer(const QString& title, const QString& text, const QStringList& keys)>;

// Every question of the run, in order: (title, text); empty unless recording was asked for.
const std::vector<std::pair<QString, QString>>& shown();
// Appends a pair, as an opener of a dialog of its own (not made through ask) does.
void record_shown(const QString& title, const QString& text);
void clear_shown_for_tests();
// Recording is off in the program; the window tests' shared main turns it on.
void keep_shown_for_tests(bool keep);

void set_auto_answer(Answerer answerer);
void clear_auto_answer();
bool has_auto_answer();

// False on a headless platform unless a test allowed the modal run there, and always before the
// application exists.
bool may_run_modal();
void allow_modal_offscreen(bool allow);

Answer ask(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices,
           const QString& tone = {}, const QString& checkbox = {}, bool checked = true,
           const QString& cancel = "cancel");

// Buttons `cancel` then `ok`; true when OK was chosen.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& ok = "OK",
             const QString& cancel = "Cancel", bool warn = false, bool default_ok = true);

void info(QWidget* parent, const QString& title, const QString& text);
// info with the "Careful" mark.
void error(QWidget* parent, const QString& title, const QString& text);

// The question dialog ask() runs, made but not run; the checkbox when there is one.
struct Question {
    Dialog* dialog;
    QCheckBox* checkbox;
};
Question make_question(QWidget* parent, const QString& title, const QString& text,
                       const std::vector<Choice>& choices, const QString& tone = {},
                       const QString& checkbox = {}, bool checked = true);

// path itself when it has at most n characters (code points), else "…" and its last n.
QString short_path(const QString& path, int n = 44);

}  // namespace ostrel::qtui::dialogs
