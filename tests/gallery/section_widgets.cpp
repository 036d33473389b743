// The standard widgets as the style sheet styles them.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gallery.hpp"

namespace ostrel::gallery {

namespace {

// The role is a dynamic property that style sheet rules can select on. It is set before the label
// is first shown; a change after styling would need the widget polished again to take effect.
QLabel* heading(const char* text) {
    auto* l = new QLabel(text);
    l->setProperty("role", "section");
    return l;
}

// A null kind or size leaves that property unset instead of setting an empty one, so rules that
// test for it do not match. That is how button("Big", nullptr, "big") gets a size but remains a
// plain button.
QPushButton* button(const char* text, const char* kind = nullptr, const char* size = nullptr) {
    auto* b = new QPushButton(text);
    if (kind) b->setProperty("kind", kind);
    if (size) b->setProperty("btnSize", size);
    return b;
}

// Lines the widgets up from the left at their natural widths, with the stretch at the end taking
// the rest. The layout makes them children of the new widget, so the caller hands over ownership
// and needs to place only the returned row.
QWidget* row(std::initializer_list<QWidget*> items, int spacing = 10) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (auto* i : items) h->addWidget(i);
    h->addStretch(1);
    return w;
}

// One name serves three ends: it goes to glass_frame, it is the title, and it is printed as the
// selector, for example "QFrame#Tile". The picture thus tells which rule to edit for each sample.
// The fixed size makes the samples comparable.
QFrame* frame(const char* name, int w, int h) {
    auto* f = glass_frame(name);
    f->setFixedSize(w, h);
    auto* v = new QVBoxLayout(f);
    v->setContentsMargins(14, 10, 14, 10);
    auto* title = new QLabel(name);
    title->setProperty("role", "cardTitle");
    auto* sub = new QLabel("QFrame#" + QString(name));
    sub->setProperty("role", "muted");
    v->addWidget(title);
    v->addWidget(sub);
    v->addStretch(1);
    return f;
}

// Fills three columns separately and joins them in the grid at the end. Most samples are fixed in
// one state, such as disabled, checked or current, so that a single picture shows the states side
// by side.
void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(28, 24, 28, 24);
    grid->setHorizontalSpacing(36);
    grid->setVerticalSpacing(8);

    // Column 1: buttons.
    auto* c1 = new QVBoxLayout;
    c1->setSpacing(10);
    c1->addWidget(heading("BUTTONS"));
    c1->addWidget(row({button("Plain"), button("Primary", "primary"), button("Gold", "gold")}));
    auto* disabled_plain = button("Disabled");
    disabled_plain->setEnabled(false);
    auto* disabled_primary = button("Primary off", "primary");
    disabled_primary->setEnabled(false);
    c1->addWidget(row({disabled_plain, disabled_primary, button("Danger", "danger")}));
    c1->addWidget(row({button("Big", nullptr, "big"), button("Big primary", "primary", "big")}));
    c1->addWidget(row({button("Small", nullptr, "small"), button("Small primary", "primary", "small"),
                       button("Small gold", "gold", "small")}));
    auto* seg_on = button("Seg on", "seg");
    // Has to come before setChecked(), which does nothing on a button that is not checkable.
    seg_on->setCheckable(true);
    seg_on->setChecked(true);
    auto* seg_frame = new QFrame;
    // The object name gives the sheet an id to select, both for the frame and for the buttons
    // inside it, so the segments are shown within the frame and not loose in a row.
    seg_frame->setObjectName("Segmented");
    auto* seg_row = new QHBoxLayout(seg_frame);
    seg_row->setContentsMargins(0, 0, 0, 0);
    seg_row->addWidget(seg_on);
    seg_row->addWidget(button("Seg off", "seg"));
    c1->addWidget(row({seg_frame, button("Link", "link")}));
    auto* step_current = button("2 Current", "step");
    // A string, since a property selector in a style sheet compares against text such as "1".
    step_current->setProperty("current", "1");
    auto* step_done = button("1 Done", "step");
    step_done->setProperty("done", "1");
    c1->addWidget(row({step_done, step_current, button("3 Step", "step")}));
    auto* tab_on = button("Tab on", "tab");
    tab_on->setCheckable(true);
    tab_on->setChecked(true);
    auto* header = new QFrame;
    header->setObjectName("Header");
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(12, 0, 12, 0);
    hh->setSpacing(18);
    auto* app_name = new QLabel("Velmora");
    app_name->setObjectName("AppName");
    hh->addWidget(app_name);
    hh->addWidget(tab_on);
    hh->addWidget(button("Tab", "tab"));
    hh->addStretch(1);
    hh->addWidget(button("?", "round"));
    // Added directly and not through row(), whose stretch would keep it at its natural width; this
    // way the header spans the column.
    c1->addWidget(header);
    c1->addWidget(button("", "modepick"));

    c1->addWidget(heading("INPUTS"));
    auto* edit = new QLineEdit;
    edit->setPlaceholderText("Placeholder");
    auto* focused = new QLineEdit("Focused");
    // focus() looks the field up by this name to give it the keyboard focus; rename it in both
    // places.
    focused->setObjectName("GalleryFocus");
    auto* edit_off = new QLineEdit("Disabled");
    edit_off->setEnabled(false);
    auto* search = new QLineEdit;
    search->setObjectName("Search");
    search->setPlaceholderText("Search gifts");
    c1->addWidget(row({edit, focused}));
    c1->addWidget(row({edit_off, search}));
    auto* combo = new QComboBox;
    combo->addItems({"Drop-down", "Second"});
    auto* combo_off = new QComboBox;
    combo_off->addItem("Disabled drop-down");
    combo_off->setEnabled(false);
    c1->addWidget(row({combo, combo_off}));
    c1->addStretch(1);

    // Column 2: toggles, sliders, labels.
    auto* c2 = new QVBoxLayout;
    c2->setSpacing(6);
    c2->addWidget(heading("SWITCHES AND RADIOS"));
    auto* on = new QCheckBox("On");
    on->setChecked(true);
    auto* off = new QCheckBox("Off");
    auto* on_dis = new QCheckBox("On, disabled");
    on_dis->setChecked(true);
    on_dis->setEnabled(false);
    auto* off_dis = new QCheckBox("Off, disabled");
    off_dis->setEnabled(false);
    c2->addWidget(row({on, off, on_dis, off_dis}, 16));
    auto* r1 = new QRadioButton("Chosen");
    r1->setChecked(true);
    auto* r2 = new QRadioButton("Other");
    // Radio buttons under one parent exclude each other, and row() gives these two the same
    // parent, so choosing one clears the other.
    c2->addWidget(row({r1, r2}, 16));
    c2->addWidget(heading("SLIDERS"));
    auto* plain = new QSlider(Qt::Horizontal);
    plain->setRange(0, 100);
    plain->setValue(60);
    auto* big = new QSlider(Qt::Horizontal);
    big->setObjectName("Big");
    // The range is set before the value, because setValue() clamps to the range in force at that
    // moment.
    big->setRange(0, 100);
    big->setValue(35);
    auto* slider_off = new QSlider(Qt::Horizontal);
    slider_off->setRange(0, 100);
    slider_off->setValue(45);
    slider_off->setEnabled(false);
    c2->addWidget(plain);
    c2->addWidget(big);
    c2->addWidget(slider_off);

    c2->addWidget(heading("LABELS"));
    auto* labels = new QGridLayout;
    labels->setHorizontalSpacing(14);
    labels->setVerticalSpacing(2);
    const char* roles[] = {"h1",      "stageH1",  "stageSub",  "stageTitle", "stageLine", "kicker",
                           "setupH1", "subtitle", "cardTitle", "statLabel",  "statValue", "section",
                           "setting", "hint",     "note",      "strong",     "name",      "muted",
                           "muted14", "small",    "worldName", "giftName",   "rowName",   "field",
                           "error",   "link"};
    int i = 0;
    // Each label shows the name of its own role, so the picture doubles as an index of the roles.
    // Places run three to a row: the 26 names end with i = 25, in row 8, column 1.
    for (const char* role : roles) {
        auto* l = new QLabel(role);
        l->setProperty("role", role);
        labels->addWidget(l, i / 3, i % 3);
        ++i;
    }
    auto* warn_note = new QLabel("note warn");
    warn_note->setProperty("role", "note");
    // The tone is a second property beside the role, so the sheet can keep the look of a note and
    // change only what the tone calls for.
    warn_note->setProperty("tone", "warn");
    auto* ok_note = new QLabel("note ok");
    ok_note->setProperty("role", "note");
    ok_note->setProperty("tone", "ok");
    // The count carries on from the loop: i = 26 puts this note in row 8, column 2, and the next
    // one starts row 9. A role added above moves both along without overlap.
    labels->addWidget(warn_note, i / 3, i % 3);
    ++i;
    labels->addWidget(ok_note, i / 3, i % 3);
    c2->addLayout(labels);
    auto* info = new QLabel("i");
    info->setObjectName("InfoDot");
    info->setFixedSize(18, 18);
    info->setAlignment(Qt::AlignCenter);
    auto* bubble = new QLabel("x12");
    bubble->setObjectName("Bubble");
    auto* save = new QLabel("Saved");
    save->setObjectName("SaveMsg");
    auto* save_warn = new QLabel("Saved, but not active yet");
    save_warn->setObjectName("SaveMsg");
    // Same object name as the label before it, with only the tone added, so the two show one id
    // rule with and without its variant.
    save_warn->setProperty("tone", "warn");
    auto* dot = new QLabel("\u25CF");
    dot->setObjectName("SaveDot");
    c2->addWidget(row({info, bubble, save, save_warn, dot}));

    c2->addWidget(heading("PILLS"));
    auto* pills = new QWidget;
    auto* ph = new QHBoxLayout(pills);
    ph->setContentsMargins(0, 0, 0, 0);
    for (const char* tone : {"ok", "warn", "muted", "accent", "gold"}) {
        auto* p = new QLabel(tone);
        p->setProperty("pill", tone);
        ph->addWidget(p);
    }
    auto* big_pill = new QLabel("big ok");
    big_pill->setProperty("pill", "ok");
    // Set on top of the "ok" pill colour, which makes this pill differ from the first one in the
    // row by the one property.
    big_pill->setProperty("big", "1");
    ph->addWidget(big_pill);
    ph->addStretch(1);
    c2->addWidget(pills);
    c2->addStretch(1);

    // Column 3: frames.
    auto* c3 = new QVBoxLayout;
    c3->setSpacing(12);
    c3->addWidget(heading("FRAMES"));
    for (const char* name : {"Card", "Tile", "WarnCard", "Subtle", "PoolRow", "SetupCard"}) {
        c3->addWidget(frame(name, 300, 84));
    }
    c3->addStretch(1);

    // Until now the column layouts had no parent widget, so the widgets added straight to them had
    // none either. Joining the grid, which belongs to the parent, gives them all their parent.
    grid->addLayout(c1, 0, 0);
    grid->addLayout(c2, 0, 1);
    grid->addLayout(c3, 0, 2);
}

// A field has the keyboard focus only while its window is the active one, so the window is
// activated first. If no widget has the name, the focus is left as it is.
void focus(QWidget* root) {
    QApplication::setActiveWindow(root);
    if (auto* w = root->findChild<QWidget*>("GalleryFocus")) w->setFocus(Qt::OtherFocusReason);
}

GallerySection section{{"widgets", QSize(1500, 980), build, focus, {}}};

}  // namespace

}  // namespace ostrel::gallery
