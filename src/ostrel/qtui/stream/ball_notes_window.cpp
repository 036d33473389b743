/*
 * Queues text lines, shows as many as fit and animates them over a background that a capture can
 * key out. update_state filters a summary's notes and hands the new ones to push, which fills
 * `waiting` and starts the timer. _tick drops expired lines, moves waiting ones into `active` and
 * eases them to their places, while paintEvent draws `active` and caches the images. The free
 * functions hold the arithmetic, and the methods feed them the current configuration. A line's age
 * runs on motion::now() and a note's age on wall_, so the two kinds of time must not be mixed.
 */
#include "ostrel/qtui/stream/ball_notes_window.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

namespace {

const Json& section(const Json& cfg) {
    // Stands in when `playrooms` is not an object, so that callers fall through to their defaults.
    // It is static because a reference to it is returned.
    static const Json none = Json::object();
    const Json& pr = json_member(cfg, "playrooms");
    return pr.is_object() ? pr : none;
}

// Draws the text with its baseline start at (0, 0) into two images of one size and one origin, so
// that paintEvent can put both at the same point.
void rasterise(BallNotesWindow::Line& ln, const QFont& font, double outline, qreal dpr) {
    QPainterPath path;
    path.addText(QPointF(0, 0), font, QString::fromStdString(ln.text));
    // The shipped font's glyphs have overlapping contours ("+", "A"): even-odd filling would punch
    // holes where they cross.
    path.setFillRule(Qt::WindingFill);
    // The stroke is centred on the contour, so half of `outline` lies outside the letter and the
    // fill covers the other half. At 64 px the outline is 5.76, of which 2.88 shows.
    QPainterPathStroker stroker;
    stroker.setWidth(outline);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath rim = stroker.createStroke(path);
    const QRectF box = rim.boundingRect().united(path.boundingRect());
    // Rounded outwards with one unit to spare on each side, so that antialiased edges are not cut.
    // A left edge at -2.9 gives an origin of -4; with a right edge at 40.2 the width is ceil(45.2)
    // = 46 pixels at ratio 1, and 68 at ratio 1.5.
    ln.origin = QPointF(std::floor(box.left()) - 1, std::floor(box.top()) - 1);
    const QSize size(int(std::ceil((box.right() - ln.origin.x() + 1) * dpr)),
                     int(std::ceil((box.bottom() - ln.origin.y() + 1) * dpr)));
    const auto draw = [&](const QPainterPath& shape, const QColor& color) {
        QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // Must be set before the painter opens: the painter then works in logical units while the
        // image holds device pixels.
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(-ln.origin);
        p.fillPath(shape, color);
        return img;
    };
    ln.rim = draw(rim, QColor(10, 10, 12, 230));
    ln.fill = draw(path, QColor(QString::fromStdString(ln.color)));
    // The key of the cached images: paintEvent rasterises again when either value differs from the
    // current one. Text and colour are not part of it, since push sets them before the line is
    // queued.
    ln.path_px = font.pixelSize();
    ln.path_dpr = dpr;
}

}  // namespace

QColor notify_bg(const Json& cfg) {
    const Json& pr = section(cfg);
    const std::string background = text_or(pr, "notify_background", "");
    if (background == "green") return QColor(0x00, 0xFF, 0x00);
    if (background == "dark") return QColor(20, 22, 26);
    // paintEvent tests for this zero alpha to clear the window instead of filling it.
    if (background == "transparent") return QColor(0, 0, 0, 0);
    return color_or(pr, "notify_color", QColor("#FF00FF"));
}

NotesLook notes_look(const Json& cfg) {
    const Json& pr = section(cfg);
    // Each field is passed as the fallback of the read that overwrites it, so a default is changed
    // in NotesLook alone. Nothing is limited to a range here; the users of the font size, the
    // window size and the queue bound apply their own lower limits.
    NotesLook l;
    l.background = text_or(pr, "notify_background", l.background);
    l.font_size = whole(num_or(pr, "notify_font_size", l.font_size));
    l.spacing = whole(num_or(pr, "notify_spacing", l.spacing));
    l.duration = num_or(pr, "notify_duration", l.duration);
    l.align = text_or(pr, "notify_align", l.align);
    l.anchor = text_or(pr, "notify_anchor", l.anchor);
    l.margin = whole(num_or(pr, "notify_margin", l.margin));
    l.width = whole(num_or(pr, "notify_width", l.width));
    l.height = whole(num_or(pr, "notify_height", l.height));
    l.on_top = flag_or(pr, "notify_on_top", l.on_top);
    l.max_queue = whole(num_or(pr, "notify_max_queue", l.max_queue));
    return l;
}

// n lines take n * line_h + (n - 1) * spacing, so one extra spacing on the height turns the
// question into a plain division. With height 900, margin 24, line height 75 and spacing 14 it is
// floor(866 / 89) = 9. The minimum of 1 lets _tick drain the queue even in a window too small for
// a line.
int notes_capacity(double height, int margin, double line_h, int spacing) {
    const double h = height - 2.0 * margin;
    const double step = line_h + spacing;
    const double n = std::floor((h + spacing) / std::max(1.0, step));
    return std::max(1, whole(n));
}

std::vector<double> notes_targets(int n, double height, double line_h, int spacing, int margin,
                                  const std::string& anchor) {
    // Two lines of 75 with spacing 14 make a block of 164. In a height of 900 with margin 24 the
    // first top is 24 for "top", 368 for "middle", which ignores the margin, and 712 for any other
    // anchor; the second line follows 89 lower.
    const double block = n * line_h + std::max(0, n - 1) * double(spacing);
    double top = height - margin - block;
    if (anchor == "top")
        top = margin;
    else if (anchor == "middle")
        top = (height - block) / 2.0;
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(top + i * (line_h + spacing));
    return out;
}

// With a hold of 3 s, age 0.11 gives 0.5, ages from 0.22 up to 3.22 give 1.0, and age 3.445 gives
// 0.5 again.
double notes_alpha(double age, double hold) {
    constexpr double in = BallNotesWindow::FADE_IN;
    if (age < in) return age / in;
    if (age < in + hold) return 1.0;
    return std::max(0.0, 1.0 - (age - in - hold) / BallNotesWindow::FADE_OUT);
}

BallNotesWindow::BallNotesWindow(WindowServices& services, QWidget* owner, WallClock wall)
    : shell::StreamWindow(owner, Qt::Window | Qt::FramelessWindowHint),
      services_(services),
      wall_(std::move(wall)) {
    // In seconds, the unit in which update_state compares note times.
    if (!wall_) wall_ = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    setWindowTitle(TITLE);
    // The picture is keyed out by the capture, so nothing is ever drawn on it but the lines, and the
    // capture finds the window by its fixed title. What the empty window is for goes in the tooltip,
    // a window of its own that no window capture takes in.
    setToolTip(HINT);
    setAccessibleDescription(HINT);
    timer.setInterval(TICK_MS);
    connect(&timer, &QTimer::timeout, this, [this] { _tick(); });
    // Gives the window its size and flags before it is first shown. A virtual call in a
    // constructor reaches this class's own version.
    restyle();
}

NotesLook BallNotesWindow::look() const {
    const auto c = services_.config();
    return notes_look(config_of(c));
}

// Lines already showing need no care here: the next _tick eases them towards the new places, and
// paintEvent redraws their images if the font size changed.
void BallNotesWindow::restyle() {
    const NotesLook l = look();
    setAttribute(Qt::WA_TranslucentBackground, l.background == "transparent");
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != l.on_top) {
        // Setting the flags hides a shown window.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, l.on_top);
        if (shown) show();
    }
    resize(std::max(1, l.width), std::max(1, l.height));
    update();
}

void BallNotesWindow::update_state(const Json& summary) {
    const Json& notes = json_member(summary, "ball_notes");
    const double now = wall_();
    if (notes.is_array()) {
        for (const Json& note : notes) {
            if (!note.is_array() || note.size() < 4 || !note[0].is_number()) continue;
            const auto id = static_cast<std::int64_t>(note[0].get<double>());
            if (id <= seen_) continue;
            // Advanced before the age test, so a note skipped as too old is not taken up by the
            // next summary, where that test no longer applies. Ids have to rise along the list:
            // one at or below `seen_` counts as already handled.
            seen_ = id;
            const double made = note[3].is_number() ? note[3].get<double>() : now;
            if (first_ && now - made > 5.0) continue;
            push(note[1].is_string() ? note[1].get<std::string>() : std::string(),
                 note[2].is_string() ? note[2].get<std::string>() : std::string());
        }
    }
    // Cleared even by a summary without notes, so the age test belongs to the first call alone.
    first_ = false;
}

void BallNotesWindow::push(const std::string& text, const std::string& color) {
    Line line;
    line.text = text;
    line.color = color;
    waiting.push_back(std::move(line));
    // Only waiting lines count towards the bound, not those on screen. A negative bound acts as 0,
    // which drops the new line as well.
    const int cap = look().max_queue;
    while (!waiting.empty() && int(waiting.size()) > std::max(0, cap)) waiting.pop_front();
    // Starting a running QTimer restarts its interval, so a burst of pushes must not reach start()
    // again.
    if (!animating_) {
        animating_ = true;
        if (motion::timers_enabled()) timer.start();
    }
}

// Measuring and rasterising share this font, so widths include the 2 percent of extra letter
// spacing and match the drawn glyphs.
QFont BallNotesWindow::_font() const {
    QFont f = look::ui_font(std::max(1, look().font_size), QFont::ExtraBold);
    f.setLetterSpacing(QFont::PercentageSpacing, 102);
    return f;
}

double BallNotesWindow::_line_h() const {
    const QFontMetricsF fm(_font());
    return fm.ascent() + fm.descent();
}

int BallNotesWindow::_capacity() const {
    const NotesLook l = look();
    return notes_capacity(height(), l.margin, _line_h(), l.spacing);
}

std::vector<double> BallNotesWindow::_targets() const {
    const NotesLook l = look();
    return notes_targets(int(active.size()), height(), _line_h(), l.spacing, l.margin, l.anchor);
}

double BallNotesWindow::_alpha(const Line& ln, double now) const {
    return notes_alpha(now - ln.born, look().duration);
}

// The order matters: expired lines go first so that their places can be filled in the same tick,
// and the targets are computed once the number of lines is final.
void BallNotesWindow::_tick() {
    const double now = motion::now();
    const double hold = look().duration;
    // A line leaves once its age has reached its whole life (a nanosecond's slack for the sum's
    // rounding: 0.22 + 3.0 + 0.45 is a hair above 3.67 in binary).
    const double life = FADE_IN + hold + FADE_OUT - 1e-9;
    std::erase_if(active, [&](const Line& ln) { return now - ln.born >= life; });
    const int capacity = _capacity();
    while (!waiting.empty() && int(active.size()) < capacity) {
        Line ln = std::move(waiting.front());
        waiting.pop_front();
        // Age counts from here, so time spent waiting does not shorten the display.
        ln.born = now;
        active.push_back(std::move(ln));
    }
    const std::vector<double> targets = _targets();
    for (std::size_t i = 0; i < active.size(); ++i) {
        Line& ln = active[i];
        // A new line takes its place at once; later each tick covers a quarter of the remaining
        // way, so from 113 towards 24 it goes to 90.75 and then to about 74.1. The step is per
        // tick, so changing TICK_MS changes the speed.
        ln.y = ln.y ? *ln.y + (targets[i] - *ln.y) * 0.25 : targets[i];
    }
    if (active.empty() && waiting.empty()) {
        timer.stop();
        animating_ = false;
    }
    // Also needed on the tick that stops the timer, to wipe the last line from the window.
    update();
}

void BallNotesWindow::paintEvent(QPaintEvent*) {
    const auto c = services_.config();
    const Json& config = config_of(c);
    const NotesLook l = notes_look(config);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor bg = notify_bg(config);
    if (bg.alpha() == 0) {
        // Source mode replaces the pixels; blending a transparent colour over them would change
        // nothing.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.fillRect(rect(), bg);
    }
    const QFont font = _font();
    const QFontMetricsF fm(font);
    const double now = motion::now();
    const double outline = std::max(2.0, font.pixelSize() * 0.09);
    for (Line& ln : active) {
        const double a = notes_alpha(now - ln.born, l.duration);
        if (a <= 0 || !ln.y) continue;
        const QString text = QString::fromStdString(ln.text);
        if (ln.path_px != font.pixelSize() || ln.path_dpr != devicePixelRatioF() || ln.fill.isNull())
            rasterise(ln, font, outline, devicePixelRatioF());
        const double w = fm.horizontalAdvance(text);
        // A text wider than the window gets a negative x and is cut equally on both sides.
        double x = (width() - w) / 2.0;
        if (l.align == "left")
            x = l.margin;
        else if (l.align == "right")
            x = width() - l.margin - w;
        // The rim (the outline's stroke in RGBA 10, 10, 12, 230) first, then the letters in the
        // line's colour over its inner half, both at the line's opacity.
        const QPointF at(x + ln.origin.x(), *ln.y + fm.ascent() + ln.origin.y());
        p.setOpacity(a);
        p.drawImage(at, ln.rim);
        p.drawImage(at, ln.fill);
    }
    p.setOpacity(1.0);
}

}  // namespace ostrel::qtui::stream
