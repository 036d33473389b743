#include "ostrel/qtui/kit/dialogs/ask.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <cstdio>

#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::qtui::dialogs {

namespace {

// GUI thread only, like every function here.
std::vector<std::pair<QString, QString>>& shown_list() {
    static std::vector<std::pair<QString, QString>> list;
    return list;
}

// Off in the program: a list of every question of a long session would only grow.
bool& keep_shown_flag() {
    static bool keep = false;
    return keep;
}

Answerer& answerer() {
    static Answerer a;
    return a;
}

bool& modal_offscreen_allowed() {
    static bool allowed = false;
    return allowed;
}

void print_question(const QString& title, const QString& text) {
    QByteArray line = (title + "\n" + text + "\n").toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

const std::vector<std::pair<QString, QString>>& shown() { return shown_list(); }
void record_shown(const QString& title, const QString& text) {
    if (keep_shown_flag()) shown_list().emplace_back(title, text);
}
void clear_shown_for_tests() { shown_list().clear(); }
void keep_shown_for_tests(bool keep) { keep_shown_flag() = keep; }

void set_auto_answer(Answerer a) { answerer() = std::move(a); }
void clear_auto_answer() { answerer() = nullptr; }
bool has_auto_answer() { return bool(answerer()); }

bool may_run_modal() {
    // Without a widget application (a start-up failure before it was made) no dialog can be made.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == "offscreen" || platform == "minimal";
    return !headless || modal_offscreen_allowed();
}

void allow_modal_offscreen(bool allow) { modal_offscreen_allowed() = allow; }

Question make_question(QWidget* parent, const QString& title, const QString& text,
                       const std::vector<Choice>& choices, const QString& tone, const QString& checkbox,
                       bool checked) {
    auto* d = new Dialog(parent, title);
    auto* head = widgets::hbox(nullptr, {}, 10);
    // Titles and texts carry outside text (server replies, file and gift names): never markup.
    auto* heading = widgets::label(title, "cardTitle");
    heading->setTextFormat(Qt::PlainText);
    head->addWidget(heading, 1);
    if (tone == "warn") head->addWidget(new widgets::Pill("Careful", "warn"));
    d->lay->addLayout(head);
    auto* body = widgets::label(text, "muted14", true);
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d->lay->addWidget(body);
    QCheckBox* box = nullptr;
    if (!checkbox.isEmpty()) {
        box = new QCheckBox(checkbox);
        box->setChecked(checked);
        d->lay->addWidget(box);
    }
    d->buttons(choices);
    return {d, box};
}

Answer ask(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices,
           const QString& tone, const QString& checkbox, bool checked, const QString& cancel) {
    record_shown(title, text);
    if (answerer()) {
        QStringList keys;
        for (const auto& c : choices) keys << c.key;
        // A copy: the answerer may clear or replace itself.
        Answerer a = answerer();
        return a(title, text, keys);
    }
    if (!may_run_modal()) {
        print_question(title, text);
        return {cancel, false};
    }
    auto [d, box] = make_question(parent, title, text, choices, tone, checkbox, checked);
    QPointer<Dialog> alive(d);
    QPointer<QCheckBox> alive_box(box);
    d->exec();
    // The parent (and the dialog with it) may have gone during the modal run.
    if (!alive) return {cancel, false};
    Answer result{d->answer().value_or(QString()), alive_box ? alive_box->isChecked() : false};
    if (result.key.isEmpty()) result.key = cancel;
    delete d;
    return result;
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& ok,
             const QString& cancel, bool warn, bool default_ok) {
    return ask(parent, title, text, {{cancel, "cancel", !default_ok}, {ok, "ok", default_ok}},
               warn ? QString("warn") : QString())
               .key == "ok";
}

void info(QWidget* parent, const QString& title, const QString& text) {
    ask(parent, title, text, {{"OK", "ok", true}});
}

void error(QWidget* parent, const QString& title, const QString& text) {
    ask(parent, title, text, {{"OK", "ok", true}}, "warn");
}

QString short_path(const QString& path, int n) {
    const QList<uint> points = path.toUcs4();
    if (points.size() <= n) return path;
    const QList<uint> tail = points.mid(points.size() - n);
    return QString(QChar(0x2026)) +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size());
}

}  // namespace ostrel::qtui::dialogs
