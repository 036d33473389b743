#pragma once

// A row of mutually exclusive text segments (checkable "seg" buttons). At night a faint capsule
// track lies under them and a brighter capsule under the selected one, gliding (240 ms, OutCubic)
// to a new selection when motion is allowed; by day a flat track and the sheet's checked look.
// The mode picker offers the same interface (changed, index, select, buttons). GUI thread only.
//
//   auto* seg = new Segmented({"Off", "On"});
//   seg->select(settings.on ? 1 : 0);
//   connect(seg, &Segmented::changed, page, [](int i) { ... });

#include <QFrame>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <optional>

class QPushButton;
class QVariantAnimation;

namespace ostrel::qtui::widgets {

class Segmented : public QFrame {
    Q_OBJECT
public:
    explicit Segmented(const QStringList& labels);

    const QList<QPushButton*>& buttons() const { return buttons_; }
    int index() const { return index_; }
    const std::optional<QRectF>& _pill() const { return pill_; }
    QVariantAnimation* _anim() const { return anim_; }

    // Checks segment `i` (and unchecks the rest, always); on a new index glides and emits changed.
    void select(int i);
    void set_label(int i, const QString& text);
    bool _night() const;
    QRectF _target() const;
    void _glide(std::optional<QRectF> old);

Q_SIGNALS:
    void changed(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QList<QPushButton*> buttons_;
    int index_ = 0;
    std::optional<QRectF> pill_;
    QVariantAnimation* anim_ = nullptr;
};

}  // namespace ostrel::qtui::widgets
