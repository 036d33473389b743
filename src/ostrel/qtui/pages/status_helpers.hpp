#pragma once

// What the status pages of every mode share: the names of the TikTok connection states, two text
// helpers and the connection row (a status dot, a bold name and a wrapped detail line).

#include <QFrame>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ostrel/bridge/server_view.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"
#include "ostrel/util/json.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel::qtui {
namespace widgets {
class Dot;
}

namespace pages {

// The shown names of the four TikTok connection states, in the states' order (UTF-8).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> TT_NAMES{{
    {"DISCONNECTED", "Disconnected"},
    {"CONNECTING", "Connecting\u2026"},
    {"CONNECTED", "Connected"},
    {"RECONNECTING", "Reconnecting\u2026"},
}};

// The months' short names, January first, written by hand: a shown date must not follow the
// machine's locale.
inline constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The shown name of a TikTok connection state; throws std::out_of_range for any other text.
QString tt_name(std::string_view state);

// A pool world's folder name as a title: "ttw_20261020_113810_a503" -> "Fresh world · Oct 20,
// 11:38" (the digits are the local time the pool made it; no zone conversion). Any other name
// comes back unchanged, digits that form no date and time included; empty or absent gives "–".
QString pretty_world(std::optional<std::string_view> name);

// The first n characters of UTF-8 text counted in code points: a cut never splits a surrogate pair.
QString first_chars(const std::string& s, int n);

// "1 vote", "0 votes", "2 bosses" (with many "bosses"); an empty `many` counts as none.
QString plural(long long n, const QString& word, const QString& many = {});

// "ender_dragon" -> "Ender Dragon": underscores to spaces, a letter after a letter lower case,
// every other letter upper case.
QString mob_name(std::string_view m);

// The status sentence about TikTok for a connection state: "You're live as @<username>." while
// connected, "Reconnecting to TikTok…", "Connecting to TikTok…", else "TikTok is not connected.".
QString tiktok_sentence(std::string_view state, const QString& username);

// The TikTok row's detail while the program simulates TikTok and the simulated streamer is off
// air (Connect can then only answer "not LIVE"): where it goes LIVE. Only Survival, Block
// Destruction and Chunk Replacement have the Go LIVE button (`has_card`); the other modes say that
// they have none (a simulated LIVE ends at a mode switch) and how to try gifts without it: the Gifts
// page's Test buttons where `cfg` assigns a gift, else how to get one. The last attempt's answer
// (the snapshot's TikTok detail, "@name is not LIVE") leads it, so a Connect pressed meanwhile
// leaves its answer. None in any other state.
std::optional<QString> sim_live_off_detail(const Json& snap, bool has_card, const Json* cfg = nullptr);

// The Browser Source line of the overlay pages at `paths` ("/saveme", "/notify"), as rich text, from
// the snapshot's "overlay" (what the overlay web server serves now): the first page's address on the
// port served and the other paths after it, or why the pages are off; empty before the window
// reported its server.
QString browser_source_line(const Json& snap, const std::vector<std::string>& paths);
// The label a dashboard shows browser_source_line in: small, rich text, selectable, kept visible
// when the card folds its tips, hidden until a snapshot says what the overlay serves.
QLabel* browser_source_label();
// Sets `label` to browser_source_line, hidden while it is empty.
void show_browser_source_line(QLabel* label, const Json& snap, const std::vector<std::string>& paths);

class ConnRow;
// The TikTok row of a dashboard: "live", "warn_fg" (connecting, reconnecting) or "muted", and the
// state's name followed by " · " and the detail (not while connected) or "@<username>" (connected).
void set_tiktok_row(ConnRow* row, std::string_view state, const QString& detail, const QString& username);

// The Minecraft row of a dashboard while the game does not answer, from the snapshot's one field
// about the folder's server: "Starting… please wait" only for this run's own start; "Running · not
// answering yet" for the folder's server started otherwise; the refused password and the taken
// port in red; else the words for a start that ended at once (the jar may be no server), "Stopped
// during start: <failure>", the end of the server, "Not started · <why>"
// for a start that launched nothing, or `offline` ("Offline"; under --no-server, `starts_server`
// false, it says that this run starts none).
void set_server_row(ConnRow& row, const ServerView& server, const std::string& failure, bool starts_server,
                    const QString& offline = QStringLiteral("Offline"));

// A framed line: dot, name above detail, then whatever the page appends to `lay`. The detail keeps
// the room of DETAIL_LINES lines whatever it says (a player's name, TikTok's failure, a folder): no
// state or length of its text moves what the streamer is about to press beside or below it.
class ConnRow : public QFrame {
public:
    static constexpr int DETAIL_LINES = 3;
    explicit ConnRow(const QString& name);
    QHBoxLayout* const lay;
    widgets::Dot* const dot;
    QLabel* const name;
    widgets::LinesLabel* const detail;
    // A token name ("live", "muted") or a literal "#RRGGBB"; both setters change only on a change.
    void set(const QString& color, const QString& detail_text);
};

// The dashboards' TikTok row, (row, username field, "Connect" button), the two in the row's
// layout. The field is filled from the configuration's "tiktok.username" (left empty while it is
// the first configuration's placeholder or not a text).
std::tuple<ConnRow*, QLineEdit*, QPushButton*> tiktok_row(const Json* cfg);

}  // namespace pages
}  // namespace ostrel::qtui
