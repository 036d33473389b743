// The Tk Gift Settings window: its build, the three look-ups, the list and the form, over the
// shipped configuration, a catalogue and a seen-gifts file the tests write.

#include "ostrel/tk/gift_settings.hpp"

#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "ostrel/config/config.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "tk_fixture.hpp"

namespace fs = std::filesystem;

namespace ostrel::testing {
namespace {

using gift_settings::GiftRow;

// Opens the window with the shipped configuration, and with dir_ as the folder for the catalogue,
// the seen gifts and the preferences. A test writes those files before open(), since the window
// reads them as it is built, and then drives the widgets and the window's methods directly.
class TkGiftSettings : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        // A skip in the base leaves only the base's SetUp, so the derived one has to look for it
        // and stop as well.
        if (IsSkipped()) return;
        cfg = load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    }
    void TearDown() override {
        // The window works through the Tk session, so it is let go before the base takes the
        // session down.
        w.reset();
        TkTest::TearDown();
    }
    void write_catalog(const Json& gifts) {
        write_file(dir_.path() / "gift_catalog.json", Json{{"fetched_at", 1.0}, {"gifts", gifts}}.dump());
    }
    tk::GiftSettingsWindow& open(bool with_catalog = false) {
        std::shared_ptr<gift_catalog::Catalog> cat;
        if (with_catalog) cat = std::make_shared<gift_catalog::Catalog>(dir_.path());
        // The empty braces stand for no save hook. Without a catalogue passed in, the window loads
        // the one in dir_.
        w = tk::open_window(*tk, ".", cfg, {}, dir_.path(), cat);
        return *w;
    }
    tk::GiftSettingsWindow& reopen() {
        // Dropped first, because it still refers to the session that the next line replaces. dir_
        // stays, so the new window finds the files of the old one.
        w.reset();
        tk = std::make_unique<tk::Session>();
        return open();
    }
    std::string text(const std::string& path) { return cget(path, "-text"); }
    std::string row_cell(std::size_t k, const char* cell) {
        // Cells are named by row and column: row_cell(1, "qty") reads the label .r1qty inside the
        // list.
        return text(w->inner + ".r" + std::to_string(k) + cell);
    }

    Json cfg;
    TempDir dir_;
    std::shared_ptr<tk::GiftSettingsWindow> w;
};

const Json ROSE = {{"id", 5655}, {"name", "Rose"}, {"coins", 1}};

TEST_F(TkGiftSettings, ANewWindowAsBuilt) {
    write_catalog(Json::array({ROSE}));
    tk::GiftSettingsWindow& g = open();
    EXPECT_EQ(g.catalog->gifts().size(), 1u);  // loaded from state_dir
    EXPECT_EQ(tk->call({"wm", "title", g.win}), "Gift Settings");
    EXPECT_EQ(tk->call({"wm", "minsize", g.win}), "800 600");
    EXPECT_EQ(tk->call({"wm", "transient", g.win}), ".");
    EXPECT_EQ(tk->call({"grab", "current"}), "");
    EXPECT_EQ(cget(g.canvas, "-height"), "240");
    // The expected number is read from the same configuration, so a gift added to the shipped file
    // does not break the test.
    EXPECT_EQ(text(g.status), std::to_string(gift_settings::load_rows(cfg).size()) + " gift(s)");
    EXPECT_EQ(cget(g.cancel_btn, "-state"), "disabled");
    EXPECT_EQ(text(g.cancel_btn), "Cancel test");
    EXPECT_EQ(text(g.test_status), "");
    EXPECT_EQ(cget(g.test_status, "-font"), "{Segoe UI} 10 bold");
    EXPECT_EQ(text(g.gift_info), "");
    EXPECT_EQ(cget(g.gift_info, "-foreground"), "#555555");
    EXPECT_EQ(tk->get_var(g.act_var), "");
    // With no action chosen there is nothing to count, so the quantity is locked. The action box
    // is read-only instead: a choice from its list, no free text.
    EXPECT_EQ(cget(g.qty_box, "-state"), "disabled");
    EXPECT_EQ(cget(g.act_box, "-state"), "readonly");
    EXPECT_EQ(cget(g.act_box, "-width"), "26");
    // The box shows labels, not action names, in the order of choices.
    std::vector<std::string> labels;
    for (const auto& a : g.choices) labels.push_back(gift_settings::label(a));
    EXPECT_EQ(tk->call_list({g.act_box, "cget", "-values"}), labels);
    EXPECT_EQ(cget(g.qty_box, "-from"), "1");
    EXPECT_EQ(cget(g.qty_box, "-to"), "1000");
    EXPECT_EQ(cget(g.qty_box, "-width"), "8");
    EXPECT_EQ(text(g.browse_btn), "Browse TikTok gifts...");
    EXPECT_EQ(text(g.add_btn), "Add / Update");
    EXPECT_EQ(text(g.new_btn), "New");
    EXPECT_EQ(text(g.save_btn), "Save");
    EXPECT_EQ(text(g.close_btn), "Close");
    const std::string delay = g.win + ".f.test.delay";
    EXPECT_EQ(tk->call_list({delay, "cget", "-values"}),
              (std::vector<std::string>{"Immediately (0 s)", "After 5 s"}));
    EXPECT_EQ(cget(delay, "-width"), "18");
    EXPECT_EQ(text(g.win + ".f.test"), "Test buttons (no TikTok needed; uses your running Minecraft server)");
    EXPECT_EQ(text(g.win + ".f.form"), "Add or change a gift");
    // The first column holds the pictures and has an empty heading.
    EXPECT_EQ(text(g.win + ".f.gifts"), "Your gifts");
    // The list's header and each row's buttons.
    for (const auto& [c, t] : std::vector<std::pair<int, std::string>>{
             {0, ""}, {1, "TikTok gift"}, {2, "Minecraft action"}, {3, "Qty"}}) {
        EXPECT_EQ(text(g.inner + ".h" + std::to_string(c)), t);
        EXPECT_EQ(cget(g.inner + ".h" + std::to_string(c), "-font"), "{Segoe UI} 9 bold");
    }
    EXPECT_EQ(row_cell(0, "test"), "Test");
    EXPECT_EQ(row_cell(0, "edit"), "Edit");
    EXPECT_EQ(row_cell(0, "remove"), "Remove");
    // One button per row, so that a row's index also finds its button.
    EXPECT_EQ(g.test_buttons.size(), g.rows.size());
}

// 0 and 5 are the delays on offer and come back as saved. With nothing saved, or with 7, which is
// not on offer, the window starts with 5 seconds.
TEST_F(TkGiftSettings, TheFirstDelayFollowsTheSavedOne) {
    struct Case {
        std::optional<Json> saved;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{{Json(0), "Immediately (0 s)"},
                                           {Json(5), "After 5 s"},
                                           {std::nullopt, "After 5 s"},
                                           {Json(7), "After 5 s"}}) {
        // Written before the window is opened again, since the saved delay is read at opening. The
        // case without a saved delay removes the file that the case before it left.
        if (c.saved)
            gift_settings::save_prefs(dir_.path(), Json{{"test_delay_s", *c.saved}});
        else
            fs::remove(dir_.path() / "gui_prefs.json");
        tk::GiftSettingsWindow& g = reopen();
        EXPECT_EQ(tk->get_var(g.delay_var), c.shown) << (c.saved ? c.saved->dump() : "none");
    }
}

TEST_F(TkGiftSettings, DescribeAndActionOf) {
    // Two gifts share the name Heart, one of them priced 0, and one gift has no price at all, to
    // tell a price of zero from a missing one.
    write_catalog(Json::array({ROSE, Json{{"id", 7934}, {"name", "Heart"}, {"coins", 5}},
                               Json{{"id", 10001}, {"name", "Heart"}, {"coins", 0}},
                               Json{{"id", 42}, {"name", "Free"}}}));
    // One line of the seen list: name, tab, id. This gift is not in the catalogue, so an answer
    // for it shows that the seen list is searched too.
    write_file(dir_.path() / "seen_gifts.txt", "Mystery Box\tid=777\n");
    tk::GiftSettingsWindow& g = open();
    struct Case {
        std::string key, name, line;
    };
    // A key of digits is looked up as an id, other text as a name without regard to capitals. One
    // coin is singular, zero is shown and a missing price is left out. The two Hearts are listed
    // as 10001, 7934, which is neither the catalogue's order nor that of the numbers, but their
    // order as text.
    for (const Case& c : std::vector<Case>{
             {"5655", "", "Rose - ID 5655 - 1 coin"},
             {"7934", "", "Heart - ID 7934 - 5 coins"},
             {"10001", "", "Heart - ID 10001 - 0 coins"},
             {"42", "", "Free - ID 42"},
             {"123", "", "ID 123 - not in the gift library (OK if TikTok sends it)"},
             {"123", "Galaxy", "ID 123 (Galaxy)"},
             {"rose", "", "In the library as ID 5655: it will be saved by its ID"},
             {"ROSE", "", "In the library as ID 5655: it will be saved by its ID"},
             {"heart", "", "2 TikTok gifts have this name (10001, 7934): saved by name, matches all"},
             {"mystery box", "", "In the library as ID 777: it will be saved by its ID"},
             {"Nobody", "",
              "Not in the gift library: saved by name (must match TikTok's name exactly, capitals don't "
              "matter)"},
         })
        EXPECT_EQ(g.describe(c.key, c.name), c.line) << c.key;

    // action_of: the earlier of two offered actions with one label; none for a text that is none.
    std::map<std::string, std::string> first_of_label;
    // emplace keeps the first entry for a label, so where two actions share one, the map holds the
    // earlier, which is the one action_of has to return.
    for (const auto& a : g.choices) first_of_label.emplace(gift_settings::label(a), a);
    for (const auto& [lbl, a] : first_of_label) EXPECT_EQ(g.action_of(lbl), a) << lbl;
    EXPECT_EQ(g.action_of("no such label"), std::nullopt);
    EXPECT_EQ(g.action_of(""), std::nullopt);
}

TEST_F(TkGiftSettings, LongHintsWrapInsideTheWindow) {
    tk::GiftSettingsWindow& g = open();
    tk->update();
    auto number = [&](const char* what, const std::string& path) {
        return std::stoi(tk->call({"winfo", what, path}));
    };
    // Measured before a long text is shown; no case may make the window wider than this.
    const int width = number("width", g.win);
    std::string title = "Rose";
    // Twelve additions of 27 characters to "Rose" make a title of 328, far too long for one line.
    for (int i = 0; i < 12; ++i) title += " and another long gift name";
    // Two actions in one row, so that editing it brings up the hint about several actions with the
    // title inside.
    g.rows = {GiftRow{title, {"golden_apples", "totem"}, std::nullopt, ""}};
    g.refresh_list();
    struct Case {
        std::string label;
        std::function<void()> show;
    };
    // The label's path is captured by copy, because the parameter is gone by the time the returned
    // function runs. The title outlives the loop and is captured by reference.
    auto says = [&](const std::string& l) { return [&, l] { tk->call({l, "configure", "-text", title}); }; };
    for (const Case& c : std::vector<Case>{
             {g.gift_info, [&] { tk->set_var(g.gift_var, "Nobody"); }},
             {g.gift_info, [&] { g.edit(0); }},  // "'<title>' has several actions; ..."
             {g.status, says(g.status)},
             {g.test_status, says(g.test_status)},
         }) {
        c.show();
        SCOPED_TRACE(cget(c.label, "-text"));
        tk->update();
        tk->update();  // the wrap follows the label's new place
        EXPECT_EQ(number("width", g.win), width);
        // The width the text asks for fits into the width the label got, so no text is cut off at
        // the side.
        EXPECT_LE(number("reqwidth", c.label), number("width", c.label));
        // Both positions are counted from the screen's edge, so this compares the label's right
        // edge with the window's.
        EXPECT_LE(number("rootx", c.label) + number("width", c.label), number("rootx", g.win) + width);
    }
}

TEST_F(TkGiftSettings, TheWheelScrollsOnlyTheList) {
    tk::GiftSettingsWindow& g = open();
    // Sixty rows are much higher than the 240 pixels of the canvas, so there is something to
    // scroll.
    g.rows.assign(60, GiftRow{"Rose", {"totem"}, std::nullopt, ""});
    g.refresh_list();
    tk->update();
    // yview answers with two fractions, the top and the bottom of the visible part; the first is
    // enough to see a movement.
    auto top = [&] { return tk->call_list({g.canvas, "yview"}).at(0); };
    const std::string start = top();
    tk->call({"event", "generate", g.win, "<Button-5>"});  // outside the list
    tk->update();
    EXPECT_EQ(top(), start);
    // Tk sends the wheel to the widget under the pointer, here a label in a row and not the
    // canvas, so the rows must scroll the list as well.
    tk->call({"event", "generate", g.inner + ".r2gift", "<Button-5>"});
    tk->update();
    EXPECT_NE(top(), start);
    const std::string moved = top();
    // Half a notch, as a finely stepped wheel reports it: the list stays where it is.
    tk->call({"event", "generate", g.canvas, "<MouseWheel>", "-delta", 60});
    tk->update();
    EXPECT_EQ(top(), moved);
    // A full notch is 120, and a positive one goes up. It takes back the one step down made above.
    tk->call({"event", "generate", g.canvas, "<MouseWheel>", "-delta", 120});
    tk->update();
    EXPECT_EQ(top(), start);
}

TEST_F(TkGiftSettings, TheListDrawsEveryRow) {
    write_catalog(
        Json::array({ROSE, Json{{"id", 7934}, {"name", "Heart"}}, Json{{"id", 10001}, {"name", "Heart"}}}));
    tk::GiftSettingsWindow& g = open();
    g.rows.clear();
    g.refresh_list();
    EXPECT_EQ(text(g.status), "0 gift(s)");
    // The status line takes its second half from this flag, not from a comparison of the rows.
    g.st.dirty = true;
    g.refresh_list();
    EXPECT_EQ(text(g.status), "0 gift(s)  - unsaved changes (click Save)");

    // One row for each way a quantity cell is filled: golden_apples without a quantity shows its
    // default 3, a stored 7 is shown as it is, and several actions or one that is not adjustable
    // leave the cell empty.
    g.rows = {GiftRow{"ROSE", {"golden_apples"}, std::nullopt, ""}, GiftRow{"Heart", {"golden_apples", "totem"}, std::nullopt, ""},
              GiftRow{"Unknown", {"god_kit"}, std::nullopt, ""}, GiftRow{"999", {"golden_apples"}, 7, ""},
              GiftRow{"5655", {"totem"}, std::nullopt, "Rose"}};
    g.refresh_list();
    EXPECT_EQ(row_cell(0, "qty"), "3");
    EXPECT_EQ(row_cell(1, "qty"), "");
    EXPECT_EQ(row_cell(2, "qty"), "");
    EXPECT_EQ(row_cell(3, "qty"), "7");
    EXPECT_EQ(row_cell(4, "gift"), "Rose (ID 5655)");
    EXPECT_EQ(row_cell(1, "act"),
              gift_settings::label("golden_apples") + " + " + gift_settings::label("totem"));
    // Pictures: "ROSE" and the id row find Rose; a shared name, an unknown name and an unknown id do not.
    std::vector<std::size_t> with_picture;
    // row_icons is keyed by row index and holds only rows whose gift was found.
    for (const auto& [k, entry] : g.row_icons) with_picture.push_back(k);
    EXPECT_EQ(with_picture, (std::vector<std::size_t>{0, 4}));
    // After a removal the buttons carry the new indexes.
    g.remove(0);
    // Row 0 is now the former row 1. A button still carrying its old index would open "Unknown"
    // instead of "Heart".
    tk->call({g.inner + ".r0edit", "invoke"});
    EXPECT_EQ(g.st.editing, std::optional<std::size_t>(0));
    EXPECT_EQ(tk->get_var(g.gift_var), "Heart");
}

TEST_F(TkGiftSettings, TheForm) {
    write_catalog(Json::array({ROSE}));
    // Gives the search below a second action with an adjustable number, whatever else the shipped
    // configuration holds.
    cfg["actions"]["steaks"] =
        Json::parse(R"({"type": "give", "items": [{"id": "cooked_beef", "count": 5}]})");
    tk::GiftSettingsWindow& g = open();
    g.rows = {GiftRow{"5655", {"totem"}, std::nullopt, ""}, GiftRow{"5655", {"totem"}, std::nullopt, "Rose"},
              GiftRow{"5655", {"totem", "golden_apples", "god_kit"}, std::nullopt, "Rose"},
              GiftRow{"GG", {"golden_apples"}, std::nullopt, ""}, GiftRow{"Finger Heart", {"god_kit"}, std::nullopt, ""}};
    g.refresh_list();

    // This row has an id but no stored name, so the form shows the id and counts nothing as
    // picked. The next one has both: it shows the name and keeps the id in the picked record, so
    // an update does not lose it.
    g.edit(0);
    EXPECT_EQ(tk->get_var(g.gift_var), "5655");
    EXPECT_FALSE(g.st.picked);
    EXPECT_EQ(text(g.add_btn), "Update");
    g.edit(1);
    EXPECT_EQ(tk->get_var(g.gift_var), "Rose");
    ASSERT_TRUE(g.st.picked);
    EXPECT_EQ(*g.st.picked, (Json{{"id", 5655}, {"name", "Rose"}}));
    g.edit(2);
    // Of a row's several actions, the form offers the first.
    EXPECT_EQ(tk->get_var(g.act_var), gift_settings::label("totem"));
    EXPECT_EQ(text(g.gift_info), "'Rose (ID 5655)' has several actions; Update replaces them with one.");
    g.edit(3);
    EXPECT_EQ(tk->get_var(g.qty_var), "3") << tk->get_var(g.act_var) << " / " << text(g.qty_hint);
    EXPECT_EQ(text(g.qty_hint), "default 3");
    EXPECT_EQ(cget(g.qty_box, "-state"), "normal");
    // Another adjustable action keeps a typed quantity.
    std::string other;
    // The action must have a default quantity, and its label must lead back to it. With a label
    // shared by an earlier action, setting the label would choose that one.
    for (const auto& a : g.choices)
        if (a != "golden_apples" && gift_settings::default_qty(cfg, a) &&
            g.action_of(gift_settings::label(a)) == a) {
            other = a;
            break;
        }
    ASSERT_FALSE(other.empty());
    // Not the default 3, so it counts as typed by the user.
    tk->set_var(g.qty_var, "12");
    tk->set_var(g.act_var, gift_settings::label(other));
    // Setting the variable from code is not a choice in the box, so the step that follows a choice
    // is called by hand.
    g.on_action();
    EXPECT_EQ(tk->get_var(g.qty_var), "12");
    // god_kit has no number to adjust: the quantity is emptied and locked, and the 12 typed before
    // does not stay behind.
    g.edit(4);
    EXPECT_EQ(tk->get_var(g.qty_var), "");
    EXPECT_EQ(cget(g.qty_box, "-state"), "disabled");
    EXPECT_EQ(text(g.qty_hint), "(not adjustable)");

    tk->call({g.new_btn, "invoke"});
    EXPECT_EQ(tk->get_var(g.gift_var), "");
    EXPECT_EQ(tk->get_var(g.act_var), "");
    EXPECT_EQ(text(g.add_btn), "Add / Update");
    EXPECT_EQ(text(g.qty_hint), "");

    g.edit(3);
    // Removing row 0 moves the edited row from 3 to 2, so the remembered index would point at
    // another gift. The form is cleared instead of being left on a wrong row.
    g.remove(0);  // any row while another is in the form
    EXPECT_FALSE(g.st.editing);
    EXPECT_EQ(tk->get_var(g.gift_var), "");

    // A library pick.
    tk->update();
    g.picked_from_library(std::make_shared<const Json>(ROSE));
    EXPECT_EQ(tk->get_var(g.gift_var), "Rose");
    EXPECT_EQ(text(g.gift_info), "Rose - ID 5655 - 1 coin  - saved by its ID");
    ASSERT_TRUE(g.st.picked);
    // -lastfor names the widget that gets the focus when the window does, so the answer does not
    // depend on the window being active. After a gift is picked, the action comes next.
    EXPECT_EQ(tk->call({"focus", "-lastfor", g.win}), g.act_box);
    // One letter less and the pick is dropped; the old id would otherwise be saved under a name
    // that no longer belongs to it.
    tk->set_var(g.gift_var, "Ros");
    EXPECT_FALSE(g.st.picked);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// Adding, saving and closing against a config.json of the test's own.
class TkGiftSave : public TkGiftSettings {
protected:
    // Copies the shipped config.json into dir_ and loads cfg from the copy, because these tests
    // save: the file they write and compare is the copy, and the shipped one stays as it is for
    // the other tests.
    void SetUp() override {
        TkGiftSettings::SetUp();
        if (IsSkipped()) return;
        fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", dir_.path() / "config.json");
        cfg = load_config(dir_.path() / "config.json");
        write_catalog(Json::array(
            {ROSE, Json{{"id", 7934}, {"name", "Heart"}}, Json{{"id", 10001}, {"name", "Heart"}}}));
    }
    tk::GiftSettingsWindow& open_saving() {
        w = tk::open_window(
            *tk, ".", cfg,
            [this](const Json& actions, const Json& gifts) {
                // Noted before the throw, so a call that fails is counted too.
                saves.push_back({actions, gifts});
                if (fail_hook) throw std::runtime_error("no answer within 10 s");
            },
            dir_.path());
        return *w;
    }
    // Fills the form as a user would. The quantity comes last, because on_action() may set the box
    // to the action's default and would overwrite it.
    void form(tk::GiftSettingsWindow& g, const std::string& gift, const std::string& action,
              const std::string& qty) {
        tk->set_var(g.gift_var, gift);
        tk->set_var(g.act_var, action.empty() ? std::string() : gift_settings::label(action));
        g.on_action();
        tk->set_var(g.qty_var, qty);
    }
    // The actions and gifts of each call of the save hook, in order.
    std::vector<std::pair<Json, Json>> saves;
    bool fail_hook = false;
};

TEST_F(TkGiftSave, AddResolvesTheKeyAndChecksTheForm) {
    cfg["actions"]["steaks"] =
        Json::parse(R"({"type": "give", "items": [{"id": "cooked_beef", "count": 5}]})");
    tk::GiftSettingsWindow& g = open_saving();
    // The list starts empty and the cases build on each other: the four accepted ones leave the
    // rows 5655, heart, 0123 and Finger Heart for the steps after the loop.
    g.rows.clear();
    struct Case {
        std::string gift, action, qty;
        std::optional<GiftRow> added;  // none: refused with `box`
        std::string box;
    };
    // "rose" fits one gift and is saved by its id with the name beside it; "heart" fits two and
    // stays a name. A 5 equals the default of steaks and is stored as no quantity, while " 12 "
    // loses its spaces and is stored. "0123" keeps its leading zero. For god_kit, which has no
    // quantity, the "x" is ignored.
    const std::vector<Case> cases{
        {"rose", "steaks", "5", GiftRow{"5655", {"steaks"}, std::nullopt, "Rose"}, ""},
        {"heart", "steaks", " 12 ", GiftRow{"heart", {"steaks"}, 12, ""}, ""},
        {"0123", "steaks", "5", GiftRow{"0123", {"steaks"}, std::nullopt, ""}, ""},
        {"GG", "steaks", "1.5", std::nullopt, "Quantity must be a whole number."},
        // An empty form: what to enter, without an empty name in quotes.
        {"", "", "", std::nullopt, "Enter a TikTok gift name or a numeric gift ID.\nChoose an action."},
        {"GG", "", "", std::nullopt, "Choose an action for 'GG'."},
        {"Finger Heart", "god_kit", "x", GiftRow{"Finger Heart", {"god_kit"}, std::nullopt, ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gift);
        boxes.clear();
        const std::size_t before = g.rows.size();
        form(g, c.gift, c.action, c.qty);
        g.on_add();
        // A refusal shows exactly one box and leaves the list as long as it was.
        if (!c.added) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, "Gift Settings");
            EXPECT_EQ(boxes[0].message, c.box);
            EXPECT_EQ(g.rows.size(), before);
            continue;
        }
        EXPECT_TRUE(boxes.empty()) << boxes[0].message;
        ASSERT_EQ(g.rows.size(), before + 1);
        EXPECT_EQ(g.rows.back(), *c.added);
        EXPECT_TRUE(g.st.dirty);
        EXPECT_EQ(tk->get_var(g.gift_var), "");  // the form was cleared
    }

    // A gift already listed replaces its row and keeps its enabled flag.
    g.rows[0].enabled = false;
    form(g, "Rose", "steaks", "9");
    g.on_add();
    ASSERT_EQ(g.rows.size(), 4u);
    EXPECT_EQ(g.rows[0], (GiftRow{"5655", {"steaks"}, 9, "Rose", false}));

    // An edited row given another row's gift: refused, nothing changes.
    const auto rows_before = g.rows;
    // Row 2 is "0123". Changing its gift to 5655 would collide with row 0, unlike a plain
    // addition, which replaces the existing row.
    g.edit(2);
    form(g, "5655", "steaks", "5");
    boxes.clear();
    g.on_add();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "'Rose (ID 5655)' is assigned twice. Each gift can only appear once.");
    EXPECT_EQ(g.rows, rows_before);
}

TEST_F(TkGiftSave, SaveWritesCallsTheHookAndReportsFailures) {
    tk::GiftSettingsWindow& g = open_saving();
    g.rows = {GiftRow{"5655", {"totem"}, std::nullopt, "Rose"}};
    g.st.dirty = true;
    EXPECT_TRUE(g.on_save());
    EXPECT_TRUE(boxes.empty());
    // Read back from disk, so this checks the file and not the window's own copy.
    const Json written = Json::parse(read_file(dir_.path() / "config.json"));
    EXPECT_TRUE(written["gifts"].contains("5655"));
    EXPECT_TRUE(fs::exists(dir_.path() / "config.json.bak"));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_FALSE(g.st.dirty);
    EXPECT_EQ(text(g.status), "Saved 1 gift(s) to config.json - active now");
    EXPECT_TRUE(g.on_save());  // unchanged: written and handed over again
    EXPECT_EQ(saves.size(), 2u);

    // A list the configuration refuses: the file stays.
    const std::string before = read_file(dir_.path() / "config.json");
    g.rows = {GiftRow{"Rose", {"no_such_action"}, std::nullopt, ""}};
    g.st.dirty = true;
    // The refused list stays marked as unsaved, so closing the window will still ask about it.
    EXPECT_FALSE(g.on_save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Gift Settings - not saved");
    EXPECT_EQ(read_file(dir_.path() / "config.json"), before);
    EXPECT_TRUE(g.st.dirty);

    // A write that fails (a folder where config.tmp goes).
    g.rows = {GiftRow{"5655", {"totem"}, std::nullopt, "Rose"}};
    // A folder in the place of the temporary file makes the write fail for every user, which a
    // read-only file would not do for root.
    fs::create_directories(dir_.path() / "config.tmp");
    boxes.clear();
    EXPECT_FALSE(g.on_save());
    ASSERT_EQ(boxes.size(), 1u);
    // Only the beginning is compared; what follows is the reason for the failure.
    EXPECT_EQ(boxes[0].message.rfind("Could not write config.json: ", 0), 0u) << boxes[0].message;
    fs::remove(dir_.path() / "config.tmp");

    // A hook that fails: saved, but not active yet.
    fail_hook = true;
    boxes.clear();
    // The file holds the new list by the time the hook throws, so this counts as saved and the
    // mark for unsaved changes goes away. The box tells the user that the running program has not
    // taken the list over.
    EXPECT_TRUE(g.on_save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Gift Settings");
    EXPECT_EQ(boxes[0].message, "Saved to config.json, but not active yet: no answer within 10 s");
    EXPECT_FALSE(g.st.dirty);
}

TEST_F(TkGiftSave, AnUnreadableSeenListIsNamedOnceAndStopsTheSave) {
    // Made before the window opens, so the reason is already in the status line when it appears.
    fs::create_directories(dir_.path() / "seen_gifts.txt");
    const std::string reason = (dir_.path() / "seen_gifts.txt").string() + " is a folder, not a file.";
    const std::string before = read_file(dir_.path() / "config.json");
    tk::GiftSettingsWindow& g = open_saving();
    EXPECT_EQ(text(g.status), reason);
    // Typing: the library still answers, no box and no Tk error per keystroke.
    for (const char* typed : {"H", "He", "Heart"}) tk->set_var(g.gift_var, typed);
    EXPECT_EQ(text(g.gift_info), "2 TikTok gifts have this name (10001, 7934): saved by name, matches all");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(bg_errors.empty());
    EXPECT_EQ(text(g.status), reason);
    // Save stops with the reason and writes nothing.
    g.rows = {GiftRow{"5655", {"totem"}, std::nullopt, "Rose"}};
    g.st.dirty = true;
    EXPECT_FALSE(g.on_save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Gift Settings - not saved");
    EXPECT_EQ(boxes[0].message, reason);
    EXPECT_EQ(read_file(dir_.path() / "config.json"), before);
    // No backup either: the save stopped before it touched the files, and the hook was not called.
    EXPECT_FALSE(fs::exists(dir_.path() / "config.json.bak"));
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(g.st.dirty);
    // Readable again: the list's own status, and the save goes through.
    fs::remove(dir_.path() / "seen_gifts.txt");
    boxes.clear();
    EXPECT_TRUE(g.on_save());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(text(g.status), "Saved 1 gift(s) to config.json - active now");
}

// A seen list the reader refuses is named in the reader's own words, which say what the file is,
// never in the system's ("Invalid argument", "File too large").
TEST_F(TkGiftSave, ARefusedSeenListReadsInTheReadersWords) {
    const fs::path file = dir_.path() / "seen_gifts.txt";
    // Each case makes one kind of file that cannot be read as a list, next to the sentence
    // expected for it. An ordinary open for reading waits on a pipe that nobody writes to, so a
    // reader that did not check the kind of file first could hang the window here.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { fs::create_directories(file); }, file.string() + " is a folder, not a file."},
        {[&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, file.string() + " is a pipe, not a file."},
        {[&] {
             write_file(file, "Rose\tid=5655\n");
             // 17 MB against the limit of 16. The first line is a valid entry, so the size is the
             // only reason to refuse the file.
             fs::resize_file(file, 17u * 1024 * 1024);  // sparse: nothing written
         },
         file.string() + " is larger than 16 MB."},
    };
    for (const auto& [make_file, reason] : cases) {
        SCOPED_TRACE(reason);
        w.reset();
        tk = std::make_unique<tk::Session>();
        // Clears a folder, a pipe or a plain file alike, and does nothing when there is none, as
        // in the first round.
        fs::remove_all(file);
        make_file();
        tk::GiftSettingsWindow& g = open_saving();
        EXPECT_EQ(text(g.status), reason);
    }
}

// Without changes the window closes unasked. With changes, "cancel" keeps it open, "no" closes it
// without saving, and "yes" closes it only if the save succeeds: a failed one leaves the window
// open with its changes.
TEST_F(TkGiftSave, CloseAsksOnlyWithUnsavedChanges) {
    struct Case {
        bool dirty;
        std::string answer;
        bool save_fails;
        bool closed;
    };
    for (const Case& c : std::vector<Case>{{false, "", false, true},
                                           {true, "cancel", false, false},
                                           {true, "no", false, true},
                                           {true, "yes", false, true},
                                           {true, "yes", true, false}}) {
        SCOPED_TRACE(c.answer);
        // Each case needs a fresh window and session, since the case before it may have closed or
        // changed them. The recorded boxes and saves are emptied for the same reason.
        w.reset();
        tk = std::make_unique<tk::Session>();
        boxes.clear();
        saves.clear();
        tk::GiftSettingsWindow& g = open_saving();
        g.st.dirty = c.dirty;
        // Blocks the temporary file, so that the save asked for by "yes" fails.
        if (c.save_fails) fs::create_directories(dir_.path() / "config.tmp");
        if (!c.answer.empty()) answers = {c.answer};
        g.on_close();
        EXPECT_EQ(!tk->exists(g.win), c.closed);
        EXPECT_EQ(boxes.empty(), !c.dirty);
        if (c.dirty) {
            // Only the first box is looked at, because a failed save adds one of its own after the
            // question.
            EXPECT_EQ(boxes[0].message, "Save your changes before closing?");
        }
        if (c.answer == "yes" && !c.save_fails) {
            EXPECT_EQ(saves.size(), 1u);
        }
        if (c.save_fails) {
            EXPECT_TRUE(g.st.dirty);
        }
        if (c.closed) {
            // The wheel over the control window is no longer this window's, and no picture timer runs.
            EXPECT_EQ(tk->call({"bind", "all", "<Button-4>"}).find("gswheel"), std::string::npos);
            EXPECT_TRUE(tk->after_ids().empty());
        }
        fs::remove(dir_.path() / "config.tmp");
    }
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// A tester that records what the window asks and answers as told.
struct FakeTester : tk::GiftTestRunner {
    // Notes whether the window took the action for a boss. An empty answer lets the test go on; a
    // text is the reason to refuse it.
    std::optional<std::string> precheck(bool boss) override {
        prechecks.push_back(boss);
        return why;
    }
    // The call is noted even when an error is set, so sent counts attempts, not successes.
    std::optional<std::string> operator()(const std::string& label,
                                          const std::vector<gift_settings::ActionPair>& a,
                                          const std::string&) override {
        sent.emplace_back(label, a);
        return error;
    }
    void actionbar(const std::string& text) override { bars.push_back(text); }
    // Both are empty at first, so a test that sets neither sees its check pass and its send
    // succeed.
    std::optional<std::string> why, error;
    std::vector<bool> prechecks;
    std::vector<std::pair<std::string, std::vector<gift_settings::ActionPair>>> sent;
    std::vector<std::string> bars;
};

// Opens the window with a tester that stands between it and a Minecraft server, so what would have
// been sent can be read from the tester's lists.
class TkGiftTest : public TkGiftSettings {
protected:
    tk::GiftSettingsWindow& open_testing(std::vector<GiftRow> rows) {
        write_catalog(Json::array({ROSE}));
        w = tk::open_window(*tk, ".", cfg, {}, dir_.path(), nullptr, {}, tester);
        w->rows = std::move(rows);
        // The rows were put in after the window was built. Without this redraw the test buttons
        // would still belong to the configuration's own gifts.
        w->refresh_list();
        return *w;
    }
    std::string status_of(tk::GiftSettingsWindow& g) { return text(g.test_status); }
    // Shared with the window, so a test can change the answers while the window is open.
    std::shared_ptr<FakeTester> tester = std::make_shared<FakeTester>();
};

TEST_F(TkGiftTest, ACountdownSendsOnTheSixthStepAndCoolsDown) {
    tk::GiftSettingsWindow& g = open_testing({GiftRow{"5655", {"golden_apples"}, 3, "Rose"}});
    tk->set_var(g.delay_var, "After 5 s");
    const std::string label = gift_settings::label("golden_apples");
    g.start_test(g.rows[0]);
    // The chosen delay is stored when the test starts, not when it is sent.
    EXPECT_EQ(Json::parse(read_file(dir_.path() / "gui_prefs.json")), (Json{{"test_delay_s", 5}}));
    EXPECT_EQ(cget(g.cancel_btn, "-state"), "normal");
    EXPECT_EQ(cget(g.test_buttons[0], "-state"), "disabled");
    // start_test() itself shows the 5. The first four calls of tick() show 4 to 1, and the fifth
    // sends.
    for (int n = 5; n >= 1; --n) {
        EXPECT_EQ(status_of(g),
                  "Testing Rose (ID 5655) (" + label + " x3) in " + std::to_string(n) + " s...");
        EXPECT_EQ(tester->bars.back(), "TEST Rose (ID 5655): " + label + " x3 in " + std::to_string(n));
        ASSERT_TRUE(g.st.pending);
        // Left in place, the timer could fire as well and count one second twice.
        tk->after_cancel(g.st.pending->after);  // the test steps the countdown itself
        g.tick();
    }
    ASSERT_EQ(tester->sent.size(), 1u);
    EXPECT_EQ(tester->sent[0].first, "Rose (ID 5655)");
    EXPECT_EQ(status_of(g), "Test sent: Rose (ID 5655) -> " + label + " x3");
    EXPECT_TRUE(g.st.cooldown);
    // The Test buttons stay locked after the send, while Cancel is locked again because there is
    // nothing left to cancel.
    EXPECT_EQ(cget(g.test_buttons[0], "-state"), "disabled");
    EXPECT_EQ(cget(g.cancel_btn, "-state"), "disabled");
    // The cool-down is not stepped by hand: its own timer has to end it, within ten seconds.
    ASSERT_TRUE(pump_until([&] { return !g.st.cooldown; }, 10.0));
    EXPECT_EQ(cget(g.test_buttons[0], "-state"), "normal");

    // Immediately: sent within the click, no countdown text; a tester error: "Test not run", the box.
    tk->set_var(g.delay_var, "Immediately (0 s)");
    tester->error = "The Minecraft server is not running or not reachable.";
    g.start_test(g.rows[0]);
    // The second entry is the failed attempt, sent within start_test() without a countdown.
    EXPECT_EQ(tester->sent.size(), 2u);
    EXPECT_EQ(status_of(g), "Test not run");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Test");
    EXPECT_TRUE(g.st.cooldown);  // the cool-down still runs
    // Closing ends the cool-down's timer with the window: no timer of it is left.
    g.on_close();
    EXPECT_TRUE(tk->after_ids().empty());
}

TEST_F(TkGiftTest, NoAnswerFromTheAppIsNeverTakenForSent) {
    tk::GiftSettingsWindow& g = open_testing({GiftRow{"5655", {"golden_apples"}, 3, "Rose"}});
    tk->set_var(g.delay_var, "After 5 s");
    // The check did not answer: said in its box, no countdown, nothing sent.
    tester->why = tester->no_check();
    g.start_test(g.rows[0]);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "No answer from the app within 5 s; the test was not sent.");
    EXPECT_FALSE(g.st.pending);
    // Not even the first second of a countdown reached the action bar.
    EXPECT_TRUE(tester->bars.empty());
    // The send did not answer: no "Test sent", the cool-down as after any send.
    tester->why.reset();
    // This text is treated unlike other errors: it goes into the status line and opens no box,
    // because the test may have arrived all the same.
    tester->error = tester->no_answer();
    tk->set_var(g.delay_var, "Immediately (0 s)");
    g.start_test(g.rows[0]);
    EXPECT_EQ(tester->sent.size(), 1u);
    EXPECT_EQ(status_of(g), "No answer from the app within 5 s; the test may still run.");
    // Still the one box from the check above.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(g.st.cooldown);
}

TEST_F(TkGiftTest, ConfirmationsPrecheckAndCancel) {
    // A second nuke with another radius. The question must name 40 for it and 32 for the shipped
    // one, so the number has to come from the action itself.
    cfg["actions"]["big_nuke"] = Json::parse(R"({"type": "nuke", "radius": 40})");
    tk::GiftSettingsWindow& g = open_testing({GiftRow{"Rose", {"delete_inventory"}, std::nullopt, ""}, GiftRow{"GG", {"nuke"}, std::nullopt, ""},
                                              GiftRow{"X", {"delete_inventory", "nuke"}, std::nullopt, ""},
                                              GiftRow{"Y", {"big_nuke"}, std::nullopt, ""}, GiftRow{"Z", {"wither_1"}, std::nullopt, ""}});
    answers = {"no"};
    g.start_test(g.rows[0]);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Delete Inventory - test");
    // "No" is preselected, so confirming the box without reading it does not delete anything.
    EXPECT_EQ(boxes[0].default_answer, "no");
    EXPECT_EQ(boxes[0].icon, "warning");
    EXPECT_EQ(status_of(g), "Delete Inventory test not run");
    answers = {"no"};
    g.start_test(g.rows[1]);
    EXPECT_NE(boxes.back().message.find("(radius 32 blocks)"), std::string::npos);
    EXPECT_EQ(status_of(g), "Nuke test not run");
    answers = {"no"};
    g.start_test(g.rows[3]);
    EXPECT_NE(boxes.back().message.find("(radius 40 blocks)"), std::string::npos);
    boxes.clear();
    // The row has both dangerous actions, and each asks its own question in the row's order. One
    // "no" is enough to stop the whole test, even after a "yes".
    answers = {"yes", "no"};
    g.start_test(g.rows[2]);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Delete Inventory - test");
    EXPECT_EQ(boxes[1].title, "Nuke - test");
    EXPECT_FALSE(fs::exists(dir_.path() / "gui_prefs.json"));  // stored only after both said yes
    EXPECT_TRUE(tester->sent.empty());

    // A boss action's precheck, refused.
    tester->why = "No player online";
    boxes.clear();
    g.start_test(g.rows[4]);
    EXPECT_EQ(tester->prechecks.back(), true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "No player online");

    // Cancel during a countdown: at once enabled again, no cool-down.
    tester->why.reset();
    tk->set_var(g.delay_var, "After 5 s");
    // The reason was taken away above, so the same row now gets as far as its countdown.
    g.start_test(g.rows[4]);
    ASSERT_TRUE(g.st.pending);
    tk->call({g.cancel_btn, "invoke"});
    EXPECT_FALSE(g.st.pending);
    EXPECT_EQ(status_of(g), "Test cancelled");
    EXPECT_EQ(tester->bars.back(), "TEST cancelled");
    // Nothing was sent, so the buttons come back without the pause that follows a send.
    EXPECT_EQ(cget(g.test_buttons[0], "-state"), "normal");
    EXPECT_FALSE(g.st.cooldown);
    EXPECT_TRUE(tk->after_ids().size() == 1);  // only the picture poll
}

}  // namespace
}  // namespace ostrel::testing
