// The Assign panel opens and closes inside the editor card of the real main window: the page's
// heading, search field, gift list, "+ Assign a gift", the header and the sidebar stay where they
// were, at the window's minimum size and maximized on a full-HD screen, in both themes, with no
// assignments, a few and many; at the minimum size every control of the open panel is within
// reach by the vertical scroll.

#include <gtest/gtest.h>

#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e_harness.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "sweep.hpp"

namespace ostrel::qtui::gifts {
namespace {

constexpr QRect FULL_HD_SCREEN{0, 0, 1920, 1080};

// Every control and label outside the editor card, where the streamer sees it.
ostrel::testing::Places outside_card(const QWidget* card) {
    auto places = ostrel::testing::screen_places(nullptr, true);
    std::erase_if(places, [card](const auto& p) { return p.first == card || card->isAncestorOf(p.first); });
    return places;
}

// A press as the streamer makes it: a click at the centre of a button or of a row of the gift list
// (`row` from the end when negative), scrolled into view first; a scroll is the streamer's own, so
// the places are taken after it.
struct Step {
    const char* press;
    std::function<QWidget*(GiftsPage&)> control;
    int panel;  // the editor stack's page after it: 1 the Assign panel, 0 the editor
    std::optional<int> row = std::nullopt;
};

const std::vector<Step>& steps() {
    const auto assign = [](GiftsPage& p) -> QWidget* { return p.assign_btn; };
    const auto change = [](GiftsPage& p) -> QWidget* { return p.change_btn; };
    const auto cancel = [](GiftsPage& p) -> QWidget* { return p.as_close; };
    const auto list = [](GiftsPage& p) -> QWidget* { return p.view; };
    static const std::vector<Step> s{
        {"+ Assign a gift", assign, 1}, {"its Cancel", cancel, 0},
        {"Change gift", change, 1},     {"its Cancel", cancel, 0},
        {"+ Assign a gift", assign, 1}, {"the last gift of the list", list, 0, -1},
        {"Change gift", change, 1},     {"the first gift of the list", list, 0, 0},
    };
    return s;
}

struct Size {
    const char* name;
    bool full;
};

class GiftsPageMoves : public ostrel::testing::E2eTest, public ::testing::WithParamInterface<int> {
protected:
    // `n` assignments: none, the first few of the shipped file, or many by name.
    void assignments(int n) {
        Json g = Json::object();
        int i = 0;
        for (const auto& [k, v] : cfg["gifts"].items())
            if (!k.starts_with('_') && i++ < n) g[k] = v;
        for (; i < n; ++i) g["Star " + std::to_string(i)] = "totem";
        g["_names"] = Json::object();
        g["_disabled"] = Json::array();
        cfg["gifts"] = g;
    }
};

TEST_P(GiftsPageMoves, TheAssignPanelMovesNothingOutsideTheEditorCard) {
    const int n = GetParam();
    assignments(n);
    MainWindow& w = start();
    auto* p = dynamic_cast<GiftsPage*>(w.gifts);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->model->rowCount(), n);
    int tab = -1;
    for (int i = 0; i < w.stack->count(); ++i)
        if (w.stack->widget(i) == p) tab = i;
    ASSERT_GE(tab, 0);
    w.show();
    w.show_tab(tab);
    const QWidget* card = p->ed_stack->parentWidget();
    const QString look_was = theme::manager()->name();

    std::vector<std::string> faults;
    for (const Size size : {Size{"1100x720", false}, Size{"1920x1080 maximized", true}}) {
        ostrel::testing::screen_for_tests() = size.full ? FULL_HD_SCREEN : QRect();
        w.setGeometry(size.full ? FULL_HD_SCREEN : QRect(QPoint(0, 0), w.minimumSize()));
        for (const char* look : {"light", "dark"}) {
            theme::manager()->set(look);
            ostrel::testing::settle_layouts();
            const std::string at = std::string(size.name) + ", " + look + ", " + std::to_string(n) + " gifts";
            for (const Step& step : steps()) {
                // Without assignments there is no gift to change or pick: the first open and close only.
                if (n == 0 && &step - steps().data() >= 2) break;
                // Change gift is an assigned gift's: one is picked first, as the streamer would.
                if (step.control(*p) == p->change_btn && !p->change_btn->isVisible()) {
                    ostrel::testing::scroll_to(p->view);
                    QTest::mouseClick(p->view->viewport(), Qt::LeftButton, {},
                                      p->view->visualRect(p->model->index(0)).center());
                    ostrel::testing::settle_layouts();
                }
                QWidget* c = step.control(*p);
                QPoint aim = c->rect().center();
                if (step.row) {
                    const QModelIndex i = p->model->index(*step.row < 0 ? n + *step.row : *step.row);
                    p->view->scrollTo(i);
                    c = p->view->viewport();
                    aim = p->view->visualRect(i).center();
                }
                ostrel::testing::scroll_to(c);
                const auto before = outside_card(card);
                QTest::mouseClick(c, Qt::LeftButton, {}, aim);
                ostrel::testing::settle_layouts();
                EXPECT_EQ(p->ed_stack->currentIndex(), step.panel) << step.press << " @ " << at;
                for (const auto& m : ostrel::testing::moves(before, outside_card(card)))
                    faults.push_back(std::string(step.press) + " @ " + at + ": " + m);
                if (step.panel != 1 || size.full) continue;
                // At the minimum size the open panel's controls are reached by the vertical scroll.
                for (QWidget* ctl : p->ed_stack->currentWidget()->findChildren<QWidget*>()) {
                    if (!ctl->isVisible() || !ostrel::testing::is_control(ctl)) continue;
                    ostrel::testing::scroll_to(ctl);
                    if (!ostrel::testing::reachable(ctl))
                        faults.push_back(std::string(step.press) + " @ " + at +
                                         ": out of reach: " + ostrel::testing::control_name(ctl));
                }
            }
        }
    }
    ostrel::testing::screen_for_tests() = QRect();
    theme::manager()->set(look_was);
    EXPECT_EQ(faults, std::vector<std::string>{});
}

std::string count_name(const ::testing::TestParamInfo<int>& info) {
    return std::to_string(info.param) + "gifts";
}

INSTANTIATE_TEST_SUITE_P(Assignments, GiftsPageMoves, ::testing::Values(0, 3, 40), count_name);

}  // namespace
}  // namespace ostrel::qtui::gifts
