#pragma once

// Rolling numbers for a label: when its whole number changes, the label counts from the old number
// to the new one on the quint ease-out instead of jumping. Any other text, and every change while
// motion is off or the label hidden, is set at once. A plain object kept beside its label by the
// owner (the statistic tile); its 16 ms timer is a child of the label and runs only while a roll
// runs (never under the motion timers' test switch: tests call tick()). GUI thread only.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
class QTimer;

namespace ostrel::qtui {

class NumberRoll {
public:
    explicit NumberRoll(QLabel* label);
    ~NumberRoll();
    NumberRoll(const NumberRoll&) = delete;
    NumberRoll& operator=(const NumberRoll&) = delete;

    // Shows `text`, rolling to it where both the current and the new text are whole numbers that
    // differ.
    void set(const QString& text);
    // One frame (the timer's slot).
    void tick();

    bool running() const { return running_; }

    // The whole-number rule: commas removed, then Python's int() of a base-10 text (white space
    // around, an optional sign, digits with single underscores between them).
    static std::optional<std::int64_t> whole_number(const QString& text);
    // v with "," between groups of three digits.
    static QString grouped(std::int64_t v);

private:
    void stop();

    QPointer<QLabel> label_;
    QPointer<QTimer> timer_;
    bool running_ = false;
    std::int64_t a_ = 0;
    std::int64_t b_ = 0;
    double t0_ = 0.0;
    QString final_;
};

}  // namespace ostrel::qtui
