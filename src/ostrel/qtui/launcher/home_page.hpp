#pragma once

// The launcher's Home page: a greeting by the time of day and the streamer's name, the loaded
// game as the featured card with Play and Gifts, and every game as a card under "Your games" with
// a count pill, in a grid of two to four columns that the search narrows by display name.

#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;

namespace ostrel::qtui::launcher {

class Featured;
class GameCard;

struct GameEntry {
    QString mode, name, desc, badge;
};

// "Good morning" (5 to 11), "Good afternoon" (12 to 17), "Good evening" otherwise.
QString part_of_day(int hour);
// The greeting's rich text for an hour and a name (the name escaped, in the serif span).
QString greeting(int hour, const QString& name);
// The grid's column count for a viewport width: (width - 80) / 280, held to 2..4.
int columns_for(int viewport_width);

class HomePage : public QScrollArea {
    Q_OBJECT
public:
    // `local_hour` gives the hour of the local wall clock (0..23); empty: the real one.
    HomePage(const std::vector<GameEntry>& games, const QString& current, const QString& name,
             const QString& meta, std::function<int()> local_hour = {});

    void set_name(const QString& name);
    void set_meta(const QString& meta);
    // The badge of `mode`'s card.
    void set_badge(const QString& mode, const QString& badge);
    void filter(const QString& text);
    // The text colours of the current theme (dark text on the light page).
    void restyle();

    QLabel* greet = nullptr;
    QLabel* ready_ = nullptr;
    QLabel* title_ = nullptr;
    Featured* featured = nullptr;
    QLabel* count = nullptr;
    QGridLayout* grid = nullptr;
    std::vector<GameCard*> cards;
    QLabel* empty = nullptr;

    // How many layout passes rebuilt the grid (an unchanged key rebuilds nothing).
    int rebuilds() const { return rebuilds_; }
    int columns() const { return key_ ? key_->first : 0; }

Q_SIGNALS:
    void open_game(const QString& mode);
    void hovered(const QString& mode);
    void play();
    void gifts();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void _relayout();
    // The greeting at the page's width: a name too long for one line is cut with "…" (whole in
    // the tooltip), so that no name widens the page.
    void _fit_greeting();

    std::function<int()> local_hour_;
    QString name_;
    int hour_ = -1;  // the hour the greeting was made for
    QString query_;
    std::optional<std::pair<int, std::vector<GameCard*>>> key_;
    int rebuilds_ = 0;
};

}  // namespace ostrel::qtui::launcher
