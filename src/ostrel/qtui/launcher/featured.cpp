/*
 * Paints the card and its text by hand, while Play and Gifts are real child buttons placed over it
 * by a layout. The two halves share no geometry object: the column width, the right margin and the
 * row positions are numbers repeated in both and have to agree. Featured keeps the four texts and
 * hands them to paint_featured at each paint; clicks leave as the play and gifts signals.
 */
#include "ostrel/qtui/launcher/featured.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/stage/game_tint.hpp"
#include "ostrel/qtui/launcher/cover.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {

using tokens::qc;

// Width of the painted text column; the button holder in the constructor has the same 420, so that
// the buttons line up under the text.
constexpr double COLUMN = 420;

// Half a pixel in from each edge, so the 1 px outline, which is centred on its path, covers whole
// pixels and is not cut at the widget's border.
QRectF inset(const QSizeF& size) { return QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5); }

}  // namespace

QColor play_glow(const QString& mode) {
    const std::string m = mode.toStdString();
    for (const auto& e : backdrop::GAME_LIGHT)
        if (e.mode == m) return qc(e.colours[0], 150);
    return qc("#C8B4FF", 150);
}

QRectF featured_meta_box(const QSizeF& size) {
    const QRectF r = inset(size);
    // The same column, top and height as the meta entry in paint_featured. If only one of them
    // moved, set_meta would repaint the wrong strip. A card 1000 wide has its box from x 539.5 to
    // 959.5.
    return QRectF(r.right() - 40 - COLUMN, r.top() + 196, COLUMN, 20);
}

void paint_featured(QPainter& p, const QSizeF& size, const FeaturedLook& look) {
    const QRectF r = inset(size);
    QPainterPath path;
    path.addRoundedRect(r, tokens::R_XL, tokens::R_XL);
    p.fillPath(path, qc(tokens::MILK));
    const QRectF art(r.left(), r.top(), 0.62 * r.width(), r.height());
    p.save();
    p.setClipPath(path, Qt::IntersectClip);
    // Radius 0 because the card's own clip, set just above, already rounds the outer corners; the
    // inner edge must stay straight for the melt.
    draw_cover(p, art, look.mode.toStdString(), 0);
    // Clear at 55 % of the cover's width and solid card colour at its right edge, so the cover
    // ends without a visible seam.
    QLinearGradient melt(QPointF(art.left() + 0.55 * art.width(), 0), QPointF(art.right(), 0));
    melt.setColorAt(0, qc(tokens::MILK, 0));
    melt.setColorAt(1, qc(tokens::MILK, 255));
    p.fillRect(art, melt);
    QLinearGradient shade(QPointF(0, r.bottom() - 90), QPointF(0, r.bottom()));
    shade.setColorAt(0, qc("#000000", 0));
    shade.setColorAt(1, qc("#000000", 90));
    p.fillRect(QRectF(r.left(), r.bottom() - 90, art.width(), 90), shade);
    const auto tint_hex = stage::game_tint(look.mode.toStdString());
    // A view only, so tint_hex stays a named local that outlives it.
    const std::string_view tint = tint_hex ? *tint_hex : tokens::VIOLET;
    QRadialGradient corner(QPointF(r.right() - 200, r.top()), 360);
    corner.setColorAt(0, qc(tint, 40));
    corner.setColorAt(1, qc(tint, 0));
    p.fillRect(r, corner);
    p.restore();

    const double x = r.right() - 40 - COLUMN;
    struct Line {
        QString text;
        std::string_view pen;
        QFont font;
        double top, height;
        int flags;
    };
    // Tops count from the card's upper edge and do not scale. In the fixed height of 300 the last
    // row ends at about 216, above the buttons, which stand on a 36 px bottom margin.
    const Line lines[] = {
        {QStringLiteral("LOADED NOW"), tokens::GOLD, _font(11, QFont::ExtraBold, 1.8), 38, 18,
         Qt::AlignLeft | Qt::AlignVCenter},
        {look.name, tokens::TEXT, _font(34, QFont::ExtraBold, -0.6), 62, 92,
         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
        {look.desc, tokens::TEXT_2, _font(15), 150, 48, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
        {look.meta, tokens::TEXT_3, _font(12, QFont::Bold, 0.6), 196, 20, Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const Line& l : lines) {
        p.setPen(qc(l.pen));
        p.setFont(l.font);
        // Cut at the box, never elided.
        p.save();
        const QRectF box(x, r.top() + l.top, COLUMN, l.height);
        p.setClipRect(box, Qt::IntersectClip);
        p.drawText(box, l.flags, l.text);
        p.restore();
    }
    // Drawn after the card's clip is gone, since that clip would cut away the outer half of the
    // line, and after the other layers so that they do not cover it.
    p.setPen(QPen(qc("#FFFFFF", 71), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    _milk_highlight(p, r, tokens::R_XL);
}

Featured::Featured(const QString& mode_, const QString& name_, const QString& desc_, const QString& meta_)
    : mode(mode_), name(name_), desc(desc_), meta(meta_) {
    setFixedHeight(300);
    auto* outer = new QHBoxLayout(this);
    // The right margin of 40 is the one the painted column keeps.
    outer->setContentsMargins(0, 0, 40, 36);
    outer->setSpacing(12);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);

    play_btn = new QPushButton("Play");
    play_btn->setObjectName("LaunchPlay");
    play_btn->setCursor(Qt::PointingHandCursor);
    play_btn->setFixedSize(148, 46);
    connect(play_btn, &QPushButton::clicked, this, slot(this, "featured play", [this] { Q_EMIT play(); }));
    gifts_btn = new QPushButton("Gifts");
    gifts_btn->setObjectName("LaunchOpen");
    gifts_btn->setCursor(Qt::PointingHandCursor);
    gifts_btn->setFixedSize(120, 46);
    connect(gifts_btn, &QPushButton::clicked, this, slot(this, "featured gifts", [this] { Q_EMIT gifts(); }));
    // The rule's brace stays open here and each branch below closes it after its colours. The
    // radius of 23 is half the height of 46, which makes the ends fully round.
    const QString common = "QPushButton{border-radius:23px;font-size:15px;font-weight:700;min-height:46px;";
    for (QPushButton* b : {play_btn, gifts_btn}) {
        const bool is_play = b == play_btn;
        b->setProperty("kind", is_play ? "play" : "secondary");
        // QWidget's own `size` property would swallow a dynamic "size"; the kit's sheet reads btnSize.
        b->setProperty("btnSize", "big");
        b->setStyleSheet(
            common + (is_play ? "background:#FFFFFF;color:#0B0A10;border:none}QPushButton:hover{background:"
                                "#F1EEFF}QPushButton:pressed{background:#DDD7F5}"
                              : "background:rgba(255,255,255,0.08);color:#F4F2FF;border:1px solid "
                                "rgba(255,255,255,0.16)}QPushButton:hover{background:rgba(255,255,255,"
                                "0.14)}"));
    }
    auto* glow = new QGraphicsDropShadowEffect(play_btn);
    glow->setBlurRadius(34);
    // With no offset the shadow spreads evenly and reads as a glow. Its colour is taken from the
    // mode once, at construction.
    glow->setOffset(0, 0);
    glow->setColor(play_glow(mode));
    play_btn->setGraphicsEffect(glow);
    buttons->addWidget(play_btn);
    buttons->addWidget(gifts_btn);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // A layout has no fixed width of its own, so the column goes into a plain widget; its
    // transparent background lets the painted card show through.
    auto* holder = new QWidget;
    holder->setLayout(column);
    holder->setFixedWidth(420);
    holder->setStyleSheet("background:transparent");
    outer->addWidget(holder);
}

void Featured::set_meta(const QString& m) {
    if (m == meta) return;
    meta = m;
    ++repaints_asked_;
    // Rounding outwards covers the box's half pixels: 196.5 to 216.5 becomes 196 to 217. The new
    // text is stored first because the repaint reads it from meta.
    update(featured_meta_box(QSizeF(size())).toAlignedRect());
}

void Featured::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The values follow the field order of FeaturedLook; all four are strings, so a swapped pair
    // would still compile.
    paint_featured(p, QSizeF(size()), {mode, name, desc, meta});
    p.end();
}

}  // namespace ostrel::qtui::launcher

#include "moc_featured.cpp"
