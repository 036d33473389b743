/*
 * Paints the SAVE ME window in two stages: save_me_layout turns the summary, the clock and the
 * picture's size into a list of elements without a painter, and paintEvent draws that list in
 * order. SaveMeWindow::layout joins them, loading the gift picture first so that its size can go
 * into the pure function. The list carries only the picture's rectangle; the pixels stay in icon_.
 * The fill and the frame take their geometry from the widget, texts and pictures from the list.
 */
#include "ostrel/qtui/stream/save_me_window.hpp"

#include <QDateTime>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/qtui/stream/overlay_look.hpp"
#include "ostrel/qtui/stream/reset_hold.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel::qtui::stream {

namespace {

// Side of the square for the gift picture or its "?"; in a window 380 wide it starts at x = (380 -
// 210) / 2 = 85.
constexpr double BOX = 210.0;
constexpr QRgb HOLD = 0xFFFCD34D;  // amber: a countdown that waits

const Json& gift_of(const Json& pk) {
    static const Json none = Json::object();
    const Json& g = json_member(pk, "save_gift");
    return g.is_object() ? g : none;
}

QString icon_of(const Json& gift) { return QString::fromStdString(text_or(gift, "icon", "")); }

// The wall-clock time of the newest "SAVED!" note, none when there is none.
std::optional<double> last_saved(const Json& pk) {
    const Json& notes = json_member(pk, "notes");
    if (!notes.is_array()) return std::nullopt;
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        // A note is read by position, the text at 1 and the time at 3, so shorter entries are
        // skipped.
        if (!it->is_array() || it->size() < 4) continue;
        // The first match from the end decides: if its time is no number the answer is none, and
        // older saves are not tried.
        if ((*it)[1].is_string() && (*it)[1].get<std::string>() == "SAVED!")
            return (*it)[3].is_number() ? std::optional((*it)[3].get<double>()) : std::nullopt;
    }
    return std::nullopt;
}

SaveMeElement text(QRectF rect, const char* t, int px, QColor color) {
    return {SaveMeElement::TEXT, rect, QString::fromUtf8(t), px, color};
}

}  // namespace

// A started second counts as a whole one: 12.3 becomes 13.299 and shows 13, while 12.0 becomes
// 12.999 and shows 12. Below 0.001 the figure is 0.
QString save_me_figure(double remaining) {
    const double v = std::max(0.0, std::trunc(remaining + 0.999));
    // NaN has already become 0 in std::max, which returns its first argument when the comparison
    // fails; infinity gets through and is turned into 0 here.
    return QString::number(std::isfinite(v) ? v : 0.0, 'f', 0);
}

std::vector<SaveMeElement> save_me_layout(const Json& pk, bool chroma, double now,
                                          std::optional<QSizeF> picture_size, double width) {
    std::vector<SaveMeElement> out;
    out.push_back({SaveMeElement::FILL, QRectF(0, 0, width, 560), {}, 0, {}});
    const Json& reset = json_member(pk, "reset");
    if (!py_truthy(reset)) {
        // A save stamped 100.0 shows at 102.9 and is gone at 103.0.
        if (auto t = last_saved(pk); t && now - *t < 3.0)
            out.push_back(text(QRectF(0, 220, width, 100), "SAVED!", 72, QColor("#4ADE80")));
        return out;
    }
    // A countdown on hold says so where the countdown shows: the figure greyed, and why it waits.
    const std::optional<std::string> hold = reset_hold(reset);
    // A chroma background gets no frame. For this element px is the pen's width, not a text size.
    if (!chroma) out.push_back({SaveMeElement::FRAME, {}, {}, 5, hold ? QColor(HOLD) : QColor("#EF4444")});
    if (hold)
        out.push_back(text(QRectF(0, 18, width, 40), "ON HOLD", 32, QColor(HOLD)));
    else
        out.push_back(text(QRectF(0, 18, width, 40), "RESET IN", 32, QColor("#FCA5A5")));
    out.push_back({SaveMeElement::TEXT, QRectF(0, 52, width, 140),
                   save_me_figure(num_or(reset, "remaining", 0)), 128,
                   hold ? QColor("#9CA3AF") : QColor("#FFFFFF")});
    // The reason fills y 172 to 198, over the lower end of the figure's rectangle (52 to 192) and
    // just above the picture box at 200.
    if (hold)
        out.push_back({SaveMeElement::TEXT, QRectF(0, 172, width, 26), QString::fromStdString(*hold), 20,
                       QColor(HOLD)});
    const Json& gift = gift_of(pk);
    const QRectF box((width - BOX) / 2, 200, BOX, BOX);
    // The size alone is not enough: the window keeps its last picture when a gift names no icon,
    // so without the icon test an earlier gift's picture would appear for this one.
    if (!icon_of(gift).isEmpty() && picture_size && !picture_size->isEmpty()) {
        // Fitted and centred: a 64 x 32 picture becomes 210 x 105 and sits 52.5 below the top of
        // the box.
        const QSizeF s = picture_size->scaled(BOX, BOX, Qt::KeepAspectRatio);
        out.push_back(
            {SaveMeElement::PICTURE,
             QRectF(box.x() + (BOX - s.width()) / 2, box.y() + (BOX - s.height()) / 2, s.width(), s.height()),
             {},
             0,
             {}});
    } else {
        out.push_back(text(box, "?", 120, QColor("#9CA3AF")));
    }
    out.push_back({SaveMeElement::TEXT, QRectF(0, 420, width, 70), QStringLiteral("SAVE ME!"), 60, GOLD});
    const std::string name = text_or(gift, "name", "");
    out.push_back({SaveMeElement::TEXT, QRectF(0, 492, width, 40),
                   name.empty() ? QStringLiteral("No SAVE RESET gift assigned")
                                : QStringLiteral("Send ") + QString::fromStdString(name),
                   22, QColor("#E5E7EB")});
    return out;
}

QImage load_gift_picture(const QString& path) {
    std::string bytes;
    try {
        bytes = read_file(path.toStdString(), PICTURE_FILE_MB);
    } catch (const FileRefused& e) {
        gui_log().warning("Gift picture not shown: %s", std::string(e.what()));
        return {};
    } catch (const std::filesystem::filesystem_error&) {
        return {};  // gone since the engine named it: the window shows "?"
    }
    // Bytes that do not decode give a null image, which layout() treats as no picture.
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

SaveMeWindow::SaveMeWindow(WindowServices& services, QWidget* owner, WallClock wall, Loader load)
    : OverlayWindow(services, TITLE, 380, 560, owner), wall_(std::move(wall)), load_(std::move(load)) {
    // Calling an empty std::function throws, so both get their defaults before the first layout.
    if (!wall_) wall_ = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    if (!load_) load_ = load_gift_picture;
}

void SaveMeWindow::take_icon() {
    const QString icon = icon_of(gift_of(pk()));
    if (icon.isEmpty() || icon == icon_path_) return;
    // The path is kept before loading, so a picture that fails to load is not tried again at every
    // paint; only a different path starts a new load.
    icon_path_ = icon;
    icon_ = load_(icon);
}

std::vector<SaveMeElement> SaveMeWindow::layout() {
    std::optional<QSizeF> picture;
    // Without a pending countdown no picture is drawn, so none is loaded.
    if (py_truthy(json_member(pk(), "reset"))) {
        take_icon();
        if (!icon_.isNull()) picture = QSizeF(icon_.size());
    }
    return save_me_layout(pk(), chroma(), wall_(), picture, double(width()));
}

void SaveMeWindow::paintEvent(QPaintEvent*) {
    // Built before painting starts, since it may read a file and replace icon_.
    const std::vector<SaveMeElement> elements = layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const SaveMeElement& e : elements) {
        switch (e.kind) {
            case SaveMeElement::FILL:
                p.fillRect(rect(), bg());
                break;
            case SaveMeElement::FRAME:
                p.setPen(QPen(e.color, e.px));
                p.setBrush(Qt::NoBrush);
                // The inset of 3 keeps the 5 px pen, which reaches 2.5 px to either side of its
                // line, inside the window.
                p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 20, 20);
                break;
            case SaveMeElement::TEXT:
                mc_text(p, e.rect, e.text, e.px, e.color);
                break;
            case SaveMeElement::PICTURE:
                // Scaled from the loaded image at each paint, so icon_ keeps its full resolution.
                p.drawImage(e.rect.topLeft(), icon_.scaled(e.rect.size().toSize(), Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation));
                break;
        }
    }
}

}  // namespace ostrel::qtui::stream
