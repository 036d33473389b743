// The gift list model: rows, roles, the one-reset hand-over and the key look-up.

#include <QSignalSpy>

#include "gifts_fixture.hpp"

namespace ostrel::qtui::gifts {
namespace {

// A text in action makes the item an assigned one with a filled row; without it the row stays
// empty. The row's action keys are the same two whatever the text says.
GiftItem item(const QString& key, const QString& name, const QString& action = {}) {
    GiftItem it;
    it.key = key;
    it.name = name;
    it.action = action;
    if (!action.isEmpty())
        it.row = gift_settings::GiftRow{key.toStdString(), {"god_kit", "totem"}, {}, "", true};
    return it;
}

TEST(GiftModelTest, RowsRolesAndLookUps) {
    GiftModel m;
    EXPECT_EQ(m.rowCount(), 0);
    // An empty model answers −1 for any key, the empty one included.
    EXPECT_EQ(m.row_of("Rose"), -1);
    EXPECT_EQ(m.row_of(""), -1);

    // The third item repeats the key "Rose" under another name, to settle which row a look-up
    // finds.
    m.set_items({item("Rose", "Rose", "God Kit + Totem of Undying"), item("5655", "Rose 2"),
                 item("Rose", "Second Rose")});
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.rowCount(m.index(0)), 0) << "no row has children";

    const QModelIndex first = m.index(0), second = m.index(1);
    EXPECT_EQ(m.data(first), QVariant("Rose"));
    // The accessible text joins the name and the action, with "Not assigned" where there is no
    // action. The display role gives the name alone.
    EXPECT_EQ(m.data(first, Qt::AccessibleTextRole), QVariant("Rose: God Kit + Totem of Undying"));
    EXPECT_EQ(m.data(second, Qt::AccessibleTextRole), QVariant("Rose 2: Not assigned"));
    const auto record = m.data(first, Qt::UserRole).value<GiftItem>();
    EXPECT_EQ(record.key, "Rose");
    ASSERT_TRUE(record.row);
    EXPECT_EQ(record.row->actions, (std::vector<std::string>{"god_kit", "totem"}));

    // index(7) lies beyond the three rows, for which a Qt list model returns an invalid index.
    for (int role : {int(Qt::DisplayRole), int(Qt::UserRole), int(Qt::AccessibleTextRole)}) {
        EXPECT_FALSE(m.data(QModelIndex(), role).isValid()) << "invalid index, role " << role;
        EXPECT_FALSE(m.data(m.index(7), role).isValid()) << "row out of range, role " << role;
    }
    for (int role : {int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::EditRole), int(Qt::UserRole) + 1})
        EXPECT_FALSE(m.data(first, role).isValid()) << "role " << role;

    EXPECT_EQ(m.row_of("Rose"), 0) << "the lower of two rows with one key";
    EXPECT_EQ(m.row_of("5655"), 1);
    EXPECT_EQ(m.row_of("rose"), -1) << "letter case counts";
    EXPECT_EQ(m.flags(first), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
}

TEST(GiftModelTest, SetItemsIsOneReset) {
    GiftModel m;
    m.set_items({item("a", "A"), item("b", "B")});
    // The spies are made after the first set_items(), so they see the second hand-over only.
    QSignalSpy about(&m, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    m.set_items({item("c", "C"), item("d", "D"), item("e", "E")});
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(m.rowCount(), 3);
    const QStringList keys{"c", "d", "e"};
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m.index(r).data(Qt::UserRole).value<GiftItem>().key, keys[r]);
    // The look-up must be replaced together with the rows; a key of the old list may not be found
    // any more.
    EXPECT_EQ(m.row_of("a"), -1);
    m.set_items({});
    EXPECT_EQ(m.rowCount(), 0);
}

}  // namespace
}  // namespace ostrel::qtui::gifts
