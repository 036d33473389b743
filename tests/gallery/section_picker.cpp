// The gift editor's action picker opened over a page (all 43 actions with their sections, icons and
// descriptions, the current one checked, the search field), and a toast at full opacity. The
// picker is a popup window of its own: its picture is laid over the page where it opened.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/picker.hpp"
#include "ostrel/qtui/kit/controls/toast.hpp"
#include "ostrel/qtui/kit/look/action_meta.hpp"

namespace ostrel::gallery {

namespace {

// A string view need not end in a zero byte, so the length is passed along instead of letting Qt
// search for the end.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Hands the combo back through combo_out, which must not be null because it is written without a
// check. The layouts give the widgets their parent, so the Qt tree owns them.
QWidget* editor_card(QWidget* parent, QComboBox** combo_out) {
    auto* page = new QVBoxLayout(parent);
    page->setContentsMargins(32, 28, 32, 28);
    auto* card = glass_frame("Card");
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(24, 20, 24, 20);
    v->setSpacing(10);
    auto* title = new QLabel("Gift: Rose");
    title->setProperty("role", "cardTitle");
    auto* hint = new QLabel("What happens when a viewer sends this gift");
    hint->setProperty("role", "muted");
    auto* combo = new QComboBox;
    combo->setObjectName("ActionPicker");
    std::vector<std::string> keys;
    // The keys come from the META table, so the picker follows that table and not a second list
    // kept here; ordered() decides their sequence.
    for (const auto& m : qtui::action_meta::META) keys.emplace_back(m.key);
    for (const auto& key : qtui::action_meta::ordered(keys)) {
        // The key is both the visible text and the item's user data. The findData call below
        // searches the user data.
        combo->addItem(qtui::action_meta::icon(key), QString::fromStdString(key),
                       QString::fromStdString(key));
        // addItem appends, so the new item is the last one: after the first call count is 1 and
        // the index 0. Description and section need their own roles because addItem sets just
        // icon, text and user data.
        int i = combo->count() - 1;
        combo->setItemData(i, qs(qtui::action_meta::description(key)), Qt::ToolTipRole);
        combo->setItemData(i, qs(qtui::action_meta::section(key)), qtui::aurakit::SECTION_ROLE);
    }
    // If no item has the key "totem", findData gives -1 and the combo is left with no current
    // item.
    combo->setCurrentIndex(combo->findData("totem"));
    combo->setFixedWidth(300);
    v->addWidget(title);
    v->addWidget(hint);
    v->addWidget(combo);
    v->addStretch(1);
    page->addWidget(card);
    *combo_out = combo;
    return card;
}

// Lays a popup's picture over the page where it shows, then closes the popup.
void lay_over(QWidget* root, QWidget* popup) {
    // The picture must be taken before the popup closes. The popup is a window, so its geometry is
    // in screen coordinates and has to be mapped: a popup at (150, 260) over a root at (100, 100)
    // lands at (50, 160). The label belongs to the root and stays after the popup is gone.
    QPixmap shot = popup->grab();
    auto* label = new QLabel(root);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet("background: transparent; border: none;");
    label->setPixmap(shot);
    label->setGeometry(QRect(root->mapFromGlobal(popup->geometry().topLeft()), shot.size()));
    // A child added to a parent that is already visible stays hidden until shown; raise then puts
    // it above the page's other widgets.
    label->show();
    label->raise();
    popup->close();
}

// The pointer is dropped on return; open_picker finds the combo again by its object name.
void build_picker(QWidget* parent, const qtui::theme::ThemeTable&) {
    QComboBox* combo = nullptr;
    editor_card(parent, &combo);
}

void open_picker(QWidget* root) {
    auto* combo = root->findChild<QComboBox*>("ActionPicker");
    // F4 is the key that opens a Qt combo box. sendEvent delivers it at once, so the popup can be
    // looked up straight after.
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(combo, &f4);
    // The cast gives null when no popup is open or when it is of another type; the page then stays
    // without an overlay.
    if (auto* popup = qobject_cast<qtui::aurakit::AuraPicker*>(QApplication::activePopupWidget())) {
        // Lets pending layout and paint events run, so that the popup is settled before it is
        // grabbed.
        QApplication::processEvents();
        lay_over(root, popup);
    }
}

void build_toast(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(32, 28, 32, 28);
    auto* card = glass_frame("Card");
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(24, 20, 24, 20);
    auto* title = new QLabel("Settings");
    title->setProperty("role", "cardTitle");
    inner->addWidget(title);
    inner->addWidget(new QLabel("A toast rises at the bottom of the window after a save."));
    inner->addStretch(1);
    v->addWidget(card);
}

void show_toast(QWidget* root) {
    qtui::aurakit::toast(root);
    if (auto* t = qtui::aurakit::Toast::_live().data()) {
        // The sequence is paused first so that its timer cannot move it on from the chosen moment;
        // setting the time then applies the animated values for 1000 ms.
        t->seq()->pause();
        t->seq()->setCurrentTime(1000);  // holding: full opacity at its place
    }
}

GallerySection picker{{"picker", QSize(760, 640), build_picker, open_picker, {}}};
GallerySection toast_section{{"toast", QSize(560, 260), build_toast, show_toast, {}}};

}  // namespace

}  // namespace ostrel::gallery
