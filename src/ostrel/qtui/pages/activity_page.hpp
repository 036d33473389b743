#pragma once

// The live log: the program's own log lines as the poll drains them, newest at the bottom, each
// coloured by what it reports, with four filters and a button that opens the log folder. Nothing
// is kept beyond the newest 2000 lines, and nothing is saved. GUI thread only.
//
//   auto* page = new ActivityPage(services, {.mode = "survival", .open_logs = [&] { ... }});
//   page->add_lines({{log::Level::INFO, "gifts", "12:00:01  GIFT Rose from @anna"}});

#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/util/log.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ostrel::qtui {

class WindowServices;

namespace widgets {
class Segmented;
}

namespace pages {

// One line of the activity page: a log record as the window receives it (the text already
// formatted as "HH:MM:SS  message").
struct ActivityLine {
    log::Level level = log::Level::INFO;
    std::string name;
    std::string text;
    bool operator==(const ActivityLine&) const = default;
};

struct ActivityHost {
    std::string mode;                 // the active game mode's id; "" when unknown
    std::function<void()> open_logs;  // makes the logs folder when missing and opens it
};

class ActivityPage : public widgets::Page {
    Q_OBJECT
public:
    static constexpr std::size_t KEEP = 2000;
    static const QStringList FILTERS;  // "All", "Gifts", "Mobs", "Problems"

    explicit ActivityPage(WindowServices& w, ActivityHost host = {});

    // Stores every line (the newest KEEP stay) and appends those the filter passes, in one edit.
    void add_lines(const std::vector<ActivityLine>& lines);
    // Rebuilds the view from the stored lines through the selected filter, scrolled to the bottom.
    void render();
    // While off (the page is not the one on show), add_lines only stores and counts: laying out a
    // burst of lines nobody sees was most of a busy poll tick. Turning it on renders what came.
    void set_live(bool on);
    bool live() const { return live_; }

    bool _match(log::Level level, const std::string& name, const std::string& text) const;
    QString _html(log::Level level, const std::string& text) const;
    void _count();

    const std::deque<ActivityLine>& lines() const { return lines_; }
    int add_calls() const { return calls_; }

    QPushButton* folder_btn = nullptr;
    QLabel* count = nullptr;
    widgets::Segmented* seg = nullptr;
    QPlainTextEdit* view = nullptr;

private:
    WindowServices& w_;
    ActivityHost host_;
    std::deque<ActivityLine> lines_;
    int calls_ = 0;
    std::size_t seen_ = 0;  // every line added, the ones no longer kept included
    bool live_ = true;
    bool stale_ = false;
};

}  // namespace pages
}  // namespace ostrel::qtui
