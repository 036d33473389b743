#pragma once

// The save bar: a 470 x 64 panel that floats centred near the bottom of a page, slides up
// (380 ms, OutQuint) on the first unsaved change and away (220 ms, InCubic) once saved, and offers
// "Save changes". A refused save shows its reason in the warning tone. Without motion it jumps.
// The bar is a direct child of its page, in no layout; it follows the page's resizes.
//
//   auto* bar = new SaveBar(page, [this] { save(); });
//   bar->set_dirty(true);                        // on every edit
//   bar->set_dirty(true, "Enter a number");      // a refused save
//   bar->set_dirty(false);                       // saved

#include <QWidget>
#include <functional>

class QLabel;
class QPainter;
class QPushButton;
class QVariantAnimation;

namespace ostrel::qtui::stage {

class SaveBar : public QWidget {
    Q_OBJECT
public:
    // Between the shown bar and its page's bottom edge.
    static constexpr int GAP = 24;

    SaveBar(QWidget* page, std::function<void()> save);

    QWidget* page() const { return page_; }
    QLabel* msg() const { return msg_; }
    QPushButton* btn() const { return btn_; }
    double k() const { return k_; }
    double want() const { return want_; }
    QVariantAnimation* anim() const { return anim_; }

    void set_dirty(bool dirty, const QString& error = QString());
    // Moves the bar where k puts it: centred, its top at page height - (64 + GAP) k.
    void _place();
    void _set_k(const QVariant& v);

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* page_;
    QLabel* msg_;
    QPushButton* btn_;
    double k_ = 0.0;
    double want_ = 0.0;
    QVariantAnimation* anim_;
};

// The panel of a bar of `size`: night glass (#1C1242 at alpha 245) or white, white edge at 46.
void paint_save_bar(QPainter& p, QSize size, bool night);

}  // namespace ostrel::qtui::stage
