#pragma once

// The sidebar's way to "Account & updates": the streamer's initials in a round tile, the name
// (or "Not set yet") and the product with its version. Below 100 px wide the tile alone, centred.
// A flat button; the sidebar turns its click into the "account" pick.

#include <QPushButton>
#include <QString>

class QPainter;

namespace ostrel::qtui::launcher {

class Anim;

// Paints the row at `size` for `name` (may be empty), `version` and hover amount `h`.
void paint_account_row(QPainter& p, const QSizeF& size, const QString& name, const QString& version,
                       double h);

// "Velmora 1.3.15" (the product alone without a version).
QString product_line(const QString& version);

class AccountRow : public QPushButton {
public:
    explicit AccountRow(const QString& version = {});

    // Repaints only when the name changes.
    void set_name(const QString& name);
    const QString& name() const { return name_; }
    const QString& version() const { return version_; }
    double h() const { return h_; }
    int repaints_asked() const { return repaints_asked_; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString name_;
    QString version_;
    double h_ = 0.0;
    Anim* ha_ = nullptr;
    int repaints_asked_ = 0;
};

}  // namespace ostrel::qtui::launcher
