#pragma once

// One colour row of the countdown window's look: a swatch, the HEX field and "Pick". A finished
// valid colour is written back in normal form, shown and saved through the card's save step (every
// time, also when unchanged); anything else puts the stored value back and saves nothing.
//
//   auto* row = new ColorField(services, tm, "ring_color", "Ring colour", card_save, pick);
//   row->field->setText("#00FF00"); row->done();      // shows and saves {"ring_color": "#00FF00"}

#include <QString>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/util/json.hpp"

class QFrame;
class QLineEdit;
class QPushButton;

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::stream {

class ColorField : public QWidget {
public:
    // The card's save step: the `timer` values to store; true when they were stored.
    using Save = std::function<bool(const Json& values)>;

    // Built from the `timer` values `tm` the card was built from; saves nothing.
    ColorField(WindowServices& services, const Json& tm, std::string key, QString name, Save save,
               PickColor pick, QWidget* parent = nullptr);

    // Paints the swatch with `c` as given.
    void show_color(const QString& c);
    // The field finished editing.
    void done();
    // The "Pick" button.
    void choose();

    QLineEdit* field = nullptr;
    QFrame* swatch = nullptr;
    QPushButton* pick_button = nullptr;

private:
    WindowServices& services_;
    std::string key_;
    QString name_;
    Save save_;
    PickColor pick_;
};

// The swatch's style sheet for the colour `c`.
QString color_row_sheet(const QString& c);

}  // namespace ostrel::qtui::stream
