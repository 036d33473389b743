#pragma once

// The gift page's two lists (the gift list and the Assign panel's suggestions) are virtualized list
// views: one GiftModel holding one GiftItem per row, and a delegate that paints the rows it sees.
// A record is a snapshot made once when the list is filled; every change of the assignments, the
// catalogue or the search builds a new list and hands it over whole (set_items). GUI thread only.
//
//   model->set_items(std::move(items));               // one reset
//   view->setCurrentIndex(model->index(model->row_of(current_key)));
//   auto item = index.data(Qt::UserRole).value<GiftItem>();

#include <QAbstractListModel>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/gifts/settings.hpp"

namespace ostrel::qtui::gifts {

// Height of one row of the gift list, in pixels.
inline constexpr int ROW_H = 68;
// What stands for a gift without an action: its accessible text and its action chip.
inline constexpr QStringView NOT_ASSIGNED = u"Not assigned";

// One row of either list. A gift has two identities: its key (what the page finds the row by: the
// assignment's gift text, or the catalogue id as text for a catalogue gift without an assignment)
// and its catalogue id (`gid`, by which its picture is found; none when the catalogue does not know
// the gift). Without `row`, `action` and `timing` are empty and `enabled` is true; without `gid`,
// `g` is null, and conversely.
struct GiftItem {
    QString key;
    std::optional<QString> gid;
    QString name;    // catalogue name, else the assignment's display name, else the key
    QString sub;     // the coin line
    QString action;  // the actions' labels joined with " + "; empty when not assigned
    QString timing;  // "×<qty>", "—" for an assigned gift without quantity, else empty
    std::optional<gift_settings::GiftRow> row;
    gift_catalog::EntryRef g;  // the catalogue entry, or null
    bool enabled = true;
    // Only the Assign panel's hand-made record for a typed id the catalogue does not know.
    bool manual = false;

    bool assigned() const { return row.has_value(); }
    // Switched OFF: assigned and not enabled (an unassigned gift is never OFF).
    bool off() const { return row.has_value() && !enabled; }
};

class GiftModel : public QAbstractListModel {
public:
    GiftModel();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the name; UserRole: the whole GiftItem; AccessibleTextRole: "<name>: <action>"
    // (NOT_ASSIGNED for an empty action). Anything else, and any index outside the rows: no value.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces every row in one reset; views drop their current index and selection.
    void set_items(std::vector<GiftItem> items);
    // The first row whose key equals `key` exactly (letter case counts); -1 when none.
    int row_of(const QString& key) const;

    const std::vector<GiftItem>& items() const { return items_; }

private:
    std::vector<GiftItem> items_;
};

}  // namespace ostrel::qtui::gifts

Q_DECLARE_METATYPE(ostrel::qtui::gifts::GiftItem)
