#pragma once

// The live vote of the round: one row per option with its name, count and bar. Bars grow toward
// their counts, rows slide to new places, new rows rise and fade in, dropped rows fade out where
// they stand, and the leader wears a gold crown. Every movement is a step of the ambient clock;
// the widget never ranks: the order given is the order shown. GUI thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/motion/ambient.hpp"

class QPainter;

namespace ostrel::qtui {

struct RaceEntry {
    QString key;
    QString name;
    int votes = 0;
};

struct RaceRow {
    QString name;
    int n = 0;
    double y = 0.0, ty = 0.0;  // top, px
    double w = 0.0, tw = 0.0;  // bar, fraction of the width
    double a = 0.0, ta = 0.0;  // opacity
    int rank = 0;
};

// "1 vote", "0 votes", "7 votes".
QString vote_count_text(int n);
// The bar's gradient ends (left, right) for a row at `rank`.
std::pair<QColor, QColor> race_bar_colors(int rank);

class VoteRace : public QWidget, public AmbientClient {
public:
    static constexpr int ROW = 46;

    // Minimum height ROW x rows; joins the ambient clock.
    explicit VoteRace(int rows = 5, bool swatch = true);

    // The round's entries in display order, leader first; only the first `rows` make rows.
    void set_ranking(const std::vector<RaceEntry>& ranking);
    void ambient_tick(double now) override;

    // Records in the order their keys entered.
    const std::vector<std::pair<QString, RaceRow>>& items() const { return items_; }
    const RaceRow* row(const QString& key) const;
    int rows() const { return rows_; }
    bool swatch() const { return swatch_; }
    void set_swatch(bool on) { swatch_ = on; }
    const QString& empty() const { return empty_; }
    void set_empty(const QString& text) { empty_ = text; }
    double t_last() const { return t_last_; }
    // The largest count of the last ranking's shown entries, 1 when none or 0.
    int mx() const { return mx_; }
    int repaint_requests() const { return repaint_requests_; }

    // Paints the race into a w x h area at the origin (the paint event's body).
    void paint_on(QPainter& p, double w, double h) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void prune();
    void request_repaint();

    int rows_;
    bool swatch_;
    std::vector<std::pair<QString, RaceRow>> items_;
    QString empty_;
    double t_last_;
    int mx_ = 1;
    int repaint_requests_ = 0;
};

}  // namespace ostrel::qtui
