#pragma once

// The latest gifts as a self-painted list: a new line slides in from the right with a pink shine,
// older lines glide down a row, a line that is no longer given vanishes. A gift's line turns from
// "Waiting" to "Delivered" in place. The owner hands over the whole list after every refresh; the
// ambient clock moves it. GUI thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

#include "ostrel/qtui/kit/motion/ambient.hpp"

class QPainter;

namespace ostrel::qtui {

// One line: key (identity only), who, what, status (the pill's text) and tone ("ok", "warn",
// "muted"; anything else paints as "muted").
struct FeedItem {
    QString key;
    QString who;
    QString what;
    QString status;
    QString tone;
    bool operator==(const FeedItem&) const = default;
};

struct FeedEntry {
    QString key;
    double born = 0.0;  // entrance start; 10 s back for a line shown without entrance
    double y = 0.0;     // slot top as painted now
    int ty = 0;         // slot top it belongs in
    QString who, what, status, tone;
};

// The pill's colours for a tone: text and fill (the fill is drawn at alpha 40).
struct ToneColors {
    QColor text;
    QColor fill;
};
ToneColors feed_tone(const QString& tone);

class GiftFeed : public QWidget, public AmbientClient {
public:
    static constexpr int ROW = 44;

    // Minimum height ROW x rows; joins the ambient clock.
    explicit GiftFeed(int rows = 5);

    // The lines, newest first; only the first `rows` are shown.
    void set_items(const std::vector<FeedItem>& items);
    void ambient_tick(double now) override;

    int rows() const { return rows_; }
    const std::vector<FeedEntry>& entries() const { return entries_; }
    bool primed() const { return primed_; }
    const QString& empty() const { return empty_; }
    void set_empty(const QString& text) { empty_ = text; }
    double t_last() const { return t_last_; }
    int repaint_requests() const { return repaint_requests_; }

    // Paints the feed into a w x h area at the origin at time `now` (the paint event's body).
    void paint_on(QPainter& p, double w, double h, double now, bool night) const;
    // The who text as painted for a widget `w` wide (elided to 35 % of it).
    static QString elided_who(const QString& who, double w);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void request_repaint();

    int rows_;
    std::vector<FeedEntry> entries_;
    bool primed_ = false;
    QString empty_;
    double t_last_;
    int repaint_requests_ = 0;
};

}  // namespace ostrel::qtui
