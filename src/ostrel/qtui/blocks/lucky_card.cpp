// The Blocks page's Lucky Blocks card: a working copy of the outcome table and the two shares, one
// grid row per outcome with its real chance, the add form, Restore defaults, Save and Test. Every
// edit changes the working copy only; Save hands `_set` a deep copy, and the game runs the saved
// table. Row controls are bound to their record objects, so Remove takes exactly the clicked one.

#include "ostrel/qtui/blocks/lucky_card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/lucky.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::blocks {

namespace lucky = ostrel::blocks::lucky;
using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Pill;
using widgets::set_prop;
using widgets::set_text;

// Six significant digits are enough for what the share and row weight fields admit: 999.125 comes
// back whole, and 1000 shows without a decimal point.
std::string general(double v) { return py::format("%g", {py::Value(v)}); }

std::string chance_text(double v) {
    if (v == 0) return "off";
    // A tiny chance stays apart from a switched-off one: 0.004 gives "0.00 %", while "off" needs
    // exactly 0.
    return py::format(v < 1 ? "%.2f" : "%.1f", {py::Value(v)}) + " %";
}

// Works byte by byte, so the bytes of a multi-byte letter fall into one run with their neighbours.
// "2 Iron Pickaxe!" becomes "2_iron_pickaxe_" and then, trimmed, "2_iron_pickaxe".
std::string outcome_id_base(std::string_view name) {
    const std::string low = py_lower(name);
    std::string out;
    bool run = false;
    for (char ch : low) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
            out += ch;
            run = false;
        } else if (!run) {
            out += '_';
            run = true;
        }
    }
    // Runs are already collapsed, so at most one "_" stands at either end; a name without a usable
    // character leaves "_" or nothing, and find_first_not_of then finds no position.
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return "outcome";
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

namespace {

// The parent owns the validator. A QLineEdit emits editingFinished only while its validator
// accepts the text, so the patterns in this card also match an empty field; otherwise clearing one
// would go unnoticed.
QRegularExpressionValidator* validator(const char* re, QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(re), parent);
}

// Python's int() of a text: blanks around an optional sign and digits.
std::optional<long long> whole(const std::string& text) {
    // "+12" gives 12; "1.5", a lone "-" and an empty text give nothing. At most 15 digits are let
    // through, which keeps std::stoll below within the range of long long.
    const std::string t = py_strip(text);
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size() || t.size() - i > 15) return std::nullopt;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    return std::stoll(t);
}

// A float counts when it has no fraction: 3.0 gives 3, 2.5 gives nothing. The finite test is
// needed because infinity equals its own floor.
std::optional<long long> whole_json(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float() && std::isfinite(v.get<double>()) &&
        v.get<double>() == std::floor(v.get<double>()))
        return static_cast<long long>(v.get<double>());
    return std::nullopt;
}

// The array keeps the helpful share at index 0 and the harmful one at 1; the share fields, Save
// and Restore defaults rely on the same order.
lucky::Shares shares_of(const std::array<double, 2>& s) { return {s[0], s[1]}; }

QString display_name(std::string_view id) { return qs(lucky::item_name(id)); }

}  // namespace

Json BlocksPage::lucky_table_json() const {
    Json t = Json::array();
    for (const Record& r : ltab) t.push_back(*r);
    return t;
}

// Gives a number just where one quantity describes the outcome: a mob's count, or the count of a
// lone [id, count] pair. Items [["bread", 3]] give 3; two pairs or a preset give nothing, and
// _lucky_rows then leaves the Qty cell empty.
std::optional<long long> BlocksPage::_qty_of(const Json& e) {
    const Json& type = json_member(e, "type");
    if (type == Json("mob")) return whole_json(json_member(e, "count"));
    const Json& items = json_member(e, "items");
    if (type == Json("item") && items.is_array() && items.size() == 1 && items[0].is_array() &&
        items[0].size() >= 2)
        return whole_json(items[0][1]);
    return std::nullopt;
}

// Loads the working copy first, then builds the widgets from it. The rows come last, because
// filling them ends in _lucky_pct, which writes to share_lbl and lucky_msg.
void BlocksPage::_lucky_card() {
    const std::shared_ptr<const Json> cfg_ptr = services.config();
    const Json cfg = cfg_ptr ? *cfg_ptr : Json::object();
    ltab.clear();
    // Records are held by shared pointer, so the handlers of a row keep pointing at their own
    // record while ltab grows, shrinks or is refilled.
    for (const Json& e : lucky::table(cfg)) ltab.push_back(std::make_shared<Json>(e));
    const lucky::Shares sh = lucky::shares(cfg);
    lshares = {sh.help, sh.harm};

    auto* c = new Card(24, 12);
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Lucky Blocks", "cardTitle"), 1);
    // The working copy has just been read from the config, so the card starts as saved; _dirty and
    // _lucky_save switch the pill from here on.
    lucky_pill = new Pill("Saved", "ok");
    head->addWidget(lucky_pill);
    auto* assign = button("Assign the Lucky Block gift", "secondary", "small");
    assign->setToolTip("On the Gifts page: pick a gift and choose the action \"Lucky Block\"");
    connect(assign, &QPushButton::clicked, this, [this] {
        if (host.show_gifts) host.show_gifts();
    });
    head->addWidget(assign);
    c->lay->addLayout(head);
    c->lay->addWidget(label(
        "First helpful or harmful is chosen with the two shares below, then one outcome of that group by its "
        "weight. Chance = the group's share x its weight / the group's enabled weights; the percentages "
        "always "
        "add up to 100 %. Changing a weight only shifts the other outcomes of the same group (they share the "
        "group's percentage); the other group is never affected. With the defaults a weight is already the "
        "real percentage. Untick an outcome to switch it off; Save applies everything to the game.",
        "muted", true));

    QHBoxLayout* shares_row = hbox(nullptr, {}, 12);
    const char* share_names[2] = {"Helpful share", "Harmful share"};
    for (int i = 0; i < 2; ++i) {
        shares_row->addWidget(label(share_names[i], "name"));
        auto* f = new QLineEdit(qs(general(lshares[std::size_t(i)])));
        f->setFixedWidth(64);
        f->setAccessibleName(share_names[i]);
        // The pattern limits the shape and not the range: 250 passes here and is brought down to
        // 100 by _lucky_share. An empty field passes too and is read as 0.
        f->setValidator(validator("\\d{0,3}(\\.\\d{0,2})?", f));
        connect(f, &QLineEdit::editingFinished, this, [this, i, f] { _lucky_share(i, f); });
        shares_row->addWidget(f);
        share_fields[std::size_t(i)] = f;
    }
    share_lbl = label("", "small");
    shares_row->addWidget(share_lbl, 1);
    c->lay->addLayout(shares_row);

    // The rows live in a widget of their own, so a rebuild can suspend painting for them alone and
    // leave the add form and the buttons untouched.
    lgrid_box = new QWidget;
    lgrid = new QGridLayout(lgrid_box);
    lgrid->setContentsMargins(0, 0, 0, 0);
    lgrid->setHorizontalSpacing(10);
    lgrid->setVerticalSpacing(4);
    c->lay->addWidget(lgrid_box);

    c->lay->addWidget(label("Add an outcome", "strong"));
    QHBoxLayout* add_row = hbox(nullptr, {}, 8);
    add_kind = new QComboBox;
    add_kind->addItems({"Item reward", "Mob", "Built-in hazard / special"});
    add_item = new QLineEdit;
    add_item->setPlaceholderText("item id, e.g. iron_pickaxe");
    add_item->setFixedWidth(190);
    add_mob = new QComboBox;
    // _lucky_add uses the chosen index to look the mob up in lucky::MOBS, so the entries must stay
    // in the order of that list, with nothing sorted or inserted.
    for (std::string_view m : lucky::MOBS) add_mob->addItem(display_name(m));
    add_preset = new QComboBox;
    for (const lucky::Preset& p : lucky::PRESETS) {
        // The key travels as item data beside the shown name; _lucky_add reads it back from there,
        // so the order of this list is free.
        add_preset->addItem(display_name(p.key), qs(std::string(p.key)));
        add_preset->setItemData(add_preset->count() - 1, qs(std::string(p.description)), Qt::ToolTipRole);
    }
    add_qty = new QLineEdit("1");
    add_qty->setValidator(validator("\\d{0,3}", add_qty));
    add_qty->setFixedWidth(52);
    add_group = new QComboBox;
    add_group->addItems({"Helpful", "Harmful"});
    // This field has no validator, so any text can reach _lucky_add, which checks the parsed
    // number itself.
    add_weight = new QLineEdit("1");
    add_weight->setFixedWidth(56);
    add_name = new QLineEdit;
    add_name->setPlaceholderText("name (optional)");
    add_name->setFixedWidth(170);
    auto* add_btn = button("Add", "primary", "small");
    connect(add_btn, &QPushButton::clicked, this, [this] { _lucky_add(); });
    // What the outcome is on one line, how it is drawn and named on the next: in one line the row was
    // wider than the page at the window's minimum size.
    add_row->addWidget(add_kind);
    add_row->addWidget(add_item);
    add_row->addWidget(add_mob);
    add_row->addWidget(add_preset);
    add_row->addWidget(label("Qty", "name"));
    add_row->addWidget(add_qty);
    add_row->addStretch(1);
    c->lay->addLayout(add_row);
    QHBoxLayout* draw_row = hbox(nullptr, {}, 8);
    draw_row->addWidget(add_group);
    draw_row->addWidget(label("Weight", "name"));
    draw_row->addWidget(add_weight);
    draw_row->addWidget(add_name);
    draw_row->addWidget(add_btn);
    // Add's note beside it, where the streamer looks after the press; one line, so the row keeps its
    // height whatever the note says.
    add_msg = new widgets::LinesLabel;
    add_msg->setProperty("role", "small");
    add_msg->set_lines(1);
    draw_row->addWidget(add_msg, 1, Qt::AlignVCenter);
    c->lay->addLayout(draw_row);
    connect(add_kind, &QComboBox::currentIndexChanged, this, [this](int i) { _add_kind_changed(i); });
    // The box already stood at index 0 before the connect, so no signal will come for it; this
    // call hides the mob and preset inputs at the start.
    _add_kind_changed(0);

    QHBoxLayout* bottom = hbox(nullptr, {}, 10);
    lucky_msg = label("", "small", true);
    lucky_msg->setTextFormat(Qt::PlainText);  // names and game replies come from outside
    bottom->addWidget(lucky_msg, 1);
    auto* restore = button("Restore defaults", "secondary", "small");
    connect(restore, &QPushButton::clicked, this, [this] { _lucky_defaults(); });
    bottom->addWidget(restore);
    auto* save = button("Save", "primary");
    connect(save, &QPushButton::clicked, this, [this] { _lucky_save(); });
    bottom->addWidget(save);
    c->lay->addLayout(bottom);
    add(c);
    _lucky_rows();
}

// Shows the one input that fits the chosen kind. A preset takes no quantity, so that field is
// disabled for it.
void BlocksPage::_add_kind_changed(int i) {
    add_item->setVisible(i == 0);
    add_mob->setVisible(i == 1);
    add_preset->setVisible(i == 2);
    add_qty->setEnabled(i != 2);
    // Presets the group, helpful for items and harmful for the other two kinds. It replaces an
    // earlier choice of group whenever the kind changes; the user can still pick the other one
    // afterwards.
    add_group->setCurrentIndex(i == 0 ? 0 : 1);
}

// Rebuilds the whole grid from ltab, for when records come or go. Edits to a value do not pass
// through here, since a rebuild would replace the very field being typed in.
void BlocksPage::_lucky_rows() {
    // The old rows go later (the row whose own button caused the rebuild is still in its handler),
    // gathered under one widget: a deferred deletion each would cost a scan of the event queue per
    // widget. Taken from the end, so the grid never shifts its items.
    auto* old_rows = new QWidget;
    for (int i = lgrid->count() - 1; i >= 0; --i) {
        QLayoutItem* item = lgrid->takeAt(i);
        if (QWidget* w = item->widget()) w->setParent(old_rows);
        // Deleting a layout item leaves its widget alive; the widget now belongs to old_rows and
        // goes with it.
        delete item;
    }
    old_rows->deleteLater();
    // Both maps hold plain pointers to labels of the old rows, so they must be emptied before the
    // event loop deletes those.
    lpct.clear();
    lanswer.clear();
    // One validator of each kind for all rows; the old rows' go with the old box content.
    auto* qty_valid = validator("\\d{0,3}", lgrid_box);
    auto* weight_valid = validator("\\d{0,4}(\\.\\d{0,3})?", lgrid_box);
    // lgrid_box outlives the rebuilds, so validators left to it would pile up, two more each time.
    // Their deletion is deferred like that of the rows, whose fields still use them; on the first
    // build there are none.
    if (row_validators_[0]) row_validators_[0]->deleteLater();
    if (row_validators_[1]) row_validators_[1]->deleteLater();
    row_validators_ = {qty_valid, weight_valid};
    // With painting off, the half-built grid is not drawn; the box is painted once when updates
    // come back on.
    lgrid_box->setUpdatesEnabled(false);
    int row = 0;
    // Two passes over ltab, helpful rows first, each under its own heading line even when the
    // group is empty. Within a group the rows keep the order of the table.
    for (bool helpful : {true, false}) {
        lgrid->addWidget(label(helpful ? "Helpful" : "Harmful", "strong"), row, 0, 1, 3);
        lgrid->addWidget(label("Qty", "small"), row, 3);
        lgrid->addWidget(label("Weight", "small"), row, 4);
        lgrid->addWidget(label("Chance", "small"), row, 5);
        ++row;
        for (const Record& e : ltab) {
            // The flag is read by truthiness here and in _lucky_pct alike, so a row stands in the
            // group whose total it is counted in.
            if (py_truthy(json_member(*e, "helpful")) != helpful) continue;
            auto* on = new QCheckBox;
            // Only an explicit false unticks the box. The state is set before the connect, so
            // building a row does not count as an edit.
            on->setChecked(json_member(*e, "enabled") != Json(false));
            on->setToolTip("On / off");
            // The handler holds its own shared pointer, so the record stays valid for a row that
            // is still waiting for deletion after its outcome left ltab.
            connect(on, &QCheckBox::toggled, this, [this, e](bool v) { _lucky_edit(e, "enabled", v); });
            lgrid->addWidget(on, row, 0);
            auto* name = label(qs(plain(json_member(*e, "name"))), "name");
            name->setTextFormat(Qt::PlainText);
            lgrid->addWidget(name, row, 1);
            std::string what;
            // An outcome that cannot be described still gets its row, with an empty text, so it
            // can be edited or removed.
            try {
                what = lucky::describe(*e);
            } catch (const std::exception&) {
            }
            auto* desc = new widgets::LinesLabel(qs(what));
            desc->setProperty("role", "small");
            desc->setTextFormat(Qt::PlainText);
            // The row's own text (and where its Test answers), never a help paragraph to fold.
            desc->setProperty(controls::KEEP_VISIBLE, true);
            lgrid->addWidget(desc, row, 2);
            lanswer[plain(json_member(*e, "id"))] = desc;
            if (const std::optional<long long> q = _qty_of(*e)) {
                auto* qty = new QLineEdit(QString::number(*q));
                qty->setFixedWidth(52);
                qty->setValidator(qty_valid);
                connect(qty, &QLineEdit::editingFinished, this, [this, e, qty] { _lucky_qty(e, qty); });
                lgrid->addWidget(qty, row, 3);
            }
            const Json& w = json_member(*e, "weight");
            // A weight that is not a number shows as an empty field, and the record keeps it until
            // the field is edited.
            auto* weight = new QLineEdit(w.is_number() ? qs(general(w.get<double>())) : QString());
            weight->setFixedWidth(60);
            weight->setValidator(weight_valid);
            // An emptied field is passed on as "0", because an empty text holds no number and
            // _lucky_weight would ignore it.
            connect(weight, &QLineEdit::editingFinished, this,
                    [this, e, weight] { _lucky_weight(e, weight->text().isEmpty() ? "0" : weight->text()); });
            lgrid->addWidget(weight, row, 4);
            auto* pct = label("", "small");
            pct->setFixedWidth(56);
            lgrid->addWidget(pct, row, 5);
            lpct[plain(json_member(*e, "id"))] = pct;
            auto* test = button("Test", "secondary", "small");
            test->setFixedWidth(72);
            test->setToolTip("Makes this outcome happen in Minecraft now (the saved version of it)");
            // Test goes by id rather than by record: it runs the saved version, which may differ
            // from the working copy shown in the row.
            const std::string id = plain(json_member(*e, "id"));
            connect(test, &QPushButton::clicked, this, [this, id] { _lucky_test(id); });
            lgrid->addWidget(test, row, 6);
            auto* remove = button("Remove", "secondary", "small");
            remove->setFixedWidth(84);
            connect(remove, &QPushButton::clicked, this, [this, e] { _lucky_remove(e); });
            lgrid->addWidget(remove, row, 7);
            ++row;
        }
    }
    lgrid->setColumnStretch(2, 1);
    lgrid_box->setUpdatesEnabled(true);
    // Needs lpct complete, since it fills the still empty Chance labels through that map.
    _lucky_pct();
}

// To be called after the working copy has changed, and after _lucky_rows where rows came or went,
// so the chances land in the current labels. Nothing is compared with the saved table: a value
// changed and changed back still reads "Not saved".
void BlocksPage::_dirty() {
    lucky_pill->set("Not saved", "warn");
    _lucky_pct();
}

void BlocksPage::_lucky_edit(const Record& e, const std::string& key, const Json& value) {
    const Json& now = json_member(*e, key);
    // editingFinished comes on Return and again when the field loses focus, so an equal value must
    // not mark the card as changed. Numbers compare by value: a stored 5 and a typed 5.0 are
    // equal, and the 5 stays. A missing key is still written unless the new value is null.
    if (now == value && (e->contains(key) || value.is_null())) return;
    (*e)[key] = value;
    _dirty();
}

void BlocksPage::_lucky_weight(const Record& e, const QString& text) {
    const std::optional<double> v = py::parse_float(text.toStdString());
    // Unreadable text leaves the record as it was. NaN has to be dropped here because clamp would
    // not stop it.
    if (!v || std::isnan(*v)) return;
    // The field's pattern admits up to 9999.999, so the limit is set here: 2500 is stored as 1000.
    _lucky_edit(e, "weight", std::clamp(*v, 0.0, 1000.0));
}

// Writes the quantity straight into the record, since for items it sits inside a nested pair that
// _lucky_edit cannot address by key. An empty field gives no number and leaves the record alone.
void BlocksPage::_lucky_qty(const Record& e, QLineEdit* f) {
    const std::optional<long long> n = whole(f->text().toStdString());
    if (!n) return;
    long long v = 0;
    if (json_member(*e, "type") == Json("mob")) {
        v = std::clamp<long long>(*n, 1, 20);
        if (json_member(*e, "count") != Json(v)) {
            (*e)["count"] = v;
            _dirty();
        }
    } else {
        v = std::clamp<long long>(*n, 1, 576);
        // The pair is sure to exist: _lucky_rows makes a Qty field for an item outcome only when
        // _qty_of found a single pair with a whole count.
        Json& pair = (*e)["items"][0];
        if (pair[1] != Json(v)) {
            pair[1] = v;
            _dirty();
        }
    }
    // Shows the value after clamping, so 700 typed for an item turns into 576. setText does not
    // emit editingFinished, so this cannot call the handler again.
    f->setText(QString::number(v));
    if (lgrid->parentWidget()) lgrid->parentWidget()->update();
}

void BlocksPage::_lucky_share(int i, QLineEdit* f) {
    const std::string text = py_strip(f->text().toStdString());
    // Starting from the stored share means that unreadable text falls through both branches and
    // the field is set back to the old value.
    double v = lshares[std::size_t(i)];
    if (text.empty())
        v = 0;
    else if (const std::optional<double> n = py::parse_float(text); n && !std::isnan(*n))
        v = std::clamp(*n, 0.0, 100.0);
    f->setText(qs(general(v)));
    // The other share is not adjusted to match; what the two together come to is seen in the real
    // chances that _dirty refreshes.
    if (lshares[std::size_t(i)] != v) {
        lshares[std::size_t(i)] = v;
        _dirty();
    }
}

// Recomputes all shown chances from the working copy, saved or not. lucky::odds gives fractions by
// outcome id, so 0.004 is shown as "0.40 %"; an id without a number there counts as 0 and shows
// "off".
void BlocksPage::_lucky_pct() {
    const Json table = lucky_table_json();
    const lucky::Shares sh = shares_of(lshares);
    const Json o = lucky::odds(table, sh);
    for (const auto& [id, lbl] : lpct) {
        const Json& c = json_member(o, id);
        set_text(lbl, qs(chance_text(100.0 * (c.is_number() ? c.get<double>() : 0.0))));
    }
    // Adds up the fractions of the helpful outcomes, so 0.5 and 0.2 give 70 % helpful. The harmful
    // figure is the rest up to 100, not a sum of its own.
    double h = 0;
    for (const Json& e : table)
        if (py_truthy(json_member(e, "helpful"))) {
            const Json& c = json_member(o, plain(json_member(e, "id")));
            if (c.is_number()) h += c.get<double>();
        }
    h *= 100.0;
    long long on = 0;
    for (const auto& [id, c] : o.items())
        if (c.is_number() && c.get<double>() > 0) ++on;
    set_text(share_lbl, qs("= " + py::format("%.0f", {py::Value(h)}) + " % helpful, " +
                           py::format("%.0f", {py::Value(100.0 - h)}) + " % harmful (real chances, " +
                           std::to_string(on) + " outcomes on)"));
    lucky::Problems p = lucky::problems(table, sh);
    std::vector<std::string> all = p.errors;
    all.insert(all.end(), p.warnings.begin(), p.warnings.end());
    // Errors stand before warnings. With neither, the line is cleared, so a "Saved" text or a Test
    // answer shown there disappears at the next change.
    set_text(lucky_msg, qs(join(all, " \u00b7 ")));
    set_prop(lucky_msg, "tone", all.empty() ? "muted" : "warn");
}

// Checks the input before touching ltab: each early return leaves the table as it was and puts the
// reason in add_msg. An empty weight means 0 and an empty quantity 1.
void BlocksPage::_lucky_add() {
    const int kind = add_kind->currentIndex();
    const bool helpful = add_group->currentIndex() == 0;
    const std::string wtext = py_strip(add_weight->text().toStdString());
    const std::string qtext = py_strip(add_qty->text().toStdString());
    std::optional<double> weight = wtext.empty() ? std::optional<double>(0.0) : py::parse_float(wtext);
    std::optional<long long> qty = qtext.empty() ? std::optional<long long>(1) : whole(qtext);
    if (!weight || !std::isfinite(*weight) || !qty) {
        set_text(add_msg, "Weight and quantity must be numbers.");
        return;
    }
    // A negative weight becomes 0 and a quantity of 0 becomes 1; the upper limit of the quantity
    // depends on the kind and follows in the branches.
    const double w = std::max(0.0, *weight);
    const long long q = std::max(1LL, *qty);
    Json rec = Json::object();
    std::string name = py_strip(add_name->text().toStdString());
    if (kind == 0) {
        // Lower-casing comes first so that a capitalised prefix is recognised as well:
        // "Minecraft:Iron Pickaxe" becomes "minecraft:iron_pickaxe" and then, without its
        // ten-character prefix, "iron_pickaxe".
        std::string id = py_lower(py_strip(add_item->text().toStdString()));
        std::replace(id.begin(), id.end(), ' ', '_');
        if (id.rfind("minecraft:", 0) == 0) id.erase(0, 10);
        if (!lucky::item_id_ok(id)) {
            set_text(add_msg, "Enter a Minecraft item id, e.g. iron_pickaxe.");
            return;
        }
        const long long count = std::min(q, 576LL);
        rec["type"] = "item";
        // Both arrays are spelled out because nlohmann::json would read the bare braces {{id,
        // count}} as an object with the id as its key.
        rec["items"] = Json::array({Json::array({id, count})});
        if (name.empty()) name = (count > 1 ? std::to_string(count) + " " : "") + lucky::item_name(id);
        rec["name"] = name;
        for (const char* armour : {"_helmet", "_chestplate", "_leggings", "_boots"}) {
            const std::string tail = armour;
            // The length test comes first: for an id shorter than the ending, the unsigned
            // subtraction would wrap around. "diamond_boots" matches "_boots" and is marked.
            if (id.size() >= tail.size() && id.compare(id.size() - tail.size(), tail.size(), tail) == 0)
                rec["equip"] = true;
        }
    } else if (kind == 1) {
        // A combo box without a selection reports -1; the clamp turns that into the first mob.
        const int at = std::clamp(add_mob->currentIndex(), 0, int(lucky::MOBS.size()) - 1);
        const std::string mob(lucky::MOBS[std::size_t(at)]);
        const long long count = std::min(q, 20LL);
        rec["type"] = "mob";
        rec["mob"] = mob;
        rec["count"] = count;
        if (name.empty()) name = std::to_string(count) + " " + lucky::item_name(mob);
        rec["name"] = name;
    } else {
        const std::string key = add_preset->currentData().toString().toStdString();
        rec["type"] = "preset";
        rec["preset"] = key;
        if (name.empty()) name = lucky::item_name(key);
        rec["name"] = name;
    }
    const std::string base = outcome_id_base(name);
    auto taken = [this](const std::string& id) {
        return std::any_of(ltab.begin(), ltab.end(),
                           [&](const Record& r) { return json_member(*r, "id") == Json(id); });
    };
    // Ids must be unique, because the chance labels, the answer cells and Test find an outcome by
    // them. With "bread" and "bread_2" taken, the next one becomes "bread_3".
    std::string id = base;
    for (int n = 2; taken(id); ++n) id = base + "_" + std::to_string(n);
    rec["id"] = id;
    rec["helpful"] = helpful;
    rec["weight"] = w;
    rec["enabled"] = true;
    ltab.push_back(std::make_shared<Json>(std::move(rec)));
    // Rows first, then _dirty. The note goes into add_msg, which neither of them writes to, so it
    // stays readable.
    _lucky_rows();
    _dirty();
    set_text(add_msg, qs("Added '" + name + "'. Save to use it in the game."));
}

void BlocksPage::_lucky_remove(const Record& e) {
    // Compares pointers, not contents, so an outcome with equal values stays. The reference must
    // not point into ltab, whose elements shift during the erase; the Remove handler passes its
    // own copy.
    std::erase(ltab, e);
    _lucky_rows();
    _dirty();
}

void BlocksPage::_lucky_defaults() {
    if (!services.confirm(
            "Lucky Blocks",
            "Restore the default outcomes and the 70 / 30 shares? Your own outcomes and changes are "
            "replaced (after Save).",
            "Restore"))
        return;
    ltab.clear();
    for (const Json& e : lucky::defaults()) ltab.push_back(std::make_shared<Json>(e));
    // Set directly, because setText on the share fields does not trigger their editingFinished
    // handlers. The fields are refilled here since _lucky_rows rebuilds just the outcome grid.
    lshares = {lucky::HELP, lucky::HARM};
    for (std::size_t i = 0; i < 2; ++i) share_fields[i]->setText(qs(general(lshares[i])));
    _lucky_rows();
    _dirty();
}

// Errors block saving, warnings do not. Returns false for errors and when _set refuses; the pill
// then stays as it is and the working copy is kept.
bool BlocksPage::_lucky_save() {
    const Json table = lucky_table_json();  // a deep copy: the stored table shares nothing with ltab
    const lucky::Problems p = lucky::problems(table, shares_of(lshares));
    if (!p.errors.empty()) {
        set_text(lucky_msg, qs("Not saved: " + join(p.errors, " \u00b7 ")));
        set_prop(lucky_msg, "tone", "warn");
        return false;
    }
    // The table and both shares go in one call, so they are handed over together.
    if (!_set(Json{{"lucky_table", table}, {"lucky_help", lshares[0]}, {"lucky_harm", lshares[1]}}))
        return false;
    lucky_pill->set("Saved", "ok");
    std::string text = "Saved. The game uses the new table within a few seconds.";
    // The warnings are repeated here because this text replaces the line in which _lucky_pct had
    // shown them.
    if (!p.warnings.empty()) text += " " + join(p.warnings, " \u00b7 ");
    set_text(lucky_msg, qs(text));
    return true;
}

void BlocksPage::_lucky_test(const std::string& key) {
    std::string name = key;
    for (const Record& r : ltab)
        if (json_member(*r, "id") == Json(key)) {
            name = plain(json_member(*r, "name"));
            break;
        }
    // Written before the call below, so an answer that comes back at once is not overwritten by
    // "Testing".
    lucky_answer(key, qs("Testing " + name + "\u2026"));
    if (!host.lucky_test) return;
    // The answer may come after the page has been destroyed; the QPointer is null by then and the
    // callback returns.
    QPointer<BlocksPage> page = this;
    // Captures the id and not the label, since the rows may be rebuilt while the test runs. An
    // empty reply means success; otherwise it is the reason to show.
    host.lucky_test(key, [page, key, name](const std::string& why) {
        if (!page) return;
        page->lucky_answer(
            key, qs(why.empty() ? "Test: " + name + " happens in Minecraft now (the saved version)." : why));
    });
}

// Puts the text in place of the row's description, where it stays until the next rebuild. If the
// outcome has been removed meanwhile, the answer goes to the card's message line.
void BlocksPage::lucky_answer(const std::string& key, const QString& text) {
    const auto row = lanswer.find(key);
    if (row == lanswer.end()) {
        set_text(lucky_msg, text);
        return;
    }
    // The answer comes where the press was, and the table below it stays where it is: the row's
    // height is kept and the words fill the lines it has, cut at the last one with "…" (whole in
    // the tip) at whatever width the cell gets later.
    widgets::LinesLabel* cell = row->second;
    if (cell->height() > 0) {
        cell->setFixedHeight(cell->height());
        // A cell 34 pixels high with a line spacing of 16 gets two lines; the minimum of 1 covers
        // a cell lower than one line.
        cell->set_lines(std::max(1, cell->height() / cell->fontMetrics().lineSpacing()));
    } else {
        cell->set_lines(1);
    }
    set_text(cell, text);
}

}  // namespace ostrel::qtui::blocks
