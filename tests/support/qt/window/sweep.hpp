#pragma once

// Presses every enabled control of a window through the accessibility tree, as a screen reader or
// a test robot would, and tells what each press showed in view: a question box, a window that
// opened, a text that appeared or changed where the streamer looks (clipped by every scroll area
// and frame it sits in), a control that changed its state. The view is read before the press and
// again after it (twice before, so what changes on its own, a clock or a spinner, is never taken
// for an answer).
//
//   Sweep s(window);
//   s.press_all("Dashboard", page, settle);   // settle: pumps the engine's answers in
//   for (const auto& p : s.presses) ...       // page, control, answer ("" when nothing showed)

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/dialogs/ask.hpp"

namespace ostrel::testing {

// The part of `w` the screen shows: its rectangle in the window's coordinates, cut by every
// ancestor's (a scroll area's viewport hides what is below the fold).
inline QRect rect_in_view(const QWidget* w) {
    if (!w->isVisible()) return {};
    const QWidget* top = w->window();
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return r & top->rect();
}

inline bool in_view(const QWidget* w) { return !rect_in_view(w).isEmpty(); }

// What a control is called: its accessible name, else its text, else its tooltip, else its class.
inline std::string control_name(QWidget* w) {
    QString n = w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w); n.isEmpty() && b) n = b->text();
    if (n.isEmpty()) n = w->toolTip();
    if (n.isEmpty()) n = QString::fromLatin1(w->metaObject()->className());
    return n.simplified().toStdString();
}

// The texts and states in view of every shown window, by widget: what a glance takes in.
using View = std::map<std::pair<const QObject*, int>, std::string>;

inline View read_view() {
    View v;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        v[{top, 0}] = "window " + top->windowTitle().toStdString();
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!in_view(w)) continue;
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text() + (b->isChecked() ? " [on]" : "") + (b->isEnabled() ? "" : " [off]");
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                text = e->text();
            else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                text = p->toPlainText().right(400);
            else if (auto* t = qobject_cast<QTextEdit*>(w))
                text = t->toPlainText().right(400);
            else if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w))
                text = a->text(QAccessible::Name) + " " + a->text(QAccessible::Value);
            if (!text.trimmed().isEmpty()) v[{w, 1}] = text.simplified().toStdString();
        }
    }
    return v;
}

// What `after` shows that `before` did not, leaving out what `noise` says changes on its own.
inline std::string view_change(const View& before, const View& after, const std::set<std::pair<const QObject*, int>>& noise) {
    for (const auto& [k, text] : after) {
        if (noise.contains(k)) continue;
        auto it = before.find(k);
        if (it == before.end() || it->second != text) return (k.second == 0 ? "" : "text: ") + text;
    }
    for (const auto& [k, text] : before)
        if (!noise.contains(k) && !after.contains(k) && k.second == 0) return "closed " + text;
    return {};
}

struct Press {
    std::string page;
    std::string control;
    std::string answer;  // empty: nothing showed
    std::vector<std::string> moved;  // controls whose place changed when a text appeared
};

// The pressable controls under `root` that the screen shows and that are enabled, found through
// the accessibility tree: (name with its order among equal names, widget).
inline std::vector<std::pair<std::string, QPointer<QWidget>>> pressable(QWidget* root) {
    std::vector<std::pair<std::string, QPointer<QWidget>>> out;
    std::map<std::string, int> seen;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        if (!a) return;
        const QAccessible::State st = a->state();
        if (st.invisible) return;
        auto* w = qobject_cast<QWidget*>(a->object());
        QAccessibleActionInterface* act = a->actionInterface();
        const bool presses = act && (act->actionNames().contains(QAccessibleActionInterface::pressAction()) ||
                                     act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        if (w && presses && !st.disabled && qobject_cast<QAbstractButton*>(w)) {
            std::string name = control_name(w);
            const int n = ++seen[name];
            if (n > 1) name += " #" + std::to_string(n);
            out.emplace_back(name, w);
        }
        for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return out;
}

// Places of every shown button under `root`, by the name pressable() gives it.
inline std::map<std::string, QPoint> button_places(QWidget* root) {
    std::map<std::string, QPoint> out;
    std::map<std::string, int> seen;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(root)) continue;
        std::string name = control_name(b);
        const int n = ++seen[name];
        if (n > 1) name += " #" + std::to_string(n);
        out[name] = b->mapTo(root->window(), QPoint(0, 0));
    }
    return out;
}

// Whether `w` is a control a streamer presses or types into: a button, a field, a list, a slider,
// anything else that takes the keyboard's focus (a painted card, a segmented switch).
inline bool is_control(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)) return true;
    return (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<const QLabel*>(w) &&
           !qobject_cast<const QScrollArea*>(w) && !w->isWindow();
}

// Every shown control of every shown window (and each window itself, as "window <title>") by the
// name control_name gives it and its order among equal names, at its rectangle on the screen: what
// the streamer's pointer aims at. A scroll area's content is taken where the screen shows it.
inline std::map<std::string, QRect> screen_places(QWidget* only = nullptr) {
    std::map<std::string, QRect> out;
    std::map<std::string, int> seen;
    const auto put = [&](std::string name, const QRect& r) {
        const int n = ++seen[name];
        if (n > 1) name += " #" + std::to_string(n);
        out[name] = r;
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || (only && top != only)) continue;
        put("window " + top->windowTitle().toStdString(), top->frameGeometry());
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!is_control(w) || !w->isVisible()) continue;
            put(control_name(w), QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        }
    }
    return out;
}

// What moved or changed size between two screen_places: "name (x,y wxh)->(x,y wxh)" for each
// control in both.
inline std::vector<std::string> moves(const std::map<std::string, QRect>& before,
                                      const std::map<std::string, QRect>& after) {
    const auto text = [](const QRect& r) {
        return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + ")";
    };
    std::vector<std::string> out;
    for (const auto& [name, r] : before)
        if (auto it = after.find(name); it != after.end() && it->second != r)
            out.push_back(name + " " + text(r) + "->" + text(it->second));
    return out;
}

inline void settle_layouts() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// Brings `w` into view: every scroll area it sits in scrolls to it.
inline void scroll_to(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* s = qobject_cast<QScrollArea*>(p)) s->ensureWidgetVisible(w, 20, 20);
    settle_layouts();
}

class Sweep {
public:
    // `show` brings the page back (the press may have gone elsewhere); `settle` pumps the engine's
    // answers in (a snapshot, a finished job) and returns true once there is nothing left to wait
    // for; `skip` names controls never pressed here, with the reason.
    std::function<void()> show;
    std::function<void()> settle;
    // Called right before each press (a fixture notes what is already under way).
    std::function<void()> before_press;
    std::map<std::string, std::string> skip;
    // What the press reached outside the window (a page opened in the browser), as a count.
    std::function<std::vector<std::string>()> outside;
    std::vector<Press> presses;
    int repeated = 0;  // controls left out as the third or later of a list's equal rows

    void press_all(const std::string& page, QWidget* root) {
        if (show) show();
        settle_layouts();
        const auto controls = pressable(root);
        for (const auto& [name, ptr] : controls) {
            // A row's controls repeat down a list (a block, a gift): two rows tell what every one does.
            if (const auto at = name.rfind(" #"); at != std::string::npos && std::stoi(name.substr(at + 2)) > 2) {
                ++repeated;
                continue;
            }
            if (skip.contains(name)) {
                presses.push_back({page, name, "not pressed: " + skip.at(name), {}});
                continue;
            }
            if (show) show();
            settle_layouts();
            // Found again by name: an earlier press may have rebuilt the page.
            QPointer<QWidget> w;
            for (const auto& [n, p] : pressable(root))
                if (n == name) w = p;
            if (!w) continue;
            std::fprintf(stderr, "sweep: pressing %s: %s\n", page.c_str(), name.c_str());
            presses.push_back(press(page, name, w, root));
            close_opened();
        }
    }

    Press press(const std::string& page, const std::string& name, QWidget* w, QWidget* root) {
        scroll_to(w);
        if (settle) settle();
        const View v0 = read_view();
        if (settle) settle();
        const View v1 = read_view();
        std::set<std::pair<const QObject*, int>> noise;
        for (const auto& [k, t] : v1)
            if (!v0.contains(k) || v0.at(k) != t) noise.insert(k);
        for (const auto& [k, t] : v0)
            if (!v1.contains(k)) noise.insert(k);
        const auto places = button_places(root);
        const std::size_t asked = qtui::dialogs::shown().size();
        const std::size_t went_out = outside ? outside().size() : 0;
        tops_before_.clear();
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible()) tops_before_.insert(t);

        if (before_press) before_press();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QAccessibleActionInterface* act = a ? a->actionInterface() : nullptr;
        if (act && act->actionNames().contains(QAccessibleActionInterface::pressAction()))
            act->doAction(QAccessibleActionInterface::pressAction());
        else if (act)
            act->doAction(QAccessibleActionInterface::toggleAction());
        // A button's press action is an animated click: it lands when the button comes up again.
        QPointer<QAbstractButton> b = qobject_cast<QAbstractButton*>(w);
        while (b && b->isDown()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QApplication::processEvents();
        if (settle) settle();
        settle_layouts();

        Press p{page, name, {}, {}};
        const auto& shown = qtui::dialogs::shown();
        if (shown.size() > asked)
            p.answer = "box \"" + shown[asked].first.toStdString() + "\": " +
                       shown[asked].second.left(90).simplified().toStdString();
        else if (outside && outside().size() > went_out)
            p.answer = "opened outside: " + outside()[went_out];
        else
            p.answer = view_change(v1, read_view(), noise);
        // A text that appeared moves nothing about to be pressed (a box or a new window may).
        if (shown.size() == asked && p.answer.rfind("text: ", 0) == 0) {
            const auto now = button_places(root);
            for (const auto& [n, at] : places)
                if (auto it = now.find(n); it != now.end() && it->second != at && n != name)
                    p.moved.push_back(n + " (" + std::to_string(at.x()) + "," + std::to_string(at.y()) + ")->(" +
                                      std::to_string(it->second.x()) + "," + std::to_string(it->second.y()) + ")");
        }
        return p;
    }

private:
    // Windows the press opened are closed again, so the next press starts from the same view.
    void close_opened() {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !tops_before_.contains(t)) t->close();
        QApplication::processEvents();
    }
    std::set<QWidget*> tops_before_;
};

}  // namespace ostrel::testing
