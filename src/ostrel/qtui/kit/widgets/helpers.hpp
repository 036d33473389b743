#pragma once

// The kit's plain building blocks. Standard widgets take their whole look from the application
// style sheet, which selects them by dynamic properties ("role" on labels, "kind" and "btnSize" on
// buttons, "pill", "tone", ...): set them when the widget is made, and change them later only
// through set_prop, since Qt does not re-evaluate property selectors by itself. Layouts made here
// have no margins and no spacing unless asked for. GUI thread only.
//
//   auto* title = label("Updates", "cardTitle");
//   auto* row = hbox(nullptr, {}, 10);
//   row->addWidget(button("Close", "primary"));
//   set_prop(pill, "pill", "ok");          // writes and repolishes only on a change

#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QImage;
class QLabel;
class QPixmap;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ostrel::qtui::widgets {

struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Extra dynamic properties of a label, set in this order.
using Props = std::vector<std::pair<const char*, QVariant>>;

// Makes the style sheet re-evaluate w's own rule (unpolish, then polish).
void repolish(QWidget* w);

// A new label without a parent. A non-empty role becomes its "role" property (an empty one sets
// none); "h1" also tightens the letter spacing to 97 %. The text format stays Qt's automatic one:
// a label that shows outside text sets Qt::PlainText itself.
QLabel* label(const QString& text = {}, const QString& role = {}, bool wrap = false, const Props& props = {});

// Sets the property only when it differs (QVariant equality), then repolishes.
void set_prop(QWidget* w, const char* name, const QVariant& value);

// Calls setText only when the text differs.
void set_text(QLabel* w, const QString& text);
// Calls setText only when the text differs (a dashboard polled every second relays out nothing).
void set_button_text(QAbstractButton* b, const QString& text);
// Keeps b at least as wide as the widest of `texts` (its own style and font, followed when they
// change), so a text that swaps (Pause / Resume) moves nothing beside it.
void hold_widest(QPushButton* b, const QStringList& texts);
// As hold_widest, and as tall too, over every kind b is given in turn ("primary", "secondary"):
// a button that changes its kind with its text (Connect / Disconnect) keeps one size.
void hold_largest(QPushButton* b, const QStringList& texts, const QStringList& kinds);
// Keeps b as wide as its text needs in `weight`: a style sheet that draws a checked tab bolder
// sizes it by its plain font, and the checked label would be cut at both ends.
void hold_weight(QPushButton* b, QFont::Weight weight);
// Keeps w's place in its layout while it is hidden, so hiding or showing it moves nothing beside it.
void keep_place_when_hidden(QWidget* w);
// Marks w as a control the streamer must always reach (the TikTok field, Connect, the run's buttons,
// the buttons that open the stream windows): a new stream window covers no part of it where another
// spot, or a move of the main window along the screen, avoids that.
void keep_in_sight(QWidget* w);
bool kept_in_sight(const QWidget* w);
// Calls setEnabled only when the state differs.
void set_enabled(QWidget* w, bool on);
// Shows or hides w only when its own flag (isHidden) differs.
void set_shown(QWidget* w, bool on);

// The dynamic property that carries a button's size class ("small", "big"). Not "size": that
// name is QWidget's own QSize property, so setting it to a text fails and no sheet rule matches.
inline constexpr const char* SIZE_PROPERTY = "btnSize";

// A new push button without a parent: "kind" always set, the size class only when non-empty,
// the pointing-hand cursor.
QPushButton* button(const QString& text, const QString& kind = "secondary", const QString& size = {});

// Box layouts with the given contents margins and spacing, installed on w when w is given.
QVBoxLayout* vbox(QWidget* w = nullptr, Margins margins = {}, int spacing = 0);
QHBoxLayout* hbox(QWidget* w = nullptr, Margins margins = {}, int spacing = 0);

// A soft drop shadow (blur 32, 12 px down), replacing any effect w had.
void shadow(QWidget* w, bool dark);

// img scaled to fit a size × size square, centred, with round corners and transparent strips.
QPixmap rounded_pixmap(const QImage& img, int size, int radius);

}  // namespace ostrel::qtui::widgets
