// The gift list's rows (ON, OFF, unassigned, without a catalogue entry, long texts; selected and
// hovered) and the Assign panel's suggestion rows, over a catalogue with pictures on disk.

#include <QBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/gift_delegate.hpp"
#include "ostrel/qtui/gifts/gift_model.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/qtui/gifts/suggest_delegate.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "sample_data.hpp"

namespace ostrel::gallery {

namespace {

namespace g = qtui::gifts;
namespace w = qtui::widgets;

// A catalogue in a folder of its own with a drawn picture for each gift, and its picture front.
struct GiftData : QObject {
    // The catalogue files must be on disk before the Catalog is built over the same folder, and
    // the Icons need the finished Catalog. The QObject parent owns the whole bundle, so the
    // temporary folder lasts as long as that parent keeps it.
    explicit GiftData(QObject* parent) : QObject(parent) {
        const std::filesystem::path state = dir.path().toStdString();
        testing::write_sample_catalog(
            state, {{5655, "Rose"}, {5827, "Galaxy"}, {6369, "Lion"}, {5586, "Heart Me"}, {7934, "Universe"}, {6064, "GG"}},
            0);
        catalog = std::make_unique<gift_catalog::Catalog>(state);
        icons = std::make_unique<g::Icons>(*catalog);
    }
    // Members are destroyed in reverse order: first the icons, then the catalogue they were built
    // from, and last the folder, which QTemporaryDir removes from disk. Keep this order of
    // declaration.
    QTemporaryDir dir;
    std::unique_ptr<gift_catalog::Catalog> catalog;
    std::unique_ptr<g::Icons> icons;
};

// Shows one row as the mouse would: hovered.
template <class Base>
class Hovering : public Base {
public:
    // The row is a fixed model row number. It does not follow an item if the model's order
    // changes.
    Hovering(g::Icons& icons, int row, QObject* parent) : Base(icons, parent), row_(row) {}
    // The option arrives const, so the hover flag goes on a copy. The wrapped delegate then paints
    // as it would under a real mouse, and rows other than row_ keep the state the view gave them.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        if (index.row() == row_) o.state |= QStyle::State_MouseOver;
        Base::paint(p, o, index);
    }

private:
    int row_;
};

// Builds one list item from literal texts, with no lookup in the catalogue. The sub, action and
// timing strings are shown as given, so they must be kept in step with the action ids by hand.
g::GiftItem item(const QString& key, std::optional<QString> gid, const QString& name, const QString& sub,
                 std::vector<std::string> actions, const QString& action, const QString& timing, bool on) {
    g::GiftItem it;
    it.key = key;
    it.gid = std::move(gid);
    it.name = name;
    it.sub = sub;
    it.action = action;
    it.timing = timing;
    // Without actions the item's row stays at its default, which is how an unassigned gift is told
    // from an assigned one. For example, "Heart Me" passes {} and gets no GiftRow, while "Lion"
    // gets one with on = false.
    if (!actions.empty()) it.row = gift_settings::GiftRow{key.toStdString(), std::move(actions), {}, "", on};
    it.enabled = on;
    return it;
}

// A QListView takes ownership of neither its model nor its delegate, so callers must give both a
// parent. The view itself has none until a layout adopts it.
QListView* list(QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    auto* view = new QListView;
    view->setObjectName("GiftList");
    view->setModel(model);
    view->setItemDelegate(delegate);
    // The view may then measure one row and use that size for the rest, so the delegate must give
    // every row the same height.
    view->setUniformItemSizes(true);
    // Without tracking, a widget gets mouse moves only while a button is held down.
    view->setMouseTracking(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

GallerySection gift_list{{
    "gift_list",
    {1020, 560},
    [](QWidget* parent, const qtui::theme::ThemeTable&) {
        auto* data = new GiftData(parent);
        auto* row = w::hbox(parent, {24, 24, 24, 24}, 20);

        auto* left = glass_frame("Card");
        auto* lv = w::vbox(left, {8, 12, 8, 8}, 6);
        lv->addWidget(w::label("Gift list", "cardTitle"));
        auto* model = new g::GiftModel;
        model->setParent(left);
        // One row for each case: 0 has a single action, 1 has two, 2 is switched off, 3 is
        // unassigned, 4 has no gift id, and 5 carries texts too long for the 560 pixel list. The
        // order matters, because the hovered and the selected row are picked by number below.
        model->set_items({
            item("Rose", "5655", "Rose", QStringLiteral("\U0001FA99 55 · ID 5655"), {"god_kit"}, "God Kit",
                 QStringLiteral("×1"), true),
            item("Galaxy", "5827", "Galaxy", QStringLiteral("\U0001FA99 27 · ID 5827"),
                 {"totem", "golden_apples"}, "Totem of Undying + Golden Apples", QStringLiteral("×3"), true),
            item("Lion", "6369", "Lion", QStringLiteral("\U0001FA99 69 · ID 6369"), {"nuke"}, "Nuke",
                 QStringLiteral("—"), false),
            item("5586", "5586", "Heart Me", QStringLiteral("\U0001FA99 86 · ID 5586"), {}, "", "", true),
            item("Mystery Box", std::nullopt, "Mystery Box", "Matched by name", {"lucky_block"},
                 "Lucky Block", QStringLiteral("×2"), true),
            item("7934", "7934", "Universe of the Most Magnificent Gifts Ever Given",
                 QStringLiteral("\U0001FA99 34 · ID 7934"), {"wither_2", "warden_2", "dragon_3"},
                 "Two Withers + Two Wardens + Three Ender Dragons", QStringLiteral("×12"), true),
        });
        // Row 1 (Galaxy) is drawn hovered while row 0 (Rose) is made current, so both looks appear
        // in one picture without covering each other.
        auto* gifts = list(model, new Hovering<g::GiftDelegate>(*data->icons, 1, left));
        gifts->setFixedWidth(560);
        lv->addWidget(gifts, 1);
        gifts->setCurrentIndex(model->index(0));
        row->addWidget(left);

        auto* right = glass_frame("Card");
        auto* rv = w::vbox(right, {8, 12, 8, 8}, 6);
        rv->addWidget(w::label("Suggestions", "cardTitle"));
        auto* sug = new g::GiftModel;
        sug->setParent(right);
        // Mixes assigned gifts (Rose, Universe) with free ones. The last item has a numeric key
        // but no gift id, so it stands for a gift the catalogue does not know. Row 2 (Heart Me) is
        // the hovered one here.
        sug->set_items({
            item("Rose", "5655", "Rose", QStringLiteral("\U0001FA99 55 · ID 5655"), {"god_kit"}, "God Kit",
                 QStringLiteral("×1"), true),
            item("6064", "6064", "GG", QStringLiteral("\U0001FA99 64 · ID 6064"), {}, "", "", true),
            item("5586", "5586", "Heart Me", QStringLiteral("\U0001FA99 86 · ID 5586"), {}, "", "", true),
            item("7934", "7934", "Universe of the Most Magnificent Gifts Ever Given",
                 QStringLiteral("\U0001FA99 34 · ID 7934"), {"wither_2"}, "Two Withers", QStringLiteral("×1"),
                 true),
            item("9999", std::nullopt, "Gift 9999", "ID 9999", {}, "", "", true),
        });
        auto* suggestions = list(sug, new Hovering<g::SuggestDelegate>(*data->icons, 2, right));
        // The floor is four times the delegate's H for five items; the stretch factor lets the
        // list grow beyond it when the card has room.
        suggestions->setMinimumHeight(4 * g::SuggestDelegate::H);
        suggestions->setCurrentIndex(sug->index(0));
        rv->addWidget(suggestions, 1);
        row->addWidget(right, 1);
    },
    {},
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
