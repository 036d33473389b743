#pragma once

// Presses every enabled control of a window as a streamer would meet it, and tells what each press
// showed: a question box, a window that opened, a page opened outside, a text that appeared or
// changed, a control's new state. What counts is what the streamer sees:
// - on the screen: a text inside the window but outside the screen's area, or clipped away by a
//   scroll area or a frame, is no answer; a label's text is what it draws (a cut label's shown
//   lines up to its "…", a one-line label's part that fits its width), so a change past the cut
//   is none;
// - not covered: a text or a window that lies wholly under another window above it (one that
//   stays on top, or one that opened later) is no answer;
// - still there: the answer is read once the engine's answers are in and the window's delays have
//   run (the test's scheduler fires them; nothing sleeps), and read again after one more round of
//   that: a text gone by then (a "Connecting..." between two states) is no answer;
// - not only the pressed control's own change: a change elsewhere is preferred; the control's own
//   counts when its caption or its checked state changed and stays (a toggle, Pause that became
//   Resume), never when it only went disabled.
// Controls are what the accessibility tree offers a press or toggle action on, and what shows the
// pointing hand without one (a painted game card or tile), pressed by a click at its centre.
// Moves: every shown control and label of every window (the pressed one too, and each window's own
// frame), in screen coordinates, before and after the press, a box or a window it opened included;
// a label's place is where its text starts. Controls that appear are judged as the rest: each must
// be within reach. Controls that vanish are an answer.
// Reach: a control is pressed only as a streamer can reach it, scrolled into view vertically (a
// page has no sideways scroll) with its centre inside the window's view and under no other widget
// or window; one that is not is a fault of the press (`unreached`). Before the presses, every page
// is judged at each of the fixture's themes, sizes and text lengths: its content no
// wider than its view, every control within reach, no text cut by the edge of the view.
//
//   Sweep s;
//   s.settle = [] { ... };                    // pumps the engine's answers in
//   s.judge({{"Dashboard", show, page}});     // s.reach: what keeps the streamer from the page
//   s.press_all("Dashboard", page);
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
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"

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

// The screen a fixture puts the window on (a maximized window on a full-HD screen); empty: the
// platform's own.
inline QRect& screen_for_tests() {
    static QRect r;
    return r;
}

// The screen the streamer's window shows on: the window's own, or, where the test's platform has
// one smaller than the window's minimum (offscreen gives 800x600), the suite's display screen.
inline QRect screen_area(const QWidget* top) {
    if (!screen_for_tests().isEmpty()) return screen_for_tests();
    const QScreen* sc = top ? top->screen() : nullptr;
    const QRect g = sc ? sc->geometry() : QRect();
    return g.width() >= 1100 && g.height() >= 720 ? g : QRect(0, 0, 1600, 1000);
}

// Top-level windows in the order they lie, bottom first: those that stay on top above the rest,
// and among equals the later shown above the earlier (`order` numbers them as the sweep saw them).
inline bool lies_above(const QWidget* a, const QWidget* b, const std::map<const QWidget*, int>& order) {
    const bool ta = a->windowFlags() & Qt::WindowStaysOnTopHint, tb = b->windowFlags() & Qt::WindowStaysOnTopHint;
    if (ta != tb) return ta;
    const auto oa = order.find(a), ob = order.find(b);
    return oa != order.end() && ob != order.end() && oa->second > ob->second;
}

// The part of `w` the streamer sees, in screen coordinates: in view in its window, on its screen,
// and not wholly under another shown window that lies above its own.
inline QRect rect_seen(const QWidget* w, const std::map<const QWidget*, int>& order = {}) {
    const QRect in = rect_in_view(w);
    if (in.isEmpty()) return {};
    const QWidget* top = w->window();
    QRect r = QRect(top->mapToGlobal(in.topLeft()), in.size()) & screen_area(top);
    if (r.isEmpty()) return {};
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != top && other->isVisible() && lies_above(other, top, order) && other->frameGeometry().contains(r))
            return {};
    return r;
}

// Whether the streamer can point at `w`: its centre inside its window's view (no scroll area or
// frame it sits in hides it), on the screen, and under no other widget of its window nor another
// window above its own.
inline bool reachable(const QWidget* w, const std::map<const QWidget*, int>& order = {}) {
    if (!w->isVisible()) return false;
    const QWidget* top = w->window();
    const QPoint c = w->mapTo(top, w->rect().center());
    if (!rect_in_view(w).contains(c)) return false;
    const QPoint g = top->mapToGlobal(c);
    if (!screen_area(top).contains(g)) return false;
    const QWidget* hit = top->childAt(c);
    if (hit != w && !w->isAncestorOf(hit)) return false;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != top && other->isVisible() && lies_above(other, top, order) && other->frameGeometry().contains(g))
            return false;
    return true;
}

// The text a label draws: a label of fixed lines shows them up to its "…", a one-line label the
// part that fits its width; a wrapping label all of it.
inline QString drawn_text(const QLabel* l) {
    if (const auto* lines = dynamic_cast<const qtui::widgets::LinesLabel*>(l); lines && lines->lines() > 0)
        return lines->shown_lines(lines->width()).join('\n');
    QString t = l->text();
    if (l->wordWrap() || t.isEmpty()) return t;
    if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(t))) {
        QTextDocument doc;
        doc.setHtml(t);
        t = doc.toPlainText();
    }
    if (!(l->alignment() & Qt::AlignLeft) && !(l->alignment() & Qt::AlignLeading)) return t;
    const int room = l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
    const QFontMetrics fm = l->fontMetrics();
    if (fm.horizontalAdvance(t) <= room) return t;
    int n = int(t.size());
    while (n > 0 && fm.horizontalAdvance(t.left(n)) > room) --n;
    return t.left(n);
}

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

inline View read_view(const std::map<const QWidget*, int>& order = {}) {
    View v;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        // A window wholly under another, or off the screen, shows nothing.
        {
            const QRect whole = top->frameGeometry() & screen_area(top);
            bool covered = whole.isEmpty();
            for (const QWidget* other : QApplication::topLevelWidgets())
                if (other != top && other->isVisible() && lies_above(other, top, order) &&
                    other->frameGeometry().contains(whole))
                    covered = true;
            if (covered) continue;
        }
        v[{top, 0}] = "window " + top->windowTitle().toStdString();
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (rect_seen(w, order).isEmpty()) continue;
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w))
                text = drawn_text(l);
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

using ViewKey = std::pair<const QObject*, int>;

// What `after` shows that `before` did not, leaving out what `noise` says changes on its own, as
// (the widget or window, the text); a change elsewhere before the pressed control's own, and the
// control's own only when more than its enabled state changed. (nullptr, "") when nothing did.
inline std::pair<ViewKey, std::string> view_change(const View& before, const View& after, const std::set<ViewKey>& noise,
                                                   const QObject* pressed = nullptr) {
    std::pair<ViewKey, std::string> own{};
    for (const auto& [k, text] : after) {
        if (noise.contains(k)) continue;
        auto it = before.find(k);
        if (it != before.end() && it->second == text) continue;
        const std::string shown = (k.second == 0 ? "" : "text: ") + text;
        if (k.first != pressed) return {k, shown};
        const std::string off = " [off]";
        const bool only_disabled = it != before.end() && text.size() == it->second.size() + off.size() &&
                                   text.compare(0, it->second.size(), it->second) == 0 && text.ends_with(off);
        if (own.second.empty() && !only_disabled) own = {k, "own: " + text};
    }
    for (const auto& [k, text] : before)
        if (!noise.contains(k) && !after.contains(k) && k.second == 0) return {k, "closed " + text};
    // A control or text that went from sight (Connect that gave way to Disconnect elsewhere).
    for (const auto& [k, text] : before)
        if (!noise.contains(k) && !after.contains(k) && k.first != pressed && own.second.empty())
            return {k, "gone: " + text};
    return own;
}

struct Press {
    std::string page;
    std::string control;
    std::string answer;  // empty: nothing showed
    std::vector<std::string> moved;  // controls and labels whose place on the screen changed
    std::string gone;                // an answer that showed at first and was gone one round later
    std::string condition;           // the window's size and the texts' length it was pressed at
    std::string unreached;           // why the streamer could not reach the control (then not pressed)
    std::vector<std::string> appeared, vanished;  // controls the press brought or took away
    std::vector<std::string> out_of_reach;        // of those that appeared, the ones not within reach
    std::string unshown;  // the drawn lines where the state the press sets shows, unchanged by it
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
        // A painted card or tile says it is pressed by the hand the pointer turns into.
        const bool hand = w && !qobject_cast<QAbstractButton*>(w) && w->testAttribute(Qt::WA_SetCursor) &&
                          w->cursor().shape() == Qt::PointingHandCursor && w->isEnabled();
        if (w && ((presses && !st.disabled && qobject_cast<QAbstractButton*>(w)) || hand)) {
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

// Whether `w` is a control a streamer presses or types into: a button, a field, a list, a slider,
// anything else that takes the keyboard's focus (a painted card, a segmented switch).
inline bool is_control(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)) return true;
    return (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<const QLabel*>(w) &&
           !qobject_cast<const QScrollArea*>(w) && !w->isWindow();
}

struct Place {
    std::string name;
    QRect rect;  // on the screen
    bool list = false;  // a scroll area: its rows stay where its top stays
    bool text = false;  // a label: its text stays where it starts
    bool operator==(const Place&) const = default;
};
using Places = std::map<const QWidget*, Place>;

// Every shown control of every shown window (and each window itself, as "window <title>") at its
// rectangle on the screen, by widget, named as control_name gives it with its order among equal
// names: what the streamer's pointer aims at. With `labels`, every label that shows a text too
// (named "label <its text>"): what the streamer's eye rests on.
inline Places screen_places(QWidget* only = nullptr, bool labels = false) {
    Places out;
    std::map<std::string, int> seen;
    const auto put = [&](const QWidget* w, std::string name, const QRect& r) {
        const int n = ++seen[name];
        if (n > 1) name += " #" + std::to_string(n);
        out[w] = {name, r, qobject_cast<const QAbstractScrollArea*>(w) != nullptr, qobject_cast<const QLabel*>(w) != nullptr};
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || (only && top != only)) continue;
        put(top, "window " + top->windowTitle().toStdString(), top->frameGeometry());
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const auto* l = qobject_cast<const QLabel*>(w);
            if (labels && l && !l->text().trimmed().isEmpty())
                put(w, "label " + drawn_text(l).left(40).simplified().toStdString(),
                    QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
            else if (is_control(w))
                put(w, control_name(w), QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        }
    }
    return out;
}

// What moved or changed size between two screen_places: "name (x,y wxh)->(x,y wxh)" for each
// control in both. A list that only grows or shrinks at its foot moves none of its rows.
inline std::vector<std::string> moves(const Places& before, const Places& after) {
    const auto text = [](const QRect& r) {
        return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + ")";
    };
    std::vector<std::string> out;
    for (const auto& [w, b] : before) {
        const auto it = after.find(w);
        if (it == after.end() || it->second.rect == b.rect) continue;
        const QRect& a = it->second.rect;
        if (b.list && a.topLeft() == b.rect.topLeft() && a.width() == b.rect.width()) continue;
        // A label that now says something else is an answer, not a move.
        if (b.text && (a.topLeft() == b.rect.topLeft() || it->second.name != b.name)) continue;
        out.push_back(b.name + " " + text(b.rect) + "->" + text(a));
    }
    return out;
}

inline void settle_layouts() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// Brings `w` into view as the streamer would: every scroll area it sits in scrolls to it, up or
// down only (a page has no sideways scroll bar; what lies beside the view stays out of reach).
inline void scroll_to(QWidget* w) {
    bool moved = false;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* s = qobject_cast<QScrollArea*>(p);
        if (!s || !s->widget() || !s->widget()->isAncestorOf(w)) continue;
        QScrollBar* bar = s->verticalScrollBar();
        const int top = w->mapTo(s->widget(), QPoint(0, 0)).y(), room = s->viewport()->height();
        const int margin = std::max(0, std::min(20, (room - w->height()) / 2));
        // Out of view, at its edge or under a floating bar, to the middle of the view.
        const int was = bar->value();
        const QWidget* win = w->window();
        const QWidget* hit = win->childAt(w->mapTo(win, w->rect().center()));
        const bool under = hit && hit != w && !w->isAncestorOf(hit) && !hit->isAncestorOf(w);
        if (top - margin < was || top + w->height() + margin > was + room || under)
            bar->setValue(top + w->height() / 2 - room / 2);
        moved = moved || bar->value() != was;
    }
    if (moved) settle_layouts();
}

// What keeps the streamer from a page's controls and texts as it stands: a scroll area's content
// wider than its view (it has no sideways scroll), a control whose centre cannot be brought into
// view by the vertical scroll or lies under another widget, a label cut by the edge of what shows
// it. Scrolls the page as it goes.
inline std::vector<std::string> reach_faults(QWidget* root) {
    std::vector<std::string> out;
    settle_layouts();
    const QWidget* top = root->window();
    for (auto* s : root->findChildren<QScrollArea*>()) {
        if (s->isVisible() && s->widget() && s->widget()->width() > s->viewport()->width())
            out.push_back("content " + std::to_string(s->widget()->width()) + " px wide in a view of " +
                          std::to_string(s->viewport()->width()));
    }
    if (auto* s = qobject_cast<QScrollArea*>(root); s && s->widget() && s->widget()->width() > s->viewport()->width())
        out.push_back("content " + std::to_string(s->widget()->width()) + " px wide in a view of " +
                      std::to_string(s->viewport()->width()));
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const auto* l = qobject_cast<const QLabel*>(w);
        const bool control = is_control(w) && w->isEnabled() && !qobject_cast<QAbstractScrollArea*>(w);
        if (!control && !(l && !l->text().trimmed().isEmpty())) continue;
        scroll_to(w);
        // Sideways: the whole of it within every frame it sits in and within the window.
        const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
        const QRect v = rect_in_view(w);
        const bool cut_aside = v.isEmpty() || v.left() > r.left() || v.right() < r.right();
        if (l && cut_aside && l->width() > 4)
            out.push_back("label \"" + drawn_text(l).left(50).simplified().toStdString() + "\" cut at the edge (" +
                          std::to_string(r.x()) + "+" + std::to_string(r.width()) + " shown " +
                          std::to_string(v.x()) + "+" + std::to_string(v.width()) + ")");
        else if (control && !reachable(w))
            out.push_back("control " + control_name(w) + " out of reach at (" + std::to_string(r.center().x()) + "," +
                          std::to_string(r.center().y()) + ") in " + std::to_string(top->width()) + "x" +
                          std::to_string(top->height()));
    }
    return out;
}

// A window state a fixture presses in: a size, a length of the outside texts, a theme.
struct Condition {
    std::string name;
    std::function<void()> apply;
};

// A page of the window as the sweep meets it: `show` brings it up.
struct PageRef {
    std::string name;
    std::function<void()> show;
    QWidget* root = nullptr;
};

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
    // Where the page shows the state a press of `control` sets (a Dashboard's status line for its
    // Pause): those drawn lines must change with the press, whatever else answers. None: no place.
    std::function<const QLabel*(const std::string& control, QWidget* root)> state_shown;
    std::vector<Press> presses;
    int repeated = 0;  // controls left out as the third or later of a list's equal rows
    // The window states the pages are judged at (judge), each page at every theme, length and size;
    // the presses meet the theme `press_theme`, the lengths page by page (a new length may cost the
    // engine a look) and the sizes press by press, in turn. A theme's or a length's apply changes
    // nothing when it is in effect already (a press may have changed the theme). None: as the
    // window stands.
    std::vector<Condition> lengths, sizes, themes;
    std::size_t press_theme = 0;
    std::vector<std::string> reach;  // "page @ condition: fault" from the judgement of each page

    // Judges every page before any press, at every theme, length and size: each dimension walked
    // back and forth so that one step changes one condition, the lengths (a new one may cost the
    // engine a look) and the themes (a new one restyles the whole window) outermost. The walk ends
    // in the theme the presses meet (`press_theme`).
    void judge(const std::vector<PageRef>& pages) {
        const std::vector<Condition> none{{"", [] {}}};
        const auto& ls = lengths.empty() ? none : lengths;
        const auto& ss = sizes.empty() ? none : sizes;
        const auto& ts = themes.empty() ? none : themes;
        std::size_t step = 0;
        for (std::size_t t = 0; t < ts.size(); ++t) {
            const Condition& theme = ts[(press_theme + 1 + t) % ts.size()];
            theme.apply();
            for (std::size_t li = 0; li < ls.size(); ++li) {
                const Condition& l = ls[t % 2 ? ls.size() - 1 - li : li];
                l.apply();
                for (const PageRef& page : pages)
                    for (std::size_t zi = 0; zi < ss.size(); ++zi, ++step) {
                        const Condition& z = ss[step / ss.size() % 2 ? ss.size() - 1 - zi : zi];
                        z.apply();
                        if (page.show) page.show();
                        for (const auto& f : reach_faults(page.root))
                            reach.push_back(page.name + " @ " + named(z, l, theme) + ": " + f);
                        grab(page, named(z, l, theme));
                    }
            }
        }
    }

    // Where VELMORA_SWEEP_GRABS names a folder, each judged page is drawn there as
    // "<grab_prefix> <page> @ <condition>.png", scrolled to its top: to look at what was judged.
    std::string grab_prefix;
    void grab(const PageRef& page, const std::string& condition) const {
        const char* dir = std::getenv("VELMORA_SWEEP_GRABS");
        if (!dir || !*dir || !page.root) return;
        for (auto* s : page.root->findChildren<QScrollArea*>()) s->verticalScrollBar()->setValue(0);
        if (auto* s = qobject_cast<QScrollArea*>(page.root)) s->verticalScrollBar()->setValue(0);
        settle_layouts();
        std::string name = grab_prefix + " " + page.name + " @ " + condition;
        for (char& c : name)
            if (c == '/' || c == ',') c = ' ';
        page.root->window()->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }

    void press_all(const std::string& page, QWidget* root) {
        const std::vector<Condition> none{{"", [] {}}};
        const auto& ls = lengths.empty() ? none : lengths;
        const auto& ss = sizes.empty() ? none : sizes;
        const Condition& theme = themes.empty() ? none[0] : themes[press_theme % themes.size()];
        const Condition& length = ls[next_length_++ % ls.size()];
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
                presses.push_back({page, name, "not pressed: " + skip.at(name), {}, {}, {}, {}, {}, {}, {}, {}});
                continue;
            }
            const Condition& size = ss[next_size_++ % ss.size()];
            theme.apply();
            length.apply();
            size.apply();
            if (show) show();
            settle_layouts();
            // Found again by name: an earlier press may have rebuilt the page.
            QPointer<QWidget> w;
            for (const auto& [n, p] : pressable(root))
                if (n == name) w = p;
            if (!w) continue;
            std::fprintf(stderr, "sweep: pressing %s: %s\n", page.c_str(), name.c_str());
            presses.push_back(press(page, name, w, root));
            presses.back().condition = named(size, length, theme);
            close_opened();
        }
    }

    Press press(const std::string& page, const std::string& name, QWidget* w, QWidget* root) {
        scroll_to(w);
        note_windows();
        if (!reachable(w, order_)) {
            const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
            return {page, name, "not pressed: out of reach", {}, {}, {},
                    "centre (" + std::to_string(r.center().x()) + "," + std::to_string(r.center().y()) + ") of a " +
                        std::to_string(w->window()->width()) + "x" + std::to_string(w->window()->height()) +
                        " window",
                    {}, {}, {}, {}};
        }
        if (settle) settle();
        const View v0 = read_view(order_);
        if (settle) settle();
        const View v1 = read_view(order_);
        std::set<ViewKey> noise;
        for (const auto& [k, t] : v1)
            if (!v0.contains(k) || v0.at(k) != t) noise.insert(k);
        for (const auto& [k, t] : v0)
            if (!v1.contains(k)) noise.insert(k);
        const QPointer<const QLabel> state_at = state_shown ? state_shown(name, root) : nullptr;
        const QString state_before = state_at ? drawn_text(state_at) : QString();
        const auto places = screen_places(nullptr, true);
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
        else if (act && act->actionNames().contains(QAccessibleActionInterface::toggleAction()))
            act->doAction(QAccessibleActionInterface::toggleAction());
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // A button's press action is an animated click: it lands when the button comes up again.
        QPointer<QAbstractButton> b = qobject_cast<QAbstractButton*>(w);
        while (b && b->isDown()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QApplication::processEvents();
        if (settle) settle();
        settle_layouts();
        note_windows();

        Press p{page, name, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        const auto& shown = qtui::dialogs::shown();
        const bool boxed = shown.size() > asked;
        if (boxed)
            p.answer = "box \"" + shown[asked].first.toStdString() + "\": " +
                       shown[asked].second.left(90).simplified().toStdString();
        else if (outside && outside().size() > went_out)
            p.answer = "opened outside: " + outside()[went_out];
        else {
            // What still shows one round later (the engine's next answers in, the delays run
            // again): a state that stays. A change that was there only at first is counted apart.
            const View after = read_view(order_);
            if (settle) settle();
            settle_layouts();
            note_windows();
            const View later = read_view(order_);
            p.answer = view_change(v1, later, noise, w).second;
            if (p.answer.empty()) p.gone = view_change(v1, after, noise, w).second;
            if (!p.gone.empty()) ++transient;
        }
        if (state_at && drawn_text(state_at) == state_before)
            p.unshown = state_before.simplified().left(120).toStdString();
        // Nothing moved on the screen, the windows' frames included, a box or a window opened or not.
        const Places now = screen_places(nullptr, true);
        p.moved = moves(places, now);
        std::vector<QPointer<QWidget>> came;
        for (const auto& [cw, place] : now)
            if (!place.text && !places.contains(cw)) {
                p.appeared.push_back(place.name);
                came.emplace_back(const_cast<QWidget*>(cw));
            }
        for (const auto& [cw, place] : places)
            if (!place.text && !now.contains(cw)) p.vanished.push_back(place.name);
        // Those that came are judged as the rest: each within reach where the streamer meets it.
        for (const auto& c : came)
            if (c && !c->isWindow() && c->isEnabled() && (scroll_to(c), !reachable(c, order_)))
                p.out_of_reach.push_back(control_name(c));
        return p;
    }

    int transient = 0;  // answers gone one round later: counted as none

private:
    // Windows the press opened are closed again, so the next press starts from the same view.
    void close_opened() {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !tops_before_.contains(t)) t->close();
        QApplication::processEvents();
    }
    // Numbers the shown windows in the order the sweep first saw them (a later one lies above).
    void note_windows() {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !order_.contains(t)) order_[t] = next_++;
    }
    std::set<QWidget*> tops_before_;
    std::map<const QWidget*, int> order_;
    int next_ = 0;
    std::size_t next_length_ = 0, next_size_ = 0;

    static std::string named(const Condition& size, const Condition& length, const Condition& theme) {
        return size.name + (length.name.empty() ? "" : ", " + length.name) + (theme.name.empty() ? "" : ", " + theme.name);
    }
};

}  // namespace ostrel::testing
