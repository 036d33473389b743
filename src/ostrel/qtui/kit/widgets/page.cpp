#include "ostrel/qtui/kit/widgets/page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ostrel/qtui/kit/stage/game_stage.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::widgets {

namespace {

// Python's html.escape with quotes: & < > " '.
QString escape_html(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The chips row. Qt gives an empty box layout a maximum size of 0, and a vertical box takes the
// smallest maximum width of its rows: an empty chips row would cap the titles at their text
// width and pull the action buttons in from the right edge.
class ChipsRow : public QHBoxLayout {
public:
    QSize maximumSize() const override {
        return isEmpty() ? QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX) : QHBoxLayout::maximumSize();
    }
};

// The action buttons' row: left to right at their size hints, wrapping to a further line where the
// next one would pass the right edge, so a stage of four buttons fits the window at its minimum size
// instead of widening the page past its view (which has no sideways scroll). Stretches take no room.
class WrapRow : public QHBoxLayout {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return flow(QRect(0, 0, w, 0), false); }
    QSize minimumSize() const override {
        QSize s;
        for (int i = 0; i < count(); ++i)
            if (QLayoutItem* it = itemAt(i); !it->isEmpty()) s = s.expandedTo(it->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        flow(r, true);
    }

private:
    int flow(const QRect& r, bool place) const {
        const QRect in = r.marginsRemoved(contentsMargins());
        int x = in.x(), y = in.y(), line = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* it = itemAt(i);
            if (it->isEmpty() || it->spacerItem()) continue;
            const QSize s = it->sizeHint().boundedTo(QSize(in.width(), QWIDGETSIZE_MAX)).expandedTo(it->minimumSize());
            if (x > in.x() && x + s.width() > in.x() + in.width()) {
                x = in.x();
                y += line + spacing();
                line = 0;
            }
            if (place) it->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + spacing();
            line = std::max(line, s.height());
        }
        const QMargins m = contentsMargins();
        return y + line - in.y() + m.top() + m.bottom();
    }
};

}  // namespace

Page::Page(const QString& title, const QString& subtitle, bool fill, QWidget* parent)
    : QScrollArea(parent), fill_(fill) {
    setObjectName("Page");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* outer = new QWidget;
    outer->setObjectName("PageBody");
    auto* row = hbox(outer);
    row->addStretch(0);
    auto* column = new QWidget;
    column->setObjectName("PageBody");
    column->setMaximumWidth(COLUMN_MAX);
    row->addWidget(column, 1);
    row->addStretch(0);
    body = vbox(column, {24, 24, 24, 28}, 20);

    stage = new GameStage;
    head_ = hbox(stage, {}, 10);
    titles_ = vbox(nullptr, {}, 6);
    kicker_ = label({}, "kicker");
    QFont f = kicker_->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    kicker_->setFont(f);
    kicker_->hide();
    titles_->addWidget(kicker_);
    h1_ = label(title, "h1");
    sub_ = new LinesLabel(subtitle);
    sub_->setProperty("role", "subtitle");
    titles_->addWidget(h1_);
    titles_->addWidget(sub_);
    head_->addLayout(titles_, 1);
    actions = new WrapRow;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    head_->addLayout(actions, 0);
    head_->setAlignment(actions, Qt::AlignTop);
    chips = new ChipsRow;
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    titles_->addLayout(chips);
    body->addWidget(stage);
    setWidget(outer);
}

QString Page::kicker_html(const QString& text) {
    if (text.isEmpty()) return {};
    return "<span style='color:#6D5BFF'>&#9632;</span>&nbsp;&nbsp;" + escape_html(text.toUpper());
}

void Page::set_kicker(const QString& text) {
    set_text(kicker_, kicker_html(text));
    kicker_->setVisible(!text.isEmpty());
}

void Page::set_stage(const std::string& mode, bool tall) {
    // First, so the stage's new margins apply to the row as it still stands.
    stage->set_mode(mode, tall);
    set_prop(kicker_, "role", "stageKicker");
    set_prop(h1_, "role", "stageH1");
    set_prop(sub_, "role", "stageSub");
    // A tall stage's subtitle is a status sentence that carries outside texts (folders, names,
    // refusals): its room is fixed, so no length of them moves the buttons or the cards below.
    if (tall) sub_->set_lines(STATUS_LINES);
    head_->removeItem(actions);
    // Still parented to head_ after removeItem: addLayout would refuse it ("already has a parent").
    actions->setParent(nullptr);
    // The buttons sit at the stage's foot: a status line that grows to a second line above them
    // moves nothing the streamer is about to press.
    titles_->addSpacing(10);
    titles_->addStretch(1);
    titles_->addLayout(actions);
    actions->addStretch(1);
}

stage::SaveBar* Page::save_bar(std::function<void()> save) {
    if (!save_bar_) {
        save_bar_ = new stage::SaveBar(this, std::move(save));
        // The bar floats over the page's foot: the column ends above it, so the vertical scroll
        // brings every control out from under it. The room stays while the bar is away, so a save
        // never shifts a page scrolled to its end.
        QMargins m = body->contentsMargins();
        m.setBottom(m.bottom() + save_bar_->height() + stage::SaveBar::GAP);
        body->setContentsMargins(m);
    }
    return save_bar_;
}

void Page::add(QWidget* w, int stretch) { body->addWidget(w, stretch); }

void Page::add(QLayout* l, int stretch) { body->addLayout(l, stretch); }

void Page::finish() {
    if (!fill_) body->addStretch(1);
}

}  // namespace ostrel::qtui::widgets

#include "moc_page.cpp"
