#pragma once

// A whole number as a slider with the value and its unit in a bubble ("12 s"). It reads and writes
// plain text like a line edit (text, setText), so a page's loading and saving code works whether a
// setting is a line edit or a slider field. GUI thread only.

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QSlider;

namespace ostrel::qtui::controls {

class SliderField : public QWidget {
    Q_OBJECT
public:
    // value: truncated toward zero; lo..hi: the slider's range; width: the slider's fixed width.
    SliderField(double value, int lo, int hi, const QString& unit, int width = 260,
                QWidget* parent = nullptr);

    const QString unit;
    QSlider* const slider;
    QLabel* const bubble;

    // The value as a decimal integer, without the unit.
    QString text() const;
    // Reads a decimal floating-point number (sign, fraction, exponent; white space around it
    // ignored), truncates it toward zero and sets it (clamped to the range). A text that is not a
    // finite number changes nothing. Locale-independent.
    void setText(const QString& t);
    // Names the slider (the part that takes the focus), not the field.
    void setAccessibleName(const QString& name);

    // Writes the bubble from the value.
    void _show();

Q_SIGNALS:
    void edited();
    void released();
};

// The number setText reads, or nullopt: exposed for the tests' table.
std::optional<double> read_decimal(const QString& t);

}  // namespace ostrel::qtui::controls
