#pragma once

// Small widgets that paint themselves and follow the theme: a status dot, a progress bar and the
// world thumbnail. Their setters compare first, so pages may call them on every snapshot (every
// 300 ms) and an unchanged value costs no repaint. They take no parent; the layout gives one.
// GUI thread only.
//
//   auto* dot = new Dot(10, "muted");   dot->set("#34D399");
//   auto* bar = new Bar(6);             bar->set(0.4);
//   auto* thumb = new Thumb(56, 40, 8); thumb->set_seed(world_seed);

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

namespace ostrel::qtui::widgets {

// Repaints on every theme change when a theme manager exists.
class Themed : public QWidget {
public:
    Themed();
};

// A filled circle in a theme token ("muted") or a fixed colour ("#34D399").
class Dot : public Themed {
public:
    explicit Dot(int size = 10, const QString& color = QStringLiteral("muted"));
    const QString& color() const { return color_; }
    void set(const QString& color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString color_;
};

// A capsule track with a filled part from 0 to 1; a positive value is never narrower than the bar
// is high.
class Bar : public Themed {
public:
    explicit Bar(int height = 10);
    double value() const { return value_; }
    const QString& color() const { return color_; }
    // The value is clamped to 0..1; a missing or empty colour keeps the stored one.
    void set(double value, const QString& color = QString());

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    double value_ = 0.0;
    QString color_ = QStringLiteral("#6D5BFF");
};

// The world picture placeholder: an accent-tinted tile with 14 block columns drawn from a seed.
class Thumb : public Themed {
public:
    // Without `h`: `w` high, at least 120 wide, the width from the layout.
    explicit Thumb(int w, std::optional<int> h = std::nullopt, int radius = 12, std::int64_t seed = 0);
    int radius() const { return radius_; }
    std::int64_t seed() const { return seed_; }
    void set_seed(std::int64_t seed);

    struct Column {
        int height_bits;  // 0..7: a quarter to a half of the tile's height
        int alpha;        // 70, 95, 120 or 145
    };
    // The pattern of a seed: |seed| (0 counts as 7), three bits of height and two of shade per column.
    static std::array<Column, 14> columns(std::int64_t seed);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int radius_;
    std::int64_t seed_;
};

}  // namespace ostrel::qtui::widgets
