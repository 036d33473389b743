// The gift page: construction from the services, the list's filling and its shared look-ups.

#include "ostrel/qtui/gifts/gifts_page.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>

#include "fake_window_services.hpp"
#include "gifts_fixture.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui::gifts {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::FakeWindowServices;
using test::wall_now;

// Actions: golden_apples (3 apples each), totem (worn: no quantity), a made-up "mystery" action.
Json base_config(const Json& gifts) {
    Json cfg = Json::object();
    // "god_kit" mixes a worn item with a plain one. A row that runs it shows "—" for its quantity,
    // as "totem" does, while the count of 3 in "golden_apples" becomes "×3".
    cfg["actions"] = Json::parse(R"({
        "golden_apples": {"type": "give", "items": [{"item": "enchanted_golden_apple", "count": 3}]},
        "totem": {"type": "give", "items": [{"item": "totem_of_undying", "count": 1, "equip": "weapon.offhand"}]},
        "god_kit": {"type": "give", "items": [{"item": "a", "count": 1, "equip": "armor.head"},
                                              {"item": "b", "count": 1}]},
        "mystery": {"type": "clear"}})");
    // Stored as given, so each test writes the raw section: a gift's name or id mapped to one
    // action or a list of them, with "_names" as an optional side table.
    cfg["gifts"] = gifts;
    return cfg;
}

// `fetched_at` is wall-clock time in seconds, so a test picks the catalogue's age: `wall_now() -
// 7200` is two hours old.
void write_catalog_at(const fs::path& dir, const Json& gifts, double fetched_at) {
    ostrel::testing::write_file(dir / gift_catalog::CATALOG_FILE,
                                Json{{"fetched_at", fetched_at}, {"gifts", gifts}}.dump());
}

class GiftsPageTest : public ostrel::testing::RootTest {
protected:
    // Nothing creates this folder. Tests that need a catalogue or a seen_gifts.txt create it and
    // write the files before they call make().
    fs::path state() const { return root() / "gstate"; }
    // Configuration and state folder go into the services first, because the page is built from
    // them. A second call in one test swaps the configuration for the next page. The page is a
    // local of the test, so it is destroyed before the fixture's `s`.
    std::unique_ptr<GiftsPage> make(const Json& gifts) {
        s.cfg = std::make_shared<const Json>(base_config(gifts));
        s.gift_state = state();
        return std::make_unique<GiftsPage>(s);
    }
    // Keys in model order, after the search has filtered the model, so comparing the result checks
    // which rows are left and their order.
    static std::vector<QString> keys(const GiftsPage& p) {
        std::vector<QString> out;
        for (const auto& it : p.model->items()) out.push_back(it.key);
        return out;
    }
    FakeWindowServices s;
};

TEST_F(GiftsPageTest, ConstructionFromTheServices) {
    struct Case {
        const char* what;
        bool state_known;
        const char* prefs;  // nullptr: no file
        int catalog;        // 0 none, 1 empty, 2 gifts fetched 2 h ago
        fs::path expect_state;
        // An index in the delay picker, not seconds: a stored 0 selects entry 0 and a stored 5
        // selects entry 1. Compared only where the case has a prefs file.
        int delay;
        // The delays in ms of all the calls scheduled while the page is constructed, in order. One
        // extra or missing call fails the case as surely as a wrong delay.
        std::vector<int> scheduled;
    };
    const std::vector<Case> cases{
        {"nothing known", false, nullptr, 0, "ROOT", 1, {500}},
        {"gift processor's folder", true, R"({"test_delay_s": 0})", 1, "gstate", 0, {500}},
        {"delay 5, fresh catalogue", true, R"({"test_delay_s": 5})", 2, "gstate", 1, {1500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own services, so the scheduler's record starts empty and holds this
        // page's calls alone.
        FakeWindowServices svc;
        svc.cfg = std::make_shared<const Json>(base_config(Json::object()));
        // With no folder from the services the page falls back to "state" under the root. The
        // other cases use a folder named after the case, so no prefs or catalogue carry over
        // between them.
        const fs::path dir = c.state_known ? root() / c.what : root() / "state";
        fs::create_directories(dir);
        if (c.state_known) svc.gift_state = dir;
        if (c.prefs) ostrel::testing::write_file(dir / "gui_prefs.json", c.prefs);
        if (c.catalog == 1) write_catalog_at(dir, Json::array(), 0.0);
        if (c.catalog == 2) write_catalog_at(dir, test::gifts_range(1, 3), wall_now() - 7200);
        GiftsPage p(svc);
        EXPECT_EQ(p.state_dir, dir);
        EXPECT_EQ(p.catalog->file().parent_path(), dir);
        std::vector<int> ms;
        for (const auto& call : svc.scheduler_fake().calls) ms.push_back(call.ms);
        EXPECT_EQ(ms, c.scheduled);
        if (c.prefs) {
            EXPECT_EQ(p.delay->currentIndex(), c.delay);
        }
        EXPECT_EQ(p.delay->itemText(0), "Immediately");
        // The page is never shown here, so `isVisible()` would be false for any child.
        // `isHidden()` is true only for a child that was itself hidden.
        EXPECT_TRUE(p.delay->isHidden());
    }
    // Ties the fallback to the test's own root: the page's default folder lies inside it.
    EXPECT_EQ(ROOT() / "state", root() / "state");
}

TEST_F(GiftsPageTest, ActionPickerEntries) {
    auto p = make(Json::object());
    // `findData` gives -1 when the entry is missing, hence the check before the index is used.
    int mystery = p->act->findData("mystery");
    ASSERT_GE(mystery, 0);
    EXPECT_EQ(p->act->itemText(mystery), "mystery");
    // An action the picker has no description for is still offered: its raw key as the text, under
    // "Other", with an empty tip.
    EXPECT_EQ(p->act->itemData(mystery, aurakit::SECTION_ROLE).toString(), "Other");
    EXPECT_EQ(p->act->itemData(mystery, Qt::ToolTipRole).toString(), "");
    EXPECT_EQ(mystery, p->act->count() - 1) << "Other comes last";
    const int apples = p->act->findData("golden_apples");
    ASSERT_GE(apples, 0);
    EXPECT_FALSE(p->act->itemData(apples, Qt::ToolTipRole).toString().isEmpty());
}

TEST_F(GiftsPageTest, FillRecordsSearchAndInfoLine) {
    fs::create_directories(state());
    write_catalog_at(state(), Json::parse(R"([{"id": 7421, "name": "Rose", "coins": 1},
                                     {"id": 100, "name": "Twin", "coins": 5},
                                     {"id": 101, "name": "Twin", "coins": 9}])"),
                     wall_now() - 60);
    // Six keys but five rows: "_names" is a look-up, not a gift. It supplies "Ghost" for 99999, an
    // id the catalogue lacks.
    auto p = make(Json::parse(R"({"Rose": "golden_apples", "7421": "totem", "Twin": ["totem", "god_kit"],
                                  "99999": "god_kit", "Lone": "totem", "_names": {"99999": "Ghost"}})"));
    ASSERT_EQ(p->model->items().size(), 5u);
    EXPECT_EQ(p->list_info->text(), "5 gifts");

    struct Expect {
        QString key;
        std::optional<QString> gid;
        QString name, sub, timing;
    };
    // One catalogue gift is called Rose, so the row assigned by name gets id 7421. Two are called
    // Twin (100 and 101), so that row gets no id and stays matched by name.
    const std::vector<Expect> expect{
        {"Rose", "7421", "Rose", {}, "×3"},
        {"7421", "7421", "Rose", {}, "—"},
        {"Twin", std::nullopt, "Twin", "Matched by name", "—"},
        {"99999", std::nullopt, "Ghost", "ID 99999", "—"},
        {"Lone", std::nullopt, "Lone", "Matched by name", "—"},
    };
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const auto& it = p->model->items()[i];
        SCOPED_TRACE(it.key.toStdString());
        EXPECT_EQ(it.key, expect[i].key);
        EXPECT_EQ(it.gid, expect[i].gid);
        EXPECT_EQ(it.name, expect[i].name);
        // An empty `sub` in the table means "not compared", not "must be empty".
        if (!expect[i].sub.isEmpty()) {
            EXPECT_EQ(it.sub, expect[i].sub);
        }
        EXPECT_EQ(it.timing, expect[i].timing);
    }
    EXPECT_EQ(p->model->items()[2].action, "Totem of Undying + God Kit");

    // Case and outer spaces don't count. "74" begins the id 7421, which both Rose rows resolve to,
    // so it finds both.
    const std::vector<std::pair<QString, std::vector<QString>>> searches{
        {"  ROSE ", {"Rose", "7421"}},
        {"rose", {"Rose", "7421"}},
        {"74", {"Rose", "7421"}},
        {"42", {"7421"}},  // only the row assigned by the id carries it in its text
        {"ghost", {"99999"}},
        {"nothing", {}},
    };
    for (const auto& [text, want] : searches) {
        p->search->setText(text);
        EXPECT_EQ(keys(*p), want) << text.toStdString();
    }
    // The line counts the rows the search leaves, not all five, and switches to the singular at
    // one.
    p->search->setText("rose");
    EXPECT_EQ(p->list_info->text(), "2 gifts");
    p->search->setText("ghost");
    EXPECT_EQ(p->list_info->text(), "1 gift");
}

TEST_F(GiftsPageTest, InfoLineWithoutDownload) {
    // No catalogue file is written, which is what adds the second half of the line. Zero takes the
    // plural.
    for (const auto& [gifts, text] : std::vector<std::pair<Json, QString>>{
             {Json::parse(R"({"A": "totem", "B": "totem", "C": "totem"})"),
              "3 gifts · TikTok gift list not downloaded yet"},
             {Json::object(), "0 gifts · TikTok gift list not downloaded yet"}}) {
        auto p = make(gifts);
        EXPECT_EQ(p->list_info->text(), text);
    }
}

TEST_F(GiftsPageTest, RowForAndKnown) {
    fs::create_directories(state());
    write_catalog_at(state(), Json::parse(R"([{"id": 5, "name": "Rose", "coins": 1}])"), wall_now());
    // The seen gifts add a second id for Rose (6) and a gift the catalogue doesn't know (Nova, 8).
    ostrel::testing::write_file(state() / "seen_gifts.txt", "Rose\tid=6\nNova\tid=8\n");
    auto p = make(Json::parse(R"({"5": "totem", "rose": "golden_apples"})"));
    auto r = p->_row_for("Rose", QString("5"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->gift, "5") << "the earlier row by id wins over the later row by text";
    // Without an id the name is compared with the row's own key, ignoring case. Row "5" is also a
    // Rose in the catalogue, yet "rose" is the one found.
    r = p->_row_for("ROSE", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->gift, "rose");
    EXPECT_FALSE(p->_row_for("Nova", QString()));

    // `known()` joins both sources under lower-case names: 5 from the catalogue and 6 from the
    // seen gifts give {5, 6}. The look-ups after it check that the join is not written back into
    // the catalogue's map.
    const auto k = p->known();
    EXPECT_EQ(k.at("rose"), (std::set<std::string>{"5", "6"}));
    EXPECT_EQ(k.at("nova"), (std::set<std::string>{"8"}));
    EXPECT_EQ(*p->_ids_by_name.find("rose"), (std::set<std::string>{"5"})) << "the catalogue's map stays";
    EXPECT_FALSE(p->_ids_by_name.find("nova"));
}

TEST_F(GiftsPageTest, CurrentGiftSurvivesFill) {
    auto p = make(Json::parse(R"({"A": "totem", "B": "golden_apples"})"));
    p->view->setCurrentIndex(p->model->index(1));
    ASSERT_TRUE(p->current);
    EXPECT_EQ(p->current->key, "B");
    EXPECT_EQ(p->ed_name->text(), "B");
    // A row put in front moves B from 1 to 2. The selection must follow the gift's key, since
    // keeping the row number would select A.
    p->rows.insert(p->rows.begin(), gift_settings::GiftRow{"Z", {"totem"}, {}, "", true});
    p->fill();
    EXPECT_EQ(p->view->currentIndex().row(), 2);
    EXPECT_EQ(p->current->key, "B");

    // A gift without a row: no current row, the editor as it was.
    GiftItem loose = p->_item("Loose", std::nullopt, std::nullopt);
    p->_set_editor(loose);
    p->fill();
    EXPECT_FALSE(p->view->currentIndex().isValid());
    EXPECT_EQ(p->current->key, "Loose");
    EXPECT_EQ(p->ed_name->text(), "Loose");
}

TEST_F(GiftsPageTest, EmptyEditorAtStart) {
    auto p = make(Json::object());
    EXPECT_FALSE(p->current);
    EXPECT_EQ(p->ed_name->text(), "Pick a gift");
    EXPECT_EQ(p->ed_sub->text(), "Choose a gift on the left, or click + Assign a gift.");
    EXPECT_TRUE(p->undo_bar->isHidden());
    // The catalogue timer runs from construction on, even with no gifts, and `shutdown()` has to
    // stop it. The tick timer stays idle at the start.
    EXPECT_TRUE(p->cat_timer->isActive());
    EXPECT_FALSE(p->tick_timer->isActive());
    EXPECT_EQ(p->view->objectName(), "GiftList");
    EXPECT_EQ(p->search->placeholderText(), "Search your gifts");
    p->shutdown();
    EXPECT_FALSE(p->cat_timer->isActive());
}

}  // namespace
}  // namespace ostrel::qtui::gifts
