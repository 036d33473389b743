/*
 * Builds the Gifts page, wires it and ends its background work. The constructor reads the
 * configuration, the catalogue and the preferences first, then creates the widgets from them,
 * connects the signals, fills the list and finally starts the timers and delayed jobs; later steps
 * use what earlier ones made, so the order matters. From then on control comes in through the
 * connections, which pass clicks and changes to the page's handlers, often with the gift in
 * `current`. shutdown() has to run before the page is destroyed.
 */
#include "ostrel/qtui/gifts/gifts_page.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gifts/gift_delegate.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/look/action_meta.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui::gifts {

using widgets::button;
using widgets::hbox;
using widgets::label;
using widgets::vbox;

namespace {

std::filesystem::path state_folder(const WindowServices& win) {
    auto dir = win.gift_state_dir();
    return dir.empty() ? ROOT() / "state" : dir;
}

const Json& config_of(const std::shared_ptr<const Json>& cfg) {
    // Static, so the returned reference stays valid after the call. With a configuration, the
    // reference lasts as long as the document that `cfg` shares.
    static const Json empty = Json::object();
    return cfg ? *cfg : empty;
}

// A page of the editor card. Its content scrolls inside the card, so what it shows, hides or wraps
// never changes the card's height, and with it the row the gift list shares: switching pages or
// filling one moves nothing outside the card.
QScrollArea* card_page(QWidget* content) {
    content->setObjectName("EditorBody");
    auto* s = new QScrollArea;
    // The content follows the viewport's width, so with the horizontal bar off a long label has to
    // wrap instead of scrolling sideways. setWidget below makes the scroll area the content's
    // owner.
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s->setWidget(content);
    return s;
}

}  // namespace

// ---- QtyField ------------------------------------------------------------------------------------

QtyField::QtyField(QWidget* parent) : QLineEdit(parent) {
    // The field is the validator's parent, which is where set_max looks for it.
    setValidator(new QIntValidator(1, static_cast<int>(gift_settings::MAX_QTY), this));
}

std::optional<std::int64_t> QtyField::value() const {
    // Digits only: a sign ("+5", "-5") is no quantity, although a number parser would take it.
    const QString t = text().trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Compared with ASCII digits, so digits of other scripts are refused too. Leading zeros pass
    // ("007" is 7), and "0" comes back as 0 although the validator starts at 1. A number too long
    // for 64 bits passes here and fails in toLongLong below.
    for (const QChar c : t)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// No value clears the field. setText does not consult the validator, so a number above the limit
// is shown as it is.
void QtyField::setValue(std::optional<std::int64_t> v) {
    setText(v ? QString::number(static_cast<qlonglong>(*v)) : QString());
}

// The limit is clamped before it is narrowed to int: 0 becomes 1, and 5000000000 becomes
// 2147483647.
void QtyField::set_max(std::int64_t max) {
    // The one validator moves its top; the bottom stays 1.
    const auto top = static_cast<int>(std::clamp<std::int64_t>(max, 1, std::numeric_limits<int>::max()));
    if (auto* v = findChild<QIntValidator*>(QString(), Qt::FindDirectChildrenOnly))
        v->setTop(top);
    else
        setValidator(new QIntValidator(1, top, this));
}

// ---- construction --------------------------------------------------------------------------------

QComboBox* action_combo(const std::vector<std::string>& choices) {
    // Created without a parent; the layout the caller adds it to gives it one. Each entry shows
    // the label and carries the action string itself as its data, so a choice can be read without
    // going back through the label.
    auto* box = new QComboBox;
    for (const auto& a : action_meta::ordered(choices)) {
        box->addItem(action_meta::icon(a), QString::fromStdString(gift_settings::label(a)), QString::fromStdString(a));
        const int i = box->count() - 1;
        box->setItemData(i, QString::fromUtf8(action_meta::description(a)), Qt::ToolTipRole);
        box->setItemData(i, QString::fromUtf8(action_meta::section(a)), aurakit::SECTION_ROLE);
    }
    // The width hint comes from 8 characters instead of the longest entry, so a long action label
    // does not push the narrow editor card wider.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}


GiftsPage::GiftsPage(WindowServices& w, QWidget* parent)
    : Page("Gifts", "Choose what each TikTok gift does in your world.", true, parent),
      win(w),
      cfg(w.config()) {
    setObjectName("GiftsPage");
    state_dir = state_folder(win);
    const auto cat_dir = win.catalog_dir();
    // Without a catalogue folder the state folder serves, so state_dir has to be set before this.
    // The catalogue in turn comes before icons, which is handed a reference to it.
    catalog = std::make_shared<gift_catalog::Catalog>(cat_dir.empty() ? state_dir : cat_dir);
    icons = new Icons(*catalog, this);
    // The rows here and the choices below come from the same configuration snapshot, so they agree
    // with each other.
    rows = gift_settings::load_rows(config_of(cfg));
    prefs = std::make_unique<Json>(gift_settings::load_prefs(state_dir));
    choices = gift_settings::action_choices(config_of(cfg));
    _by_id = catalog->by_id();
    _ids_by_name = catalog->ids_by_name();

    // Title row.
    assign_btn = button("+ Assign a gift", "primary");
    actions->addWidget(assign_btn);

    // Content: the list card and the editor card side by side.
    auto* cols = new QHBoxLayout;
    cols->setSpacing(20);

    auto* list_card = new widgets::Card(0, 0);
    auto* toolbar = new QFrame;
    toolbar->setObjectName("Toolbar");
    auto* tl = hbox(toolbar, {20, 16, 20, 16}, 12);
    search = new QLineEdit;
    search->setObjectName("Search");
    search->setPlaceholderText("Search your gifts");
    search->setClearButtonEnabled(true);
    tl->addWidget(search, 1);
    list_card->lay->addWidget(toolbar);

    view = new QListView;
    view->setObjectName("GiftList");
    model = new GiftModel;
    // setModel does not take ownership, so the view is made the parent. setModel also creates the
    // selection model that the "gift pick" connection below attaches to; giving the view another
    // model later would leave that connection behind.
    model->setParent(view);
    view->setModel(model);
    delegate = new GiftDelegate(*icons, view);
    view->setItemDelegate(delegate);
    // The view may measure one row and use its size for the rest, so the delegate has to give
    // every record the same height.
    view->setUniformItemSizes(true);
    view->setMouseTracking(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setMinimumHeight(420);
    list_card->lay->addWidget(view, 1);

    list_info = label({}, "small");
    list_info->setContentsMargins(20, 10, 20, 12);
    list_card->lay->addWidget(list_info);
    // Spare width goes to the list: the editor card gets stretch 0 and stays between 390 and 410
    // px.
    cols->addWidget(list_card, 1);

    auto* ed_card = new widgets::Card(24, 12);
    ed_card->setMinimumWidth(390);
    ed_card->setMaximumWidth(410);
    ed_stack = new QStackedWidget;
    ed_card->lay->addWidget(ed_stack, 1);
    cols->addWidget(ed_card, 0);

    auto* body_w = new QWidget;
    auto* body = vbox(body_w, {}, 12);

    img = new QLabel;
    img->setFixedSize(200, 170);
    img->setAlignment(Qt::AlignCenter);
    body->addWidget(img, 0, Qt::AlignHCenter);
    change_btn = button("Change gift", "secondary", "small");
    change_btn->setToolTip("Pick another TikTok gift for this assignment; everything else stays");
    body->addWidget(change_btn, 0, Qt::AlignHCenter);
    // Gift names come from TikTok's list, the live feed or the streamer's typing.
    ed_name = label("Pick a gift", "giftName", true);
    // Left to itself, QLabel guesses the format, and a name containing tags would be rendered as
    // markup.
    ed_name->setTextFormat(Qt::PlainText);
    ed_name->setAlignment(Qt::AlignHCenter);
    body->addWidget(ed_name);
    ed_sub = label("Choose a gift on the left to set what it does.", "muted", true);
    ed_sub->setTextFormat(Qt::PlainText);
    ed_sub->setAlignment(Qt::AlignHCenter);
    body->addWidget(ed_sub);
    body->addSpacing(6);

    ed_fields = new QWidget;
    auto* fields = vbox(ed_fields, {}, 12);
    fields->addWidget(label("What happens", "field"));
    act = action_combo(choices);
    fields->addWidget(act);
    qty_lbl = label("Quantity", "field");
    fields->addWidget(qty_lbl);
    qty = new QtyField;
    fields->addWidget(qty);
    // Index 0 means no delay and index 1 means 5 s. The box is hidden below; the two test buttons
    // set its index in code.
    delay = new QComboBox;
    delay->addItem("Immediately", 0);
    delay->addItem("5 s", 5);
    delay->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    delay->setMinimumContentsLength(8);
    delay->setToolTip("For the Test button. Real TikTok gifts always happen right away.");
    {
        // Only a numeric zero selects "Immediately": 0 and 0.0 do, while a missing key, 3, "0" or
        // false gives 5 s. is_number is asked first because get<double> throws on a string.
        const Json& p = *prefs;
        const auto it = p.is_object() ? p.find("test_delay_s") : p.end();
        const bool zero = it != p.end() && it->is_number() && it->get<double>() == 0.0;
        delay->setCurrentIndex(zero ? 0 : 1);
    }
    fields->addWidget(delay);
    delay->hide();
    ed_hint = label({}, "small", true);
    fields->addWidget(ed_hint);
    _build_sound(fields);
    body->addWidget(ed_fields);

    not_assigned = label("Not assigned yet: this gift does nothing in Minecraft.", "muted", true);
    not_assigned->setAlignment(Qt::AlignHCenter);
    body->addWidget(not_assigned);

    undo_bar = new QFrame;
    undo_bar->setObjectName("Subtle");
    auto* ub = hbox(undo_bar, {12, 8, 8, 8}, 8);
    undo_lbl = label({}, "name", true);
    undo_lbl->setTextFormat(Qt::PlainText);  // "Removed: <gift name> ..."
    ub->addWidget(undo_lbl, 1);
    undo_btn = button("Undo", "secondary", "small");
    ub->addWidget(undo_btn);
    body->addWidget(undo_bar);
    undo_bar->hide();

    remove_btn = button("Remove assignment", "danger");
    remove_btn->setToolTip("This gift does nothing in Minecraft any more (it stays in TikTok's gift list)");
    body->addWidget(remove_btn, 0, Qt::AlignHCenter);
    ed_btns = new QWidget;
    auto* bl = hbox(ed_btns, {}, 10);
    test_btn = button("Test");
    test_btn->setToolTip("Runs it now, as if the gift arrived");
    bl->addWidget(test_btn, 1);
    test_later_btn = button("Test in 5 s", "secondary", "small");
    test_later_btn->setToolTip("Gives you 5 s to switch to Minecraft. Real gifts always happen instantly.");
    bl->addWidget(test_later_btn, 0);
    save_btn = button("Save", "primary");
    bl->addWidget(save_btn, 1);
    // The answer to Test and Save shows close under the buttons (whoever sees them with a little
    // room sees it), and the room below is the stretch's: a line that appears or grows moves
    // nothing the streamer is about to press.
    auto* foot = vbox(nullptr, {}, 4);
    // foot belongs to no widget yet; body->addLayout(foot) takes it over and gives the widgets in
    // it their parent.
    foot->addWidget(ed_btns);
    assign_this_btn = button("Assign this gift", "primary");
    foot->addWidget(assign_this_btn);
    status = label({}, "muted", true);
    status->setTextFormat(Qt::PlainText);  // carries gift names
    foot->addWidget(status);
    body->addLayout(foot);
    body->addStretch(1);

    ed_scroll = card_page(body_w);
    // The order of adding fixes the indexes: 0 is the editor, shown first, and 1 the Assign panel.
    ed_stack->addWidget(ed_scroll);
    as_scroll = card_page(_build_assign());
    ed_stack->addWidget(as_scroll);
    ed_stack->setCurrentIndex(0);

    add(cols, 1);
    finish();

    // Connections, before the first fill.
    connect(search, &QLineEdit::textChanged, this, slot(this, "gift search", [this] { fill(); }));
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            slot(this, "gift pick",
                 [this](const QModelIndex& now, const QModelIndex& before) { _on_current(now, before); }));
    // The box was filled before this connection, so its jump to the first entry did not run
    // _on_action. A change arriving here passes no saved quantity, and the new action's default
    // applies.
    connect(act, &QComboBox::currentIndexChanged, this, slot(this, "gift action", [this] { _on_action(); }));
    connect(test_btn, &QPushButton::clicked, this, slot(this, "Test", [this] {
                // Both test buttons end in on_test; the index set just before is what tells them
                // apart.
                delay->setCurrentIndex(0);
                on_test();
            }));
    connect(test_later_btn, &QPushButton::clicked, this, slot(this, "Test in 5 s", [this] {
                delay->setCurrentIndex(1);
                on_test();
            }));
    connect(change_btn, &QPushButton::clicked, this,
            slot(this, "Change gift", [this] { open_assign(current, true); }));
    connect(save_btn, &QPushButton::clicked, this, slot(this, "Save", [this] { on_save(); }));
    connect(assign_btn, &QPushButton::clicked, this,
            slot(this, "Assign a gift", [this] { open_assign(std::nullopt); }));
    connect(assign_this_btn, &QPushButton::clicked, this,
            slot(this, "Assign this gift", [this] { open_assign(current); }));
    connect(remove_btn, &QPushButton::clicked, this,
            slot(this, "Remove assignment", [this] { on_remove(); }));
    connect(delegate, &GiftDelegate::toggled, this,
            slot(this, "gift switch", [this](const QString& key) { set_enabled(key, std::nullopt); }));
    connect(undo_btn, &QPushButton::clicked, this, slot(this, "Undo", [this] { on_undo(); }));
    _undo.reset();
    connect(icons, &Icons::loaded, this,
            slot(this, "gift picture", [this](const QString& gid) { _icon_loaded(gid); }));
    tick_timer = new QTimer(this);
    tick_timer->setSingleShot(true);
    tick_timer->setInterval(1000);
    connect(tick_timer, &QTimer::timeout, this, slot(this, "test countdown", [this] { _tick(); }));
    // No manager before the window installs the theme (the page's own tests).
    if (auto* manager = theme::manager())
        connect(manager, &theme::ThemeManager::changed, this, slot(this, "gift page theme", [this] {
                    // The rows are drawn on the viewport, so that is what needs the update. The
                    // suggestion list is tested first because its pointer may be null.
                    view->viewport()->update();
                    if (sug_view) sug_view->viewport()->update();
                    _show_image();
                    _show_pick();
                }));

    fill();
    _set_editor(std::nullopt);

    _silent = false;
    _auto_failed_at = -1000000000.0;
    _auto_checked_at = win.now();
    cat_timer = new QTimer(this);
    cat_timer->setInterval(5000);
    connect(cat_timer, &QTimer::timeout, this, slot(this, "gift list check", [this] { _catalog_tick(); }));
    cat_timer->start();

    // Neither job runs inside the constructor, and both can apply: a stale catalogue that still
    // holds gifts gets its refresh at 500 ms and the preload at 1500 ms. An empty one has no
    // pictures to preload.
    if (catalog->stale())
        win.scheduler().single_shot(500, this, "gift list refresh", [this] { auto_refresh(); });
    if (!catalog->gifts().empty())
        win.scheduler().single_shot(1500, this, "gift pictures preload", [this] { icons->preload(); });
}

// Writes and stops nothing itself: a slider change still waiting for its save is written by
// shutdown(), which has to come first.
GiftsPage::~GiftsPage() = default;

void GiftsPage::shutdown() {
    // A slider change still waiting for its delayed save is written now, not lost.
    if (_snd_save_pending) {
        // Flag and generation change before the save, so the delay still on the scheduler is
        // outdated and does not save again, and a second shutdown() skips this block.
        _snd_save_pending = false;
        ++_snd_save_gen;
        _snd_save();
    }
    // A countdown is cancelled (its action-bar line included) before the picture workers stop. The
    // file check stops too (it would hand new gifts to stopped workers); a running download is left
    // to end on the loop, holding the catalogue it writes.
    cancel_test();
    if (cat_timer) cat_timer->stop();
    if (icons) icons->shutdown();
}


}  // namespace ostrel::qtui::gifts
