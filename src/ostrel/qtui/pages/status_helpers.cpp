/*
 * Turns connection, server and overlay state into the words and rows that the dashboards show. The
 * text helpers work only from their arguments and return a string, while the two row setters
 * choose a colour and a text and hand both to ConnRow::set, which updates the dot and the detail
 * line. A TikTok row is first built by tiktok_row and then filled by set_tiktok_row on each change
 * of state. No call leaves state behind in this code, so a refresh may repeat them with the same
 * snapshot.
 */
#include "ostrel/qtui/pages/status_helpers.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/gifts/settings.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::pages {

namespace {

// Reads exactly n ASCII digits from position at, building the number from the left: "2026" gives
// 2, 20, 202, 2026. The length is tested before any character is read, so a short name fails
// instead of running past its end. After a failure out may hold a partial number and must not be
// used.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

QString tt_name(std::string_view state) {
    for (const auto& [key, shown] : TT_NAMES)
        if (key == state) return qs(shown);
    // A new state needs an entry in TT_NAMES first. set_tiktok_row calls this before it touches
    // its row, so an unknown state leaves the row as it was.
    throw std::out_of_range("unknown TikTok state: " + std::string(state));
}

QString pretty_world(std::optional<std::string_view> name) {
    // An absent name becomes an empty view, so one test covers both cases.
    const std::string_view n = name.value_or(std::string_view{});
    if (n.empty()) return QStringLiteral("\u2013");
    // ttw_YYYYMMDD_HHMM at the start; whatever follows is ignored.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // For "ttw_20261020_113810_a503" the year is read at 4, the month at 8, the day at 10, the
    // hour at 13 and the minute at 15. The day's check proves only 12 characters, so the size test
    // has to come before n[12]. The && chain stops at the first part that does not fit.
    const bool matched = n.substr(0, 4) == "ttw_" && digits(n, 4, 4, year) && digits(n, 8, 2, month) &&
                         digits(n, 10, 2, day) && n.size() > 12 && n[12] == '_' && digits(n, 13, 2, hour) &&
                         digits(n, 15, 2, minute);
    if (!matched) return qs(n);
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    // Digits alone can still spell month 13 or February 30. The date check also keeps the month
    // within 1 to 12, which the index into MONTHS below relies on.
    if (!date.ok() || hour > 23 || minute > 59) return qs(n);
    // The hour is shown without padding and the minute with two digits, so 09 and 05 read "9:05".
    return QStringLiteral("Fresh world \u00B7 ") + QLatin1String(MONTHS[std::size_t(month - 1)]) +
           QLatin1Char(' ') + QString::number(day) + QStringLiteral(", ") + QString::number(hour) +
           QLatin1Char(':') + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
}

// Only exactly 1 takes the singular; 0 and negative numbers take the plural.
QString plural(long long n, const QString& word, const QString& many) {
    const QString noun = n == 1 ? word : (!many.isEmpty() ? many : word + QLatin1Char('s'));
    return QString::number(n) + QLatin1Char(' ') + noun;
}

// The underscores must become spaces first, since the capitals are set on the finished words:
// "ender_dragon", "ender dragon", "Ender Dragon".
QString mob_name(std::string_view m) {
    std::string s(m);
    for (char& c : s)
        if (c == '_') c = ' ';
    return qs(title_letters(s));
}

QString tiktok_sentence(std::string_view state, const QString& username) {
    if (state == "CONNECTED") return "You're live as @" + username + ".";
    if (state == "RECONNECTING") return QString::fromUtf8("Reconnecting to TikTok\u2026");
    if (state == "CONNECTING") return QString::fromUtf8("Connecting to TikTok\u2026");
    return "TikTok is not connected.";
}

// Answers only when the snapshot says disconnected, simulate is true and sim_live is not. The text
// is put together as the last attempt's answer, if there is one, followed by the advice for this
// kind of mode.
std::optional<QString> sim_live_off_detail(const Json& snap, bool has_card, const Json* cfg) {
    // A key that is absent or not a boolean counts as false.
    const auto flag = [&](const char* key) {
        const auto it = snap.find(key);
        return it != snap.end() && it->is_boolean() && it->get<bool>();
    };
    const auto tt = snap.find("tiktok");
    // A tiktok object without a state counts as disconnected, but a snapshot without that object
    // does not, so no advice appears before the state is known.
    const bool disconnected = tt != snap.end() && tt->is_object() &&
                              tt->value("state", std::string("DISCONNECTED")) == "DISCONNECTED";
    if (!disconnected || !flag("simulate") || flag("sim_live")) return std::nullopt;
    // The last attempt's own answer ("@name is not LIVE") leads: a Connect pressed while the LIVE
    // is off leaves its answer in the row, not only the advice that was there before the press.
    const auto why = tt->find("detail");
    const QString reason = why != tt->end() && why->is_string() && !why->get_ref<const std::string&>().empty()
                               ? qs(why->get<std::string>()) + QString::fromUtf8(" \u00B7 ")
                               : QString();
    if (has_card) return reason + QStringLiteral("Simulated LIVE is off: press Go LIVE on the Gameplay page");
    // Each run makes its own simulated LIVE: one started in another mode ended with that run.
    const QString lead = QStringLiteral(
        "Simulated LIVE is off, and this mode has no Go LIVE (a simulated LIVE ends at a mode switch). ");
    // An empty Gifts page has no Test button to point at.
    bool assigned = false;
    // Settings that cannot be loaded count as no gift assigned: the row then shows the longer
    // advice, and the refresh goes on.
    try {
        assigned = cfg && !gift_settings::load_rows(*cfg).empty();
    } catch (const std::exception&) {
    }
    return reason + lead + (assigned
                       ? QStringLiteral("Try gifts here with the Gifts page's Test buttons")
                       : QStringLiteral("Give a gift an action on the Gifts page, then try it with its Test "
                                        "button"));
}

QString browser_source_line(const Json& snap, const std::vector<std::string>& paths) {
    const Json* overlay = snap.is_object() ? &json_member(snap, "overlay") : nullptr;
    if (!overlay || !overlay->is_object()) return {};
    // A served port wins over the "off" reason. With port 8778 and the paths "/saveme" and
    // "/notify", the line says "links", gives the full address for the first page and only
    // "/notify" for the second.
    if (const Json& port = json_member(*overlay, "port"); port.is_number_integer() && !paths.empty()) {
        QString line = QStringLiteral("Browser Source link%1: <b>http://127.0.0.1:%2%3</b>")
                           .arg(paths.size() > 1 ? "s" : "")
                           .arg(port.get<long long>())
                           .arg(QString::fromStdString(paths.front()));
        for (std::size_t i = 1; i < paths.size(); ++i)
            line += QString::fromUtf8(" \u00b7 <b>") + QString::fromStdString(paths[i]) + "</b>";
        return line;
    }
    // The label renders rich text, so the reason is escaped; otherwise a "<" in it would be read
    // as markup.
    const Json& off = json_member(*overlay, "off");
    return off.is_string() ? QString::fromStdString(off.get<std::string>()).toHtmlEscaped() : QString();
}

QLabel* browser_source_label() {
    QLabel* urls = widgets::label({}, "small", true);
    // The addresses, or why there are none, are the streamer's to see, never folded into a tip.
    urls->setProperty(controls::KEEP_VISIBLE, true);
    urls->setTextFormat(Qt::RichText);
    urls->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urls->hide();
    return urls;
}

// One computed line decides both the text and the visibility, so the label cannot stay on show
// with nothing in it.
void show_browser_source_line(QLabel* label, const Json& snap, const std::vector<std::string>& paths) {
    const QString line = browser_source_line(snap, paths);
    widgets::set_text(label, line);
    widgets::set_shown(label, !line.isEmpty());
}

// A negative n is raised to 0 before the cast; as an unsigned size it would become a huge limit
// and let the whole text through.
QString first_chars(const std::string& s, int n) {
    return qs(utf8_prefix(s, static_cast<std::size_t>(std::max(n, 0))));
}

// The first match wins, so the order is the priority. What the server is doing now comes before
// the record of an earlier start, and among those records an immediate end comes before a failure,
// then the server's end, then a refused start. Moving a branch up can hide a more current message.
// The failure text is cut to 120 characters.
void set_server_row(ConnRow& row, const ServerView& server, const std::string& failure, bool starts_server,
                    const QString& offline) {
    if (server.state == "starting")
        row.set("warn_fg", QString::fromUtf8("Starting\u2026 please wait"));
    else if (server.state == "ours")
        row.set("warn_fg", QString::fromUtf8("Running \u00B7 not answering yet"));
    else if (server.state == "refused")
        row.set("#EF4444", QStringLiteral("RCON password refused"));
    else if (server.state == "named")
        row.set("warn_fg", QString::fromUtf8("Your server \u00B7 not answering yet"));
    else if (server.state == "other")
        row.set("#EF4444", "Port " + QString::number(server.port) + " is taken by another server");
    else if (!server.at_once.empty())
        row.set("#EF4444", QString::fromStdString(server.at_once));
    else if (!failure.empty())
        row.set("#EF4444", "Stopped during start: " + first_chars(failure, 120));
    else if (!server.ended.empty())
        row.set(ended_stopped(server) ? "muted" : "#EF4444", QString::fromStdString(ended_text(server)));
    else if (server.state == "none" && !server.refused.empty())
        row.set("#EF4444", QString::fromUtf8("Not started \u00B7 ") + QString::fromStdString(server.refused));
    else
        row.set("#EF4444", starts_server ? offline : offline + QString::fromUtf8(" \u00B7 this run starts no server (--no-server)"));
}

// While connected the detail is ignored and the user name takes its place, so an old failure text
// cannot stand beside "Connected". In other states an empty detail leaves just the state's name,
// without the separator.
void set_tiktok_row(ConnRow* row, std::string_view state, const QString& detail, const QString& username) {
    const bool live = state == "CONNECTED";
    QString part;
    if (!detail.isEmpty() && !live)
        part = detail;
    else if (live)
        part = "@" + username;
    const QString color = live                                                 ? "live"
                          : (state == "CONNECTING" || state == "RECONNECTING") ? "warn_fg"
                                                                               : "muted";
    QString text = tt_name(state);
    if (!part.isEmpty()) text += QString::fromUtf8(" \u00B7 ") + part;
    row->set(color, text);
}

// The layout is made first because lay is declared first in the class, and the body then fills it.
// Adding the dot, the name and the detail to it makes the row their parent, so they are deleted
// with the row. The text column has the stretch and takes the spare width, which leaves controls
// added later at the right end.
ConnRow::ConnRow(const QString& row_name)
    : lay(widgets::hbox(this, {14, 12, 14, 12}, 12)),
      dot(new widgets::Dot(10)),
      name(widgets::label(row_name, "strong")),
      detail(new widgets::LinesLabel) {
    setObjectName("Subtle");
    // The details (plain text) carry TikTok's failure texts, the pool's errors and player names.
    // Its room is DETAIL_LINES lines whatever it says (a longer text is cut, whole in its
    // tooltip), and no word of it widens the card: the controls beside and below stay put.
    detail->setProperty("role", "muted");
    detail->set_lines(DETAIL_LINES);
    lay->addWidget(dot, 0, Qt::AlignVCenter);
    auto* col = widgets::vbox(nullptr, {}, 2);
    col->addWidget(name);
    col->addWidget(detail);
    lay->addLayout(col, 1);
}

void ConnRow::set(const QString& color, const QString& detail_text) {
    dot->set(color);
    widgets::set_text(detail, detail_text);
}

std::tuple<ConnRow*, QLineEdit*, QPushButton*> tiktok_row(const Json* cfg) {
    auto* row = new ConnRow("TikTok");
    auto* user = new QLineEdit;
    user->setPlaceholderText("your TikTok username");
    user->setFixedWidth(170);
    user->setFixedHeight(36);
    // Each step down yields a null pointer unless the level above is an object, so a missing
    // configuration or section leaves the field empty and its placeholder text visible.
    const Json* tiktok = cfg && cfg->is_object() ? &json_member(*cfg, "tiktok") : nullptr;
    const Json* name = tiktok && tiktok->is_object() ? &json_member(*tiktok, "username") : nullptr;
    if (name && name->is_string() && name->get_ref<const std::string&>() != "YOUR_TIKTOK_USERNAME")
        user->setText(QString::fromStdString(name->get<std::string>()));
    auto* connect = widgets::button("Connect", "primary", "small");
    // As large as either caption in either kind (Disconnect is the secondary one): the field and
    // the detail beside it keep their places, so the detail its lines and its room.
    widgets::hold_largest(connect, {"Connect", "Disconnect"}, {"primary", "secondary"});
    // At the row's top: a failure text that takes more lines grows the row downwards and leaves
    // the field and Connect where the streamer pressed.
    auto* controls = widgets::hbox(nullptr, {}, row->lay->spacing());
    controls->addWidget(user);
    controls->addWidget(connect);
    auto* top = widgets::vbox(nullptr, {}, 0);
    top->addLayout(controls);
    top->addStretch(1);
    row->lay->addLayout(top);
    widgets::keep_in_sight(user);
    widgets::keep_in_sight(connect);
    // The field and the button now belong to the row; the caller gets plain pointers that are
    // valid only as long as the row lives.
    return {row, user, connect};
}

}  // namespace ostrel::qtui::pages
