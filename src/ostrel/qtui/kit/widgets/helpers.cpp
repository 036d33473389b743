#include "ostrel/qtui/kit/widgets/helpers.hpp"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSizePolicy>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <utility>
#include <QVBoxLayout>
#include <QWidget>

namespace ostrel::qtui::widgets {

namespace {

template <class Layout>
Layout* box(QWidget* w, Margins m, int spacing) {
    auto* layout = w ? new Layout(w) : new Layout;
    layout->setContentsMargins(m.left, m.top, m.right, m.bottom);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QLabel* label(const QString& text, const QString& role, bool wrap, const Props& props) {
    auto* l = new QLabel(text);
    if (!role.isEmpty()) l->setProperty("role", role);
    for (const auto& [name, value] : props) l->setProperty(name, value);
    if (wrap) l->setWordWrap(true);
    if (role == "h1") {
        QFont f = l->font();
        f.setLetterSpacing(QFont::PercentageSpacing, 97);
        l->setFont(f);
    }
    return l;
}

void set_prop(QWidget* w, const char* name, const QVariant& value) {
    if (w->property(name) == value) return;
    w->setProperty(name, value);
    repolish(w);
}

void keep_in_sight(QWidget* w) { w->setProperty("keepInSight", true); }

bool kept_in_sight(const QWidget* w) { return w->property("keepInSight").toBool(); }

void set_text(QLabel* w, const QString& text) {
    if (w->text() != text) w->setText(text);
}

void set_button_text(QAbstractButton* b, const QString& text) {
    if (b->text() != text) b->setText(text);
}

namespace {

class WidestHolder : public QObject {
public:
    WidestHolder(QPushButton* b, QStringList texts, int weight, QStringList kinds = {})
        : QObject(b), b_(b), texts_(std::move(texts)), kinds_(std::move(kinds)), weight_(weight) {
        b->installEventFilter(this);
        fit();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        const auto t = e->type();
        if (t == QEvent::Polish || t == QEvent::StyleChange || t == QEvent::FontChange) fit();
        return false;
    }

private:
    // What QPushButton::sizeHint gives for each text: the label's size through the style, in the
    // heaviest weight it is drawn in; with kinds, in each kind's style too (the button is
    // repolished as each, then as its own again).
    void fit() {
        if (fitting_) return;
        fitting_ = true;
        QSize most;
        const auto measure = [&] {
            QFont font = b_->font();
            if (weight_ > font.weight()) font.setWeight(QFont::Weight(weight_));
            const QFontMetrics metrics(font);
            for (const QString& text : texts_.isEmpty() ? QStringList{b_->text()} : texts_) {
                QStyleOptionButton opt;
                opt.initFrom(b_);
                opt.text = text;
                const QSize label = metrics.size(Qt::TextShowMnemonic, text);
                most = most.expandedTo(b_->style()->sizeFromContents(QStyle::CT_PushButton, &opt, label, b_));
            }
        };
        if (kinds_.isEmpty()) {
            measure();
        } else {
            const QVariant own = b_->property("kind");
            for (const QString& kind : kinds_) {
                b_->setProperty("kind", kind);
                repolish(b_);
                measure();
            }
            b_->setProperty("kind", own);
            repolish(b_);
            if (b_->minimumHeight() != most.height()) b_->setMinimumHeight(most.height());
        }
        if (b_->minimumWidth() != most.width()) b_->setMinimumWidth(most.width());
        fitting_ = false;
    }
    QPushButton* b_;
    QStringList texts_;
    QStringList kinds_;
    int weight_;
    bool fitting_ = false;
};

}  // namespace

void hold_widest(QPushButton* b, const QStringList& texts) { new WidestHolder(b, texts, 0); }

void hold_largest(QPushButton* b, const QStringList& texts, const QStringList& kinds) {
    new WidestHolder(b, texts, 0, kinds);
}

void hold_weight(QPushButton* b, QFont::Weight weight) { new WidestHolder(b, {}, weight); }

void keep_place_when_hidden(QWidget* w) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

void set_enabled(QWidget* w, bool on) {
    if (w->isEnabled() != on) w->setEnabled(on);
}

void set_shown(QWidget* w, bool on) {
    if (w->isHidden() == on) w->setVisible(on);
}

QPushButton* button(const QString& text, const QString& kind, const QString& size) {
    auto* b = new QPushButton(text);
    b->setProperty("kind", kind);
    if (!size.isEmpty()) b->setProperty(SIZE_PROPERTY, size);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QVBoxLayout* vbox(QWidget* w, Margins margins, int spacing) { return box<QVBoxLayout>(w, margins, spacing); }

QHBoxLayout* hbox(QWidget* w, Margins margins, int spacing) { return box<QHBoxLayout>(w, margins, spacing); }

void shadow(QWidget* w, bool dark) {
    auto* effect = new QGraphicsDropShadowEffect(w);
    effect->setBlurRadius(32);
    effect->setOffset(0, 12);
    effect->setColor(dark ? QColor(0, 0, 0, 90) : QColor(20, 22, 26, 16));
    w->setGraphicsEffect(effect);
}

QPixmap rounded_pixmap(const QImage& img, int size, int radius) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.setClipPath(clip);
    QImage scaled = img.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled);
    p.end();
    return out;
}

}  // namespace ostrel::qtui::widgets
