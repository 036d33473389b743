#pragma once

// What the status pages of every mode share: the names of the TikTok connection states, two text
// helpers and the connection row (a status dot, a bold name and a wrapped detail line).

#include <QFrame>
#include <QString>
#include <string_view>

class QHBoxLayout;
class QLabel;

namespace ostrel::qtui {
namespace widgets {
class Dot;
}

namespace pages {

// The shown name of a TikTok connection state; throws std::out_of_range for any other text.
QString tt_name(std::string_view state);

// "1 vote", "0 votes", "2 bosses" (with many "bosses"); an empty `many` counts as none.
QString plural(long long n, const QString& word, const QString& many = {});

// "ender_dragon" -> "Ender Dragon": underscores to spaces, a letter after a letter lower case,
// every other letter upper case.
QString mob_name(std::string_view m);

// A framed line: dot, name above detail, then whatever the page appends to `lay`.
class ConnRow : public QFrame {
public:
    explicit ConnRow(const QString& name);
    QHBoxLayout* const lay;
    widgets::Dot* const dot;
    QLabel* const name;
    QLabel* const detail;
    // A token name ("live", "muted") or a literal "#RRGGBB"; both setters change only on a change.
    void set(const QString& color, const QString& detail_text);
};

}  // namespace pages
}  // namespace ostrel::qtui
