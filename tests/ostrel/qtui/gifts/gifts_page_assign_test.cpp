// The Assign panel over a catalogue of 86 gifts: suggestions, the pick from a suggestion or a typed
// id, duplicates, the two modes, and both saves through the real gift save path into the test's own
// config.json (with the sound board moving a changed gift's sound).

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <any>
#include <functional>
#include <stdexcept>

#include "control_places.hpp"
#include "fake_window_services.hpp"
#include "gifts_fixture.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::gifts {
namespace {

namespace fs = std::filesystem;
using gift_settings::GiftRow;

// 40 "Star Moon <i>" (1000..), 21 "Star <i>" (2000..2020), 20 "Moon <i>" (3000..): "star" matches
// 61, "moon" 60. Then five single gifts; "Galaxy" is assigned by name in the shipped file.
Json catalogue() {
    Json list = Json::array();
    // Ids are fixed blocks, so a test can work out a key from a name: "Star 3" is 2003 and "Moon
    // 3" is 3003. Coins follow from the id, so Comet (5655) costs 155.
    auto add = [&](int id, const std::string& name) {
        list.push_back(Json{{"id", id}, {"name", name}, {"coins", id % 500}, {"image", ""}});
    };
    // The counts sit on both sides of the suggestion limit of 60. "star" finds 40 + 21 = 61 and
    // loses one, while "moon" finds 40 + 20 = 60 and just fits. Adding or renaming a gift with
    // either word shifts the numbers that SuggestionsAndTheCountLine expects.
    for (int i = 0; i < 40; ++i) add(1000 + i, "Star Moon " + std::to_string(i));
    for (int i = 0; i <= 20; ++i) add(2000 + i, "Star " + std::to_string(i));
    for (int i = 0; i < 20; ++i) add(3000 + i, "Moon " + std::to_string(i));
    add(5655, "Comet");
    add(5827, "Galaxy");
    add(6001, "Meteor");
    add(6002, "Planet");
    add(6003, "Rocket");
    return list;
}

// Joins the labels with " + ", and a single action gets no separator. The duplicate tests build
// their expected message with it, so they follow the wording of gift_settings::label instead of
// repeating it.
std::string labels(const std::vector<std::string>& actions) {
    std::string out;
    for (const auto& a : actions) out += (out.empty() ? "" : " + ") + gift_settings::label(a);
    return out;
}

// The page's services with a hook that runs as a job is handed over, after the page's file step.
class HookedServices : public ostrel::testing::FakeWindowServices {
public:
    // Empty unless a test sets it, which is why dispatch_job checks it first: calling an empty
    // std::function throws.
    std::function<void(const std::string&)> on_call;

protected:
    void dispatch_job(const std::string& name, std::function<void(Backend&)> start,
                      std::any promise) override {
        // The hook runs before the job is forwarded, so whatever it changes on disk is already
        // there when the job is handed over and when the page carries on after the call.
        if (on_call) on_call(name);
        FakeWindowServices::dispatch_job(name, std::move(start), std::move(promise));
    }
};

// The services are a member here while the page is a local of the test body, so the page is
// destroyed before the services it was built from.
class AssignTest : public ostrel::testing::RootTest {
protected:
    // The shipped configuration, with "Rose" giving 7 golden apples, switched OFF, and a sound.
    // `listed`: TikTok's gift list was downloaded (else there is none, as in a fresh folder offline).
    std::unique_ptr<GiftsPage> make(bool rose_sound = false, bool listed = true) {
        // The order matters: the catalogue and config.json must be on disk, and the services
        // filled in, before GiftsPage is constructed at the end. A test that wants another
        // starting state has to set it up before that point.
        const fs::path state = root() / "gstate";
        fs::create_directories(state);
        if (listed) test::write_catalog(state, catalogue());
        file = root() / "config.json";
        Json shipped =
            Json::parse(ostrel::testing::read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        // The key is lower case although the gift is "Rose". ChangeMovesTheAssignmentAndItsSound
        // relies on the sound board finding this entry when asked for "Rose".
        if (rose_sound)
            shipped["sounds"]["gifts"]["rose"] =
                Json{{"file", "rose.wav"}, {"volume", 70}, {"enabled", true}, {"original", "r.wav"}};
        ostrel::testing::write_file(file, shipped.dump(2));
        // Added after the file is written, so this first write does not contain the path. The copy
        // parsed from disk below is a new object and needs it set again.
        shipped["_path"] = file.string();
        auto rows = gift_settings::load_rows(shipped);
        // Replaces the first shipped row. Quantity 7 and OFF both differ from what a new
        // assignment gets (default quantity, ON), so a test that moves the row can tell
        // carried-over values from fresh ones.
        rows[0] = GiftRow{"Rose", {"golden_apples"}, 7, "", false};
        gift_settings::save_to_config(shipped, rows);
        // Read back from disk rather than reused, so the page starts from what the save really
        // wrote, including the replaced first row.
        cfg = Json::parse(ostrel::testing::read_file(file));
        cfg["_path"] = file.string();
        // The board is installed from the re-read configuration, so it already knows the rose
        // sound when the page is built.
        if (rose_sound) sounds::install(cfg, state);
        s.cfg = std::make_shared<const Json>(cfg);
        s.gift_state = state;
        s.controller = ControllerInfo{};  // Survival's controller runs
        s.answer<void>("gifts.apply");
        return std::make_unique<GiftsPage>(s);
    }
    // Reads the file at every call, so a test can compare its content before and after an action.
    // It needs make() first, because that sets the path.
    std::string bytes() const { return ostrel::testing::read_file(file); }
    Json on_disk() const { return Json::parse(bytes()); }
    // Sends the view's clicked signal directly, so the panel need not be shown and no mouse
    // position is involved. The suggestions must be there as soon as the text is set. A failed
    // ASSERT leaves only this helper, and the test goes on after it.
    static void choose(GiftsPage& p, const QString& search, int row = 0) {
        p.as_search->setText(search);
        const QModelIndex i = p.sug_model->index(row);
        ASSERT_TRUE(i.isValid()) << search.toStdString();
        Q_EMIT p.sug_view->clicked(i);
    }
    // Looks the row up by key, because row numbers depend on the list's order and its search. A
    // gift that the list does not currently show gives a negative row and fails here.
    static void pick_in_list(GiftsPage& p, const QString& key) {
        const int i = p.model->row_of(key);
        ASSERT_GE(i, 0) << key.toStdString();
        p.view->setCurrentIndex(p.model->index(i));
    }

    // make() sets both the path and the configuration. cfg is the state at the start and is not
    // refreshed by later saves; on_disk() gives the current one.
    fs::path file;
    Json cfg;
    HookedServices s;
};

TEST_F(AssignTest, SuggestionsAndTheCountLine) {
    auto p = make();
    p->assign_btn->click();
    // Page 1 of the stack is the Assign panel and page 0 is the editor; the other tests use the
    // same two numbers.
    ASSERT_EQ(p->ed_stack->currentIndex(), 1);
    const QString none =
        "No gift with that name in TikTok's list. Check the spelling, or use the Advanced option below for a "
        "numeric ID.";
    struct Case {
        const char* text;
        int rows;
        QString info;
        const char* first;  // key of the first suggestion
    };
    // The texts run one after another on the same panel, so each also has to replace what the one
    // before left. Every word must match, in any order and case: "MOON star 3" finds the Star Moon
    // gifts 3, 13, 23 and 30 to 39, which is 13. A number goes by the start of the id: "20" finds
    // 2000 to 2020, which is 21, but not "Star Moon 20" with id 1020.
    const std::vector<Case> cases{
        {"", 0, "", nullptr},
        {"   ", 0, "", nullptr},
        {"star", 60, "61 matching gift(s) · showing the first 60", "1000"},
        {"moon", 60, "60 matching gift(s)", "1000"},
        {"MOON star 3", 13, "13 matching gift(s)", "1003"},
        {" comet ", 1, "1 matching gift(s)", "5655"},
        {"xyzzy", 0, none, nullptr},
        {"20", 21, "21 matching gift(s)", "2000"},
        {"5827", 1, "1 matching gift(s)", "Galaxy"},  // assigned by name: the row's key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        p->as_search->setText(c.text);
        EXPECT_EQ(p->sug_model->rowCount(), c.rows);
        EXPECT_EQ(p->sug_info->text(), c.info);
        // Cases without a first key expect an empty list, where there is no element 0 to read.
        if (c.first) {
            EXPECT_EQ(p->sug_model->items()[0].key, c.first);
        }
    }
    // Fills the list again first, so that clearing has suggestions and a count line to remove.
    p->as_search->setText("star");
    p->as_search->clear();  // what the clear button does
    EXPECT_EQ(p->sug_model->rowCount(), 0);
    EXPECT_EQ(p->sug_info->text(), "");
}

// Without TikTok's list (a fresh folder offline) no name can be found: the line says there is no
// list yet and what to do meanwhile, wrapped in full rather than cut at the panel's edge.
TEST_F(AssignTest, WithoutAGiftListTheLineSaysSoInFull) {
    auto p = make(false, false);
    p->assign_btn->click();
    p->as_search->setText("rose");
    EXPECT_EQ(p->sug_model->rowCount(), 0);
    EXPECT_EQ(
        p->sug_info->text(),
        "There is no TikTok gift list yet (it downloads by itself once the app can reach TikTok). Until "
        "then, use the Advanced option below for a numeric gift ID.");
    EXPECT_TRUE(p->sug_info->wordWrap());
    // The label only has its real width once the page has been shown and its layout has run, so
    // the comparison has to come after the events are processed.
    p->resize(900, 700);
    p->show();
    QApplication::processEvents();
    EXPECT_LE(p->sug_info->sizeHint().width(), p->sug_info->width()) << "nothing cut";
}

TEST_F(AssignTest, AssignThisGiftOpensWithItPickedAndOneSearch) {
    auto p = make();
    // Puts an unassigned gift into the editor directly, without going through the list. The
    // missing row is what makes the "assign this" button appear.
    p->_set_editor(p->_item("6002", QString("6002"), std::nullopt));
    ASSERT_FALSE(p->assign_this_btn->isHidden());
    // Attached before the click so that it sees every reset the opening causes. If filling in the
    // search text also started a search, the count would be 2.
    QSignalSpy resets(p->sug_model, &QAbstractItemModel::modelReset);
    p->assign_this_btn->click();
    EXPECT_EQ(p->ed_stack->currentIndex(), 1);
    EXPECT_EQ(p->as_search->text(), "Planet");
    EXPECT_EQ(resets.count(), 1) << "setting the text starts no search of its own";
    ASSERT_EQ(p->sug_model->rowCount(), 1);
    ASSERT_TRUE(p->as_pick);
    EXPECT_EQ(p->as_pick->key, "6002");
    EXPECT_FALSE(p->pick->isHidden());
    EXPECT_EQ(p->pick_name->text(), "Planet");
    EXPECT_TRUE(p->as_save->isEnabled());
    EXPECT_TRUE(p->as_msg->isHidden());
}

TEST_F(AssignTest, TypedId) {
    auto p = make();
    p->assign_btn->click();
    p->as_adv_btn->click();
    ASSERT_FALSE(p->as_adv->isHidden());

    // Real key events, because a QLineEdit validator checks what is typed but not what setText
    // puts in. Without a and b the text has 13 digits, and the last one, the 3, is dropped.
    QTest::keyClicks(p->as_id, "12a3b4567890123");
    EXPECT_EQ(p->as_id->text(), "123456789012") << "letters and a thirteenth digit refused";
    // An empty id takes the pick away, and with it the preview and the right to save.
    p->as_id->setText("");
    EXPECT_FALSE(p->as_pick);
    EXPECT_TRUE(p->pick->isHidden());
    EXPECT_FALSE(p->as_save->isEnabled());

    // A catalogue id: the very pick the suggestion gives.
    choose(*p, "rocket");
    // A copy, because the typed id below replaces as_pick and the two are then compared.
    const GiftItem chosen = *p->as_pick;
    const QString sub = p->pick_sub->text();
    // Choosing a suggestion has closed the advanced row, so this click opens it again.
    p->as_adv_btn->click();
    p->as_id->setText("6003");
    ASSERT_TRUE(p->as_pick);
    EXPECT_EQ(p->as_pick->key, chosen.key);
    EXPECT_EQ(p->as_pick->gid, chosen.gid);
    EXPECT_FALSE(p->as_pick->manual);
    EXPECT_EQ(p->pick_name->text(), "Rocket");
    EXPECT_EQ(p->pick_sub->text(), sub);

    // Outside the catalogue: a hand-made record and the placeholder picture.
    p->as_id->setText("999999");
    ASSERT_TRUE(p->as_pick);
    EXPECT_TRUE(p->as_pick->manual);
    EXPECT_EQ(p->pick_name->text(), "Gift 999999");
    EXPECT_EQ(p->pick_sub->text(), "ID 999999 · not in TikTok's list (fine if TikTok sends it)");
    EXPECT_TRUE(p->as_save->isEnabled());
    // Two sample points are enough to recognise the placeholder: the centre has the theme's track
    // colour, and the corner is fully transparent.
    const QImage pic = p->pick_img->pixmap().toImage();
    EXPECT_EQ(pic.size(), QSize(44, 44));
    EXPECT_EQ(pic.pixelColor(22, 22).rgb(), theme::tok("track").rgb());
    EXPECT_EQ(pic.pixelColor(0, 0).alpha(), 0) << "rounded corner";

    // The name typed after the id belongs to the same pick at once.
    p->as_id_name->setText("  Sparkle  ");
    // The surrounding spaces are trimmed, and the name reaches the preview without the id being
    // touched again.
    EXPECT_EQ(p->pick_name->text(), "Sparkle");
    p->as_adv_btn->click();  // close: the typed pick stays
    EXPECT_TRUE(p->as_adv->isHidden());
    ASSERT_TRUE(p->as_pick);
    EXPECT_EQ(p->as_pick->name, "Sparkle");
    p->as_adv_btn->click();  // open again
    EXPECT_EQ(p->pick_name->text(), "Sparkle");
    p->as_id_name->setText("Other");
    // The name stays in its field when the id changes, so it applies to the new id as well.
    p->as_id->setText("99999");
    EXPECT_EQ(p->pick_name->text(), "Other");

    // A suggestion hides the row and keeps the typed id.
    choose(*p, "comet");
    EXPECT_TRUE(p->as_adv->isHidden());
    EXPECT_EQ(p->as_id->text(), "99999");
    // The suggestion's own name wins, although the Name field still holds "Other".
    EXPECT_EQ(p->pick_name->text(), "Comet");
}

// The preview of a typed id, and the note of an id that is assigned already, come where nothing
// that was on the panel moves: the Name field right after the id and the Assign button stay put.
TEST_F(AssignTest, ThePreviewMovesNoField) {
    auto p = make();
    // Positions mean something only after a layout, so the page gets a fixed size and is shown
    // before anything is measured.
    p->resize(1100, 640);
    p->show();
    p->assign_btn->click();
    p->as_adv_btn->click();
    const std::vector<std::pair<const char*, const char*>> typed = {
        {"an id outside the list", "999999"},
        {"an id of the list", "6003"},
        {"an id assigned already", "5827"},
    };
    for (const auto& [what, id] : typed) {
        p->as_id->setText("");
        // Measured afresh in each round with an empty id, so the comparison is between no preview
        // and this preview, and not between two different previews.
        const auto before = ostrel::testing::control_places(p->ed_stack);
        ASSERT_TRUE(before.contains("field Name (optional)"));
        p->as_id->setText(id);
        ASSERT_FALSE(p->pick->isHidden()) << what;
        const auto after = ostrel::testing::control_places(p->ed_stack);
        // Goes through the controls that were there before. New ones may appear, such as the edit
        // link, but none of the old ones may vanish or move.
        for (const auto& [control, at] : before) {
            ASSERT_TRUE(after.contains(control)) << what << ": " << control;
            EXPECT_EQ(after.at(control), at) << what << ": " << control;
        }
    }
    // Depends on 5827 being the last id typed: Galaxy is assigned already, so the visible link
    // shows that the third round really brought up the duplicate note.
    EXPECT_FALSE(p->as_edit_btn->isHidden());
}

TEST_F(AssignTest, DuplicatesPointToTheAssignment) {
    auto p = make();
    // Taken from the page's own row, so the expected message follows whatever action the shipped
    // configuration gives Galaxy.
    const std::string galaxy = labels(p->_row_for("Galaxy", std::nullopt)->actions);
    const QString dup_msg = QString::fromStdString("Galaxy is already assigned (" + galaxy +
                                                   "). Each gift can have one assignment: edit it instead.");
    p->assign_btn->click();
    choose(*p, "galaxy");
    EXPECT_EQ(p->as_msg->text(), dup_msg);
    EXPECT_FALSE(p->as_msg->isHidden());
    EXPECT_FALSE(p->as_edit_btn->isHidden());
    EXPECT_FALSE(p->as_save->isEnabled());
    // Saving is called directly because the button is disabled: the method has to refuse by itself
    // and leave the message that is already showing.
    EXPECT_FALSE(p->on_assign_save());
    EXPECT_EQ(p->as_msg->text(), dup_msg) << "no message of its own";

    // A typed id with an assignment but no catalogue entry reads the same way.
    p->as_adv_btn->click();
    p->as_id->setText("777777");
    p->as_id_name->setText("Seven");
    p->as_act->setCurrentIndex(p->as_act->findData("totem"));
    // Creates the assignment that the second half of the test runs into, so a failure here must
    // end the test.
    ASSERT_TRUE(p->on_assign_save());
    p->assign_btn->click();
    p->as_adv_btn->click();
    p->as_id->setText("777777");
    // The message says "Gift 777777" although the row was saved with the name "Seven": reopening
    // the panel emptied the Name field.
    EXPECT_EQ(p->as_msg->text().toStdString(), "Gift 777777 is already assigned (" + labels({"totem"}) +
                                                   "). Each gift can have one assignment: edit it instead.");
    EXPECT_FALSE(p->as_save->isEnabled());

    // The link: the list's search emptied, the gift selected, its assignment in the editor.
    choose(*p, "galaxy");
    // This search hides Galaxy from the list. Unless the link empties it, there is no row to
    // select.
    p->search->setText("rose");
    p->as_edit_btn->click();
    EXPECT_EQ(p->search->text(), "");
    EXPECT_EQ(p->ed_stack->currentIndex(), 0);
    ASSERT_TRUE(p->current);
    EXPECT_EQ(p->current->key, "Galaxy");
    EXPECT_TRUE(p->current->row);
    EXPECT_EQ(p->view->currentIndex().row(), p->model->row_of("Galaxy"));

    // Change mode refuses the gift being changed like any other.
    const std::string now = bytes();
    p->change_btn->click();
    EXPECT_EQ(p->as_title->text(), "Change Galaxy");
    choose(*p, "5827");
    EXPECT_EQ(p->as_msg->text(), dup_msg);
    EXPECT_FALSE(p->as_save->isEnabled());
    EXPECT_FALSE(p->on_assign_save());
    // change_gift is also called without the panel's save in front of it, to show that it refuses
    // a duplicate by itself.
    EXPECT_FALSE(p->change_gift(*p->_changing, *p->as_pick));
    EXPECT_EQ(bytes(), now);
    EXPECT_EQ(p->ed_stack->currentIndex(), 1);
}

TEST_F(AssignTest, ModesCancelAndReopen) {
    auto p = make();
    pick_in_list(*p, "GG");
    p->change_btn->click();
    EXPECT_EQ(p->as_title->text(), "Change GG");
    EXPECT_EQ(p->as_intro->text(), "Pick the new gift. Its action, quantity, sound and ON/OFF stay.");
    EXPECT_TRUE(p->as_act->isHidden());
    EXPECT_TRUE(p->as_qty->isHidden());
    EXPECT_TRUE(p->as_act_lbl->isHidden());
    EXPECT_TRUE(p->as_qty_lbl->isHidden());
    EXPECT_EQ(p->as_save->text(), "Use this gift");

    p->as_close->click();
    EXPECT_EQ(p->ed_stack->currentIndex(), 0);
    ASSERT_TRUE(p->current);
    EXPECT_EQ(p->current->key, "GG");

    // "Change gift" on a gift without an assignment: a new assignment.
    p->_set_editor(p->_item("6001", QString("6001"), std::nullopt));
    // Change mode is asked for, but the current gift has no row to move. The panel has to fall
    // back to a new assignment, with the action and quantity fields visible again.
    p->open_assign(p->current, true);
    EXPECT_FALSE(p->_changing);
    EXPECT_EQ(p->as_title->text(), "Assign a gift");
    EXPECT_FALSE(p->as_act->isHidden());
    EXPECT_EQ(p->as_save->text(), "Assign");

    // Reopening empty keeps only the combo's action, with its default quantity.
    p->as_act->setCurrentIndex(p->as_act->findData("golden_apples"));
    p->as_qty->setText("9");
    p->as_adv_btn->click();
    p->as_id->setText("4242");
    p->as_id_name->setText("X");
    p->as_close->click();
    p->assign_btn->click();
    EXPECT_EQ(p->as_search->text(), "");
    EXPECT_EQ(p->sug_model->rowCount(), 0);
    EXPECT_FALSE(p->as_pick);
    EXPECT_TRUE(p->pick->isHidden());
    EXPECT_TRUE(p->as_adv->isHidden());
    EXPECT_EQ(p->as_id->text(), "");
    EXPECT_EQ(p->as_id_name->text(), "");
    EXPECT_EQ(p->as_act->currentData().toString(), "golden_apples");
    EXPECT_EQ(p->as_qty->text(), "3");
    EXPECT_EQ(p->as_qty->placeholderText(), "Default 3");
    EXPECT_FALSE(p->as_save->isEnabled());

    // An action without a quantity empties and disables the field.
    p->as_act->setCurrentIndex(p->as_act->findData("totem"));
    EXPECT_EQ(p->as_qty->text(), "");
    EXPECT_FALSE(p->as_qty->isEnabled());
    EXPECT_EQ(p->as_qty->placeholderText(), "Not adjustable for this action");
}

TEST_F(AssignTest, AssignSavesTheRow) {
    auto p = make();
    // The shipped file decides how many rows there are, so later sizes are counted from here.
    const auto start = p->rows.size();
    p->assign_btn->click();
    EXPECT_FALSE(p->on_assign_save());
    EXPECT_EQ(p->as_msg->text(), "Pick a gift from the suggestions first.");
    EXPECT_FALSE(p->as_msg->isHidden());

    // A row with problems: every one on its own line, nothing written or handed over.
    const std::string before = bytes();
    p->as_act->setCurrentIndex(p->as_act->findData("golden_apples"));
    p->as_adv_btn->click();
    p->as_id_name->setText("Bad \"name\"");
    p->as_id->setText("31337");
    p->as_qty->setText("5000");
    EXPECT_FALSE(p->on_assign_save());
    const auto problems =
        gift_settings::validate_row(GiftRow{"31337", {"golden_apples"}, 5000, "Bad \"name\"", true}, cfg);
    // The row is wrong in two ways, its quantity and the quotes in its name. With a single problem
    // the check for one line each would prove nothing.
    ASSERT_GE(problems.size(), 2u);
    QStringList lines;
    for (const auto& x : problems) lines << QString::fromStdString(x);
    EXPECT_EQ(p->as_msg->text(), lines.join("\n"));
    EXPECT_EQ(bytes(), before);
    // Nothing has been saved successfully since the page was built, so no job at all may have been
    // handed over yet.
    EXPECT_TRUE(s.called.empty());

    struct Case {
        const char* what;
        const char* search;  // a suggestion, or nullptr for the typed id below
        const char* id;
        const char* typed_name;
        const char* action;
        const char* qty;
        GiftRow expect;
    };
    // A quantity is stored only if it differs from the default: 3, 0 and an empty field all give a
    // row without one, while 7 is kept. For "totem", which takes no quantity, the 9 is ignored. An
    // empty typed name becomes "Gift 999999".
    const std::vector<Case> cases{
        {"default quantity",
         "2003",
         nullptr,
         nullptr,
         "golden_apples",
         "3",
         {"2003", {"golden_apples"}, {}, "Star 3", true}},
        {"zero",
         "2004",
         nullptr,
         nullptr,
         "golden_apples",
         "0",
         {"2004", {"golden_apples"}, {}, "Star 4", true}},
        {"empty",
         "2005",
         nullptr,
         nullptr,
         "golden_apples",
         "",
         {"2005", {"golden_apples"}, {}, "Star 5", true}},
        {"own quantity",
         "2006",
         nullptr,
         nullptr,
         "golden_apples",
         "7",
         {"2006", {"golden_apples"}, 7, "Star 6", true}},
        {"no quantity", "2007", nullptr, nullptr, "totem", "9", {"2007", {"totem"}, {}, "Star 7", true}},
        {"typed id", nullptr, "999999", "", "totem", "", {"999999", {"totem"}, {}, "Gift 999999", true}},
        {"typed name", nullptr, "888888", "Sparkle", "totem", "", {"888888", {"totem"}, {}, "Sparkle", true}},
    };
    // One capture covers the whole loop. The expected line contains the running count, so a line
    // logged in an earlier round cannot satisfy a later one.
    log::Capture logs;
    std::size_t n = start;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p->assign_btn->click();
        p->as_act->setCurrentIndex(p->as_act->findData(c.action));
        if (c.search) {
            choose(*p, c.search);
        } else {
            p->as_adv_btn->click();
            p->as_id_name->setText(c.typed_name);
            p->as_id->setText(c.id);
        }
        // Has to come after the action is chosen, because choosing an action resets the quantity
        // to its default or empties it.
        p->as_qty->setText(c.qty);
        // Hides the whole list, so the save has to clear the search before it can select the new
        // gift.
        p->search->setText("zzz");
        ASSERT_TRUE(p->on_assign_save());
        ++n;
        ASSERT_EQ(p->rows.size(), n);
        // New assignments go to the end of the rows.
        EXPECT_EQ(p->rows.back(), c.expect);
        EXPECT_EQ(p->search->text(), "");
        EXPECT_EQ(p->ed_stack->currentIndex(), 0);
        const QString key = QString::fromStdString(c.expect.gift);
        EXPECT_EQ(p->view->currentIndex().row(), p->model->row_of(key));
        // Needed beside the comparison above: if the gift were missing and nothing selected, both
        // sides could be -1 and still be equal.
        EXPECT_GE(p->model->row_of(key), 0);
        ASSERT_TRUE(p->current);
        EXPECT_EQ(p->current->key, key);
        EXPECT_EQ(p->status->text().toStdString(),
                  "Assigned: " + c.expect.name + " → " + gift_settings::label(c.action) + ". Active now.");
        EXPECT_TRUE(logs.contains("Gift settings saved: " + std::to_string(n) +
                                  " gift(s) assigned; active immediately"));
    }
    // Only the two gift sections changed: every other byte of the file is as it was.
    auto outside = [](const std::string& text) {
        const auto gifts = gift_settings::_section_span(text, "gifts");
        const auto actions = gift_settings::_section_span(text, "actions");
        // Either section may come first in the file, so they are ordered by where they begin. With
        // spans 10 to 20 and 30 to 50 the result is the text before 10, from 20 to 30, and from 50
        // on. std::minmax returns references to its arguments, so gifts and actions must stay
        // named variables.
        auto [first, second] = std::minmax(gifts, actions, [](auto a, auto b) { return a.begin < b.begin; });
        return text.substr(0, first.begin) + text.substr(first.end, second.begin - first.end) +
               text.substr(second.end);
    };
    EXPECT_EQ(outside(bytes()), outside(before));
    // Without this, a save that wrote nothing would pass the comparison above.
    EXPECT_NE(bytes(), before);
    // What the file holds is what the page holds.
    const Json disk = on_disk();
    // The quantity is a suffix of the action: 7 gives "_x7", and the default gives no suffix.
    EXPECT_EQ(disk["gifts"]["2006"], "golden_apples_x7");
    EXPECT_EQ(disk["gifts"]["2003"], "golden_apples");
    EXPECT_EQ(disk["gifts"]["_names"]["999999"], "Gift 999999");
    EXPECT_EQ(disk["gifts"]["_names"]["888888"], "Sparkle");
    Json reread = disk;
    reread["_path"] = file.string();
    EXPECT_EQ(gift_settings::load_rows(reread), p->rows);
}

TEST_F(AssignTest, ANameTypedAfterTheIdIsSaved) {
    auto p = make();
    p->assign_btn->click();
    p->as_act->setCurrentIndex(p->as_act->findData("totem"));
    p->as_adv_btn->click();
    // Here the id comes first and the name second, the reverse of the typed cases in
    // AssignSavesTheRow, and both arrive key by key. The pick already exists when the name begins,
    // so the save must not use the name it had then.
    QTest::keyClicks(p->as_id, "123456");
    QTest::keyClicks(p->as_id_name, "Lucky Star");
    ASSERT_TRUE(p->on_assign_save());
    EXPECT_EQ(on_disk()["gifts"]["_names"]["123456"], "Lucky Star");
    EXPECT_EQ(p->rows.back(), (GiftRow{"123456", {"totem"}, {}, "Lucky Star", true}));
}

TEST_F(AssignTest, ACatalogueRefillLeavesThePanelOpen) {
    auto p = make();
    // Gives the editor behind the panel a gift of its own, so the test can see that the refill
    // leaves it alone too.
    pick_in_list(*p, "Galaxy");
    p->assign_btn->click();
    choose(*p, "rocket");
    // Gifts that arrive during a LIVE: the engine writes the catalogue file, the 5 s tick reloads it.
    Json gifts = catalogue();
    // The name matches the search that is open, so the suggestions must grow from 1 to 2 while the
    // pick stays on 6003.
    gifts.push_back(Json{{"id", 6100}, {"name", "Rocket Ship"}, {"coins", 9}, {"image", ""}});
    test::write_catalog(root() / "gstate", gifts);
    // Called directly, so the test does not wait for the timer. write_catalog puts the same fetch
    // time into every file, so a reload cannot recognise the new list by that value.
    p->_catalog_tick();
    EXPECT_EQ(p->ed_stack->currentIndex(), 1);
    EXPECT_EQ(p->as_search->text(), "rocket");
    EXPECT_EQ(p->sug_model->rowCount(), 2) << "the new gift is found";
    ASSERT_TRUE(p->as_pick);
    EXPECT_EQ(p->as_pick->key, "6003");
    ASSERT_TRUE(p->current);
    EXPECT_EQ(p->current->key, "Galaxy") << "the editor behind keeps its gift";

    // A typed id survives the same way.
    p->as_adv_btn->click();
    QTest::keyClicks(p->as_id, "424242");
    // Added to the list that already holds 6100, so the catalogue only grows and no gift
    // disappears under the panel.
    gifts.push_back(Json{{"id", 6101}, {"name", "Comet Tail"}, {"coins", 9}, {"image", ""}});
    test::write_catalog(root() / "gstate", gifts);
    p->_catalog_tick();
    EXPECT_EQ(p->ed_stack->currentIndex(), 1);
    EXPECT_EQ(p->as_id->text(), "424242");
    ASSERT_TRUE(p->as_pick);
    EXPECT_EQ(p->as_pick->key, "424242");
    EXPECT_TRUE(p->as_save->isEnabled());
}

TEST_F(AssignTest, ChangeMovesTheAssignmentAndItsSound) {
    auto p = make(true);
    ASSERT_TRUE(sounds::board());
    // A copy, since the page's own rows change with the successful save.
    const auto before_rows = p->rows;
    const std::size_t at = 0;
    ASSERT_EQ(p->rows[at].gift, "Rose");

    // A refused commit: the sound stays with Rose and the panel in change mode.
    pick_in_list(*p, "Rose");
    p->change_btn->click();
    ASSERT_TRUE(p->_changing);
    EXPECT_EQ(p->as_title->text(), "Change Rose");
    choose(*p, "comet");
    // A folder named config.tmp next to config.json makes the save fail while config.json itself
    // stays readable and unchanged.
    fs::create_directories(root() / "config.tmp");
    const std::string before = bytes();
    EXPECT_FALSE(p->on_assign_save());
    ASSERT_EQ(s.shown.size(), 1u);
    // A starts-with test: only the kind and the title are compared, and the reason behind them is
    // left open.
    EXPECT_EQ(s.shown[0].rfind("error|Gifts - not saved|", 0), 0u) << s.shown[0];
    EXPECT_EQ(bytes(), before);
    // The sound may move only once the gift change is on disk. Moved earlier, it would now belong
    // to a gift that has no assignment.
    EXPECT_FALSE(sounds::board()->entry("Rose").is_null());
    EXPECT_TRUE(sounds::board()->entry("5655").is_null());
    EXPECT_TRUE(p->_changing);
    EXPECT_EQ(p->ed_stack->currentIndex(), 1);
    EXPECT_EQ(p->rows, before_rows);

    fs::remove(root() / "config.tmp");
    // Saves again without picking anew, which works only because the failed attempt kept both the
    // pick and change mode.
    ASSERT_TRUE(p->on_assign_save());
    EXPECT_FALSE(p->_changing);
    EXPECT_EQ(p->status->text(), "Changed to Comet. Active now.");
    ASSERT_EQ(p->rows.size(), before_rows.size());
    // Only the gift and its name are new. The quantity 7 and OFF come from Rose, and the row keeps
    // index 0, so the loop below starts at 1.
    EXPECT_EQ(p->rows[at], (GiftRow{"5655", {"golden_apples"}, 7, "Comet", false}));
    for (std::size_t i = 1; i < before_rows.size(); ++i) EXPECT_EQ(p->rows[i], before_rows[i]);

    const Json disk = on_disk();
    EXPECT_EQ(disk["sounds"]["gifts"]["5655"],
              (Json{{"file", "rose.wav"}, {"volume", 70}, {"enabled", true}, {"original", "r.wav"}}));
    EXPECT_FALSE(disk["sounds"]["gifts"].contains("rose"));
    EXPECT_FALSE(disk["gifts"].contains("Rose"));
    EXPECT_EQ(disk["gifts"]["5655"], "golden_apples_x7");
    // OFF is stored by gift key in a separate list, so that entry has to move to the new id as
    // well.
    EXPECT_EQ(disk["gifts"]["_disabled"], Json::array({"5655"}));
    EXPECT_EQ(disk["gifts"].begin().key(), "5655") << "the row keeps its place";
    ASSERT_TRUE(p->current);
    EXPECT_EQ(p->current->key, "5655");
    EXPECT_EQ(p->view->currentIndex().row(), p->model->row_of("5655"));
}

TEST_F(AssignTest, AChangeWhoseSoundSaveFailsSaysSo) {
    auto p = make(true);
    pick_in_list(*p, "Rose");
    p->change_btn->click();
    choose(*p, "comet");
    // The gift list is written; the sound settings' write that follows finds a folder in its way.
    s.on_call = [this](const std::string& name) {
        // Tied to "gifts.apply", which is handed over once the gift list is on disk. A folder made
        // any earlier would stop the gift save itself, as in the test before this one.
        if (name == "gifts.apply") fs::create_directories(root() / "config.tmp");
    };
    // Still true: the gift change is saved and stands, and the sound failure is reported
    // separately in the editor.
    ASSERT_TRUE(p->on_assign_save());
    EXPECT_EQ(p->status->text(), "Changed to Comet. Active now.");
    EXPECT_EQ(p->ed_stack->currentIndex(), 0);
    EXPECT_FALSE(p->snd_msg->isHidden()) << "the editor showing the new gift keeps the failure";
    // The fixed beginning is 35 characters long, including the space after the colon; the reason
    // that follows is not compared.
    EXPECT_EQ(p->snd_msg->text().left(35), "Could not save the sound settings: ");
    // Memory and disk differ on purpose here: the board already has the sound under 5655, while
    // the file still lists it under "rose".
    EXPECT_FALSE(sounds::board()->entry("5655").is_null()) << "moved in memory";
    const Json disk = on_disk();
    EXPECT_EQ(disk["gifts"]["5655"], "golden_apples_x7");
    EXPECT_TRUE(disk["sounds"]["gifts"].contains("rose")) << "not written";
}

}  // namespace
}  // namespace ostrel::qtui::gifts
