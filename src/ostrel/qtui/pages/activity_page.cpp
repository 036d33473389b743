/*
 * Keeps a bounded store of log lines and shows those that pass the selected filter as coloured
 * HTML. New lines take one of two paths: while the page is live they are appended to the view,
 * otherwise they are only stored and the view is marked stale. render() rebuilds the view from the
 * store after a filter or theme change, or when a stale page goes live. Both paths use _match and
 * _html, so a line looks the same either way.
 */
#include "ostrel/qtui/pages/activity_page.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"

namespace ostrel::qtui::pages {

// _match compares against these texts and the constructor hides "Mobs" by its index 2, so a
// renamed or moved entry must be changed there too.
const QStringList ActivityPage::FILTERS{"All", "Gifts", "Mobs", "Problems"};

namespace {

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// Makes log text fit for insertHtml, where a "<" from a message would otherwise start a tag. Each
// source character is looked at once, so the "&" of a new entity is not escaped again: "<b>"
// becomes "&lt;b&gt;".
QString escape(const std::string& text) {
    QString out;
    const QString in = QString::fromStdString(text);
    out.reserve(in.size());
    for (QChar c : in) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&#x27;");
                break;
            case '\n':  // a record's exception text goes on its own line, not run into the message
                out += QLatin1String("<br>");
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

ActivityPage::ActivityPage(WindowServices& w, ActivityHost host)
    : widgets::Page("Activity", "Everything the app did, newest at the bottom.", true),
      w_(w),
      host_(std::move(host)) {
    folder_btn = widgets::button("Open log folder");
    actions->addWidget(folder_btn);

    auto* card = new widgets::Card(0, 0);
    auto* bar = new QFrame;
    bar->setObjectName("Toolbar");
    auto* row = widgets::hbox(bar, {20, 16, 20, 16}, 12);
    count = widgets::label({}, "muted");
    row->addWidget(count, 1);
    seg = new widgets::Segmented(FILTERS);
    row->addWidget(seg);
    const std::string& m = host_.mode;
    // The other modes, an unknown "" included, get no Mobs button; it is hidden, not removed, so
    // "Problems" stays at index 3.
    if (m != "survival" && m != "replace" && m != "blocks") seg->buttons().at(2)->hide();
    card->lay->addWidget(bar);

    view = new QPlainTextEdit;
    view->setObjectName("Log");
    view->setReadOnly(true);
    view->setMaximumBlockCount(static_cast<int>(KEEP));
    view->setMinimumHeight(420);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    card->lay->addWidget(view, 1);
    add(card, 1);
    finish();

    connect(seg, &widgets::Segmented::changed, this, [this](int) { render(); });
    connect(folder_btn, &QPushButton::clicked, this, [this] {
        if (host_.open_logs) host_.open_logs();
    });
    // The colours are written into each line's HTML, so a new theme needs the whole view rebuilt.
    connect(theme::manager(), &theme::ThemeManager::changed, this, [this](const QString&) { render(); });
}

// A line can match by its logger's name or by a word in its text, both case-sensitive:
// "gifts.queue" passes "Gifts" whatever it says. "Problems" looks at the level alone.
bool ActivityPage::_match(log::Level level, const std::string& name, const std::string& text) const {
    const QString& f = FILTERS.at(seg->index());
    if (f == "Gifts")
        return name.starts_with("gifts") || contains_any(text, {"GIFT", "DELIVERED", "TEST", "Gift"});
    if (f == "Mobs") return name.starts_with("mobs") || contains_any(text, {"WINNER", "Round winner"});
    if (f == "Problems") return level >= log::Level::WARNING;
    return true;
}

// The level is tested before the words, so a warning that contains "DELIVERED" still gets the
// warning colour. Bold starts only at ERROR.
QString ActivityPage::_html(log::Level level, const std::string& text) const {
    const char* key = level >= log::Level::WARNING                                        ? "warn_fg"
                      : contains_any(text, {"WINNER", "DELIVERED", "GIFT ", "CONNECTED"}) ? "ok_fg"
                                                                                          : "text";
    // The token's own text, as the theme table writes it.
    QString color;
    if (const theme::ThemeManager* m = theme::manager()) {
        const std::string_view t = m->t().at(key);
        color = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    } else {
        color = theme::tok(key).name();
    }
    const QString weight = level >= log::Level::ERROR ? "700" : "400";
    return "<span style=\"color:" + color + ";font-weight:" + weight + "\">" + escape(text) + "</span>";
}

// Counts stored lines, not the ones the filter lets through.
void ActivityPage::_count() {
    // Past the keep limit the stored lines are not all there were: say both.
    if (seen_ > lines_.size())
        widgets::set_text(count, "The newest " + QString::number(lines_.size()) + " of " +
                                     QString::number(seen_) + " line(s) since the app started");
    else
        widgets::set_text(count, QString::number(lines_.size()) + " line(s) since the app started");
}

void ActivityPage::add_lines(const std::vector<ActivityLine>& lines) {
    ++calls_;
    // Counts before the store is trimmed: 1990 kept lines plus 30 new ones leave 2000 in lines_
    // and, if none were dropped before, 2020 in seen_.
    seen_ += lines.size();
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    while (lines_.size() > KEEP) lines_.pop_front();
    if (!live_) {
        stale_ = true;
        _count();
        return;
    }

    QScrollBar* sb = view->verticalScrollBar();
    // Must be read before the insert, which moves the maximum. A reader at the bottom then follows
    // the new lines, while one who has scrolled up gets the old position back.
    const bool at_bottom = sb->value() == sb->maximum();
    const int keep_at = sb->value();
    QTextCursor cur(view->document());
    bool open = false;
    for (const ActivityLine& l : lines) {
        if (!_match(l.level, l.name, l.text)) continue;
        // The edit block opens at the first matching line and joins the batch into one change. A
        // batch with no match touches neither the document nor the scroll bar.
        if (!open) {
            cur.beginEditBlock();
            open = true;
        }
        cur.movePosition(QTextCursor::End);
        // The first paragraph of an empty document is already there.
        if (!view->document()->isEmpty()) cur.insertBlock();
        cur.insertHtml(_html(l.level, l.text));
    }
    if (open) {
        cur.endEditBlock();
        sb->setValue(at_bottom ? sb->maximum() : keep_at);
    }
    _count();
}

void ActivityPage::set_live(bool on) {
    live_ = on;
    // Without new lines since the page went off, the view is still right and no rebuild is needed.
    if (live_ && stale_) render();
}

void ActivityPage::render() {
    stale_ = false;
    view->clear();
    QStringList parts;
    for (const ActivityLine& l : lines_)
        if (_match(l.level, l.name, l.text)) parts << _html(l.level, l.text);
    view->appendHtml(parts.join("<br>"));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    _count();
}

}  // namespace ostrel::qtui::pages
