#pragma once

// The popover kit: every QComboBox of the application opens the frosted option picker
// (picker.hpp) in place of Qt's own drop-down list, through one application-wide filter that the
// theme installation puts in place last. Pages keep filling and reading their combo boxes as usual;
// an option may carry a one-line description (Qt::ToolTipRole) and a section heading
// (SECTION_ROLE) on the combo box's model. A combo box with the dynamic property "plainPopup" set
// keeps Qt's list. GUI thread only.
//
//   combo->addItem(icon, "Wither", "wither_1");
//   combo->setItemData(combo->count() - 1, "A Wither spawns next to you", Qt::ToolTipRole);
//   combo->setItemData(combo->count() - 1, "Bosses & mobs", aurakit::SECTION_ROLE);

#include <QFont>
#include <QObject>

class QApplication;
class QEvent;

namespace ostrel::qtui::aurakit {

// Item-data role of an option's section heading.
inline constexpr int SECTION_ROLE = Qt::UserRole + 50;
// Entry heights of the option list (px): an option, an option with a description, a heading.
inline constexpr int ROW_H = 40;
inline constexpr int DESC_ROW_H = 54;
inline constexpr int HEAD_H = 30;

// Decides for every press and key whether a combo box opens the picker; swallows the event when
// it does (or when the combo box has no options), so Qt's list never opens.
class Hook : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override;
};

// Installs the one Hook on the application. A second call does nothing.
void install(QApplication& app);

// The installed hook, or null before install().
Hook* hook();

// Whether the picker and its list may animate; asked anew at every call.
bool _motion();

// A font of the interface family at `px` pixels; a non-zero `spacing` is absolute letter spacing.
QFont _font(int px, QFont::Weight weight = QFont::Normal, double spacing = 0.0);

}  // namespace ostrel::qtui::aurakit
