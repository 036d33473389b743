// The gift list's filling and the look-ups the whole page shares.

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/gifts/suggest_row.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::gifts {

// Turns the page's assignment rows into list items and answers which row or catalogue id belongs
// to a gift. fill() sends each row through _gid_of() and _item(), keeps those that match the
// search and hands them to the model. The look-ups read _by_id and _ids_by_name, so both maps must
// be renewed before fill() runs, as _catalog_changed() does. known() joins the catalogue's ids
// with those seen in streams: {1, 2} and {2, 3} under one name give {1, 2, 3}.
gift_settings::KnownGifts GiftsPage::known() const {
    gift_settings::KnownGifts out;
    for (const auto& [name, ids] : _ids_by_name.ids) out[name] = ids;
    for (const auto& [name, ids] : gift_settings::seen_gifts(state_dir))
        out[name].insert(ids.begin(), ids.end());
    return out;
}

std::optional<QString> GiftsPage::_gid_of(const gift_settings::GiftRow& row) const {
    if (row.is_id()) return qs(row.gift);
    const auto* ids = _ids_by_name.find(py_lower(row.gift));
    // A name shared by two or more ids gets none, because nothing here tells which gift is meant.
    if (ids && ids->size() == 1) return qs(*ids->begin());
    return std::nullopt;
}

// The first row that fits by key or by id wins, so a row saved by name is also found through its
// catalogue id.
std::optional<gift_settings::GiftRow> GiftsPage::_row_for(const QString& key,
                                                          const std::optional<QString>& gid) const {
    const QString k = key.toLower();
    for (const auto& r : rows) {
        if (qs(r.gift).toLower() == k) return r;
        if (gid && !gid->isEmpty() && _gid_of(r) == gid) return r;
    }
    return std::nullopt;
}

std::optional<std::int64_t> GiftsPage::_qty_of(const gift_settings::GiftRow& r) const {
    if (r.qty) return r.qty;
    // Only a single action has a default to fall back on; several actions without a quantity show
    // "—".
    if (r.actions.size() == 1 && cfg) return gift_settings::default_qty(*cfg, r.actions.front());
    return std::nullopt;
}

GiftItem GiftsPage::_item(const QString& key, const std::optional<QString>& gid,
                          const std::optional<gift_settings::GiftRow>& row) const {
    gift_catalog::EntryRef g;
    if (gid && !gid->isEmpty()) {
        const auto it = _by_id.find(gid->toStdString());
        if (it != _by_id.end()) g = it->second;
    }
    GiftItem item;
    item.key = key;
    // An id the catalogue does not hold is left out of the item.
    if (g) item.gid = gid;
    if (g && g->contains("name") && (*g)["name"].is_string())
        item.name = qs((*g)["name"].get<std::string>());
    else if (row && !row->name.empty())
        item.name = qs(row->name);
    else
        item.name = key;
    item.sub = coins_text(g, key);
    if (row) {
        QStringList labels;
        for (const auto& a : row->actions) labels << qs(gift_settings::label(a));
        item.action = labels.join(" + ");
        const auto q = _qty_of(*row);
        item.timing =
            q ? QStringLiteral("×") + QString::number(static_cast<qlonglong>(*q)) : QStringLiteral("—");
        item.enabled = row->enabled;
    }
    item.row = row;
    item.g = g;
    return item;
}

void GiftsPage::fill() {
    const QString text = search->text().trimmed().toLower();
    const std::optional<QString> keep = current ? std::optional<QString>(current->key) : std::nullopt;
    std::vector<GiftItem> items;
    items.reserve(rows.size());
    for (const auto& r : rows) {
        const QString gift = qs(r.gift);
        GiftItem rec = _item(gift, _gid_of(r), r);
        // For a row saved by name with the catalogue id 5655, "56" finds it and "65" does not; an
        // id that is the row's own key matches anywhere.
        if (text.isEmpty() || rec.name.toLower().contains(text) || gift.toLower().contains(text) ||
            rec.gid.value_or(QString()).startsWith(text))
            items.push_back(std::move(rec));
    }
    // Counted before the move below empties the vector.
    const auto n = items.size();
    model->set_items(std::move(items));
    QString info = QString::number(static_cast<qulonglong>(n)) + " gift" + (n == 1 ? "" : "s");
    if (catalog->fetched_at() == 0.0) info += " · TikTok gift list not downloaded yet";
    list_info->setText(info);
    if (keep) {
        // Negative when the search has filtered the current gift out; no row is selected then.
        const int i = model->row_of(*keep);
        if (i >= 0) view->setCurrentIndex(model->index(i));
    }
}

void GiftsPage::_icon_loaded(const QString& gid) {
    view->viewport()->update();
    if (sug_view) sug_view->viewport()->update();
    if (current && current->gid == gid) _show_image();
}

}  // namespace ostrel::qtui::gifts
