// Saving from the gift page: the file rewritten, the engine told, the page refreshed; a hand-over
// that fails leaves page and file agreeing and says so; switch, removal and undo.

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "fake_window_services.hpp"
#include "gifts_fixture.hpp"
#include "log_lines.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::gifts {
namespace {

namespace fs = std::filesystem;

// Runs a gift page on a copy of the shipped configuration, so that a save can be followed through
// the file, the "gifts.apply" job and the page's own rows. A test builds the page with make(),
// puts a gift in the editor with pick(), scripts how the hand-over ends and then compares file,
// rows and list. Refusals are checked from the other side: the bytes of the file stay the same, no
// job is called and the dialog is recorded in `s.shown`. Undo offers run out when the test fires
// their scheduled delay.
class GiftSaveTest : public ostrel::testing::RootTest {
protected:
    std::unique_ptr<GiftsPage> make() {
        fs::create_directories(root() / "gstate");
        file = root() / "config.json";
        // The shipped configuration: "Rose" gives a totem, "GG" golden apples (3), first and second.
        const std::string shipped =
            ostrel::testing::read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        // The shipped text is written as it is, not parsed and dumped again, so the page starts
        // from the file's real formatting.
        ostrel::testing::write_file(file, shipped);
        Json cfg = Json::parse(shipped);
        // The path is added to the configuration in memory and is not part of the file.
        cfg["_path"] = file.string();
        s.cfg = std::make_shared<const Json>(cfg);
        s.gift_state = root() / "gstate";
        s.controller = ControllerInfo{};  // Survival's controller runs
        auto p = std::make_unique<GiftsPage>(s);
        // Later counts are relative to this, so gifts added to the shipped configuration do not
        // break them.
        rows_at_start = p->rows.size();
        return p;
    }
    Json on_disk() const { return Json::parse(ostrel::testing::read_file(file)); }
    static void pick(GiftsPage& p, const QString& key) {
        p.view->setCurrentIndex(p.model->index(p.model->row_of(key)));
    }
    // The scheduler's "undo bar" delays not fired yet, oldest first.
    std::vector<std::size_t> undo_delays() {
        // Positions in the scheduler's list, which is what the fake's fire() takes.
        std::vector<std::size_t> out;
        const auto& calls = s.scheduler_fake().calls;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].what == "undo bar" && !calls[i].fired) out.push_back(i);
        return out;
    }
    fs::path file;
    std::size_t rows_at_start = 0;
    ostrel::testing::FakeWindowServices s;
};

TEST_F(GiftSaveTest, SaveWritesHandsOverAndRefreshes) {
    auto p = make();
    s.answer<void>("gifts.apply");
    pick(*p, "Rose");
    // Found by action id, so the test depends neither on the order of the entries nor on their
    // labels.
    p->act->setCurrentIndex(p->act->findData("golden_apples"));
    p->qty->setText("7");
    ASSERT_TRUE(p->on_save());
    EXPECT_EQ(p->status->text(), "Saved. Active now.");
    EXPECT_EQ(s.called, (std::vector<std::string>{"gifts.apply"}));
    const Json disk = on_disk();
    // The file holds the quantity inside the action, as the suffix "_x7"; the row carries it as
    // the number 7 and the list shows it as "×7".
    EXPECT_EQ(disk["gifts"]["Rose"], "golden_apples_x7");
    EXPECT_EQ(disk["gifts"]["GG"], "golden_apples");
    ASSERT_EQ(p->rows.size(), rows_at_start);
    EXPECT_EQ(p->rows[0].gift, "Rose") << "an edited row keeps its place";
    EXPECT_EQ(p->rows[0].qty, 7);
    // The list is refilled after the save, yet the edited gift stays selected.
    EXPECT_EQ(p->view->currentIndex().row(), 0);
    EXPECT_EQ(p->model->items()[0].timing, "×7");
}

// What the status line and the log say holds after a save: active now with the mode's engine;
// without it (still starting, waiting for its server folder, a failed start) saved, and active
// when the mode starts.
TEST_F(GiftSaveTest, TheSaveSaysWhenItTakesEffect) {
    struct Case {
        const char* name;
        bool running;
        const char* snap;
        std::string status, line;
    };
    const std::string later = "Saved. Active when the mode starts.";
    const std::vector<Case> cases = {
        {"running", true, R"({"ready": true, "error": null})", "Saved. Active now.", "active immediately"},
        {"still starting", false, R"({"ready": false, "error": null})", later, "active when the mode starts"},
        {"waiting for the server folder", false,
         R"({"ready": false, "error": null, "waiting": "Start the server once to prepare the Block Destruction world."})",
         later, "active when the mode starts"},
        {"failed start", false, R"({"ready": false, "error": "No Java found"})", later,
         "active when the mode starts"},
    };
    // One page serves the four cases, so the wording has to follow the engine's state at the time
    // of the save, not at the page's creation.
    auto p = make();
    ostrel::testing::LogLines log("gui", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running)
            s.controller = ControllerInfo{};
        else
            s.controller.reset();
        s.snap = std::make_shared<const Json>(Json::parse(c.snap));
        s.answer<void>("gifts.apply");
        pick(*p, "Rose");
        // Nothing was edited, but an explicit save still goes through and reports.
        ASSERT_TRUE(p->on_save());
        EXPECT_EQ(p->status->text().toStdString(), c.status);
        // The saves leave the number of gifts alone, so the count is the same in every case and
        // the ending is what differs.
        EXPECT_EQ(log.lines().back(), "INFO Gift settings saved: " + std::to_string(rows_at_start) +
                                          " gift(s) assigned; " + c.line);
    }
}

TEST_F(GiftSaveTest, HandOverFailureStillShowsWhatTheFileHolds) {
    auto p = make();
    struct Case {
        const char* action;
        std::string why;
    };
    // A time-out reaches the page as the wait's own failure; the other is apply's refusal.
    for (const auto& c : {Case{"totem", "no answer within 10 s"}, Case{"golden_apples", "table refused"}}) {
        SCOPED_TRACE(c.why);
        log::Capture logs;
        s.fail<void>("gifts.apply", std::make_exception_ptr(std::runtime_error(c.why)));
        pick(*p, "GG");
        p->act->setCurrentIndex(p->act->findData(c.action));
        // True although the hand-over fails: the result tells whether the change was saved, and
        // the file is already written by then.
        ASSERT_TRUE(p->on_save());
        EXPECT_EQ(p->status->text().toStdString(), "Saved, but not active yet: " + c.why);
        EXPECT_EQ(on_disk()["gifts"]["GG"], c.action);
        // The file, the page's rows and the list model must agree on the new action; falling back
        // to the old one would show something the file no longer holds.
        EXPECT_EQ(p->rows[1].actions, (std::vector<std::string>{c.action}));
        EXPECT_EQ(p->model->items()[1].row->actions, (std::vector<std::string>{c.action}));
        EXPECT_TRUE(logs.contains(
            log::Level::ERROR,
            "Gift settings saved to config.json, but the running game has not taken them yet: " + c.why));
        EXPECT_TRUE(s.shown.empty()) << s.shown.front();
    }
}

TEST_F(GiftSaveTest, GiftNamesShowLiterally) {
    const std::string markup = "<b>Big</b> <img src=x>";
    fs::create_directories(root() / "gstate");
    // Written before the page is built, so that the page knows gift 777 under its markup name.
    test::write_catalog(root() / "gstate", Json::array({Json{{"id", 777}, {"name", markup}, {"coins", 5}}}));
    auto p = make();
    s.answer<void>("gifts.apply");
    p->_set_editor(p->_item("777", QString("777"), std::nullopt));
    ASSERT_TRUE(p->on_save());
    // The removal is what fills the undo line, the third place where the name appears.
    ASSERT_TRUE(p->on_remove());
    const QString shown = QString::fromStdString(markup);
    struct Case {
        const char* what;
        QLabel* label;
        QString begins;
    };
    for (const Case& c : {Case{"title", p->ed_name, shown}, Case{"subtitle", p->ed_sub, "\U0001FA99 5"},
                          Case{"undo line", p->undo_lbl, "Removed: " + shown + " no longer does "}}) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.label->text().startsWith(c.begins)) << c.label->text().toStdString();
        // text() returns the raw string in either format, so the checks on it cannot tell whether
        // tags are drawn. A label left on Qt's automatic format would render <b> as bold.
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText);
    }
}

TEST_F(GiftSaveTest, NothingChosenOrRefusedChangesNothing) {
    auto p = make();
    EXPECT_FALSE(p->on_save()) << "no gift";
    // The reference for the end of the test, where every refusal must have left these bytes alone.
    const std::string bytes = ostrel::testing::read_file(file);

    // "Not assigned": no action chosen.
    pick(*p, "Rose");
    p->act->setCurrentIndex(-1);
    EXPECT_FALSE(p->on_save());
    EXPECT_EQ(p->status->text(), "Choose what happens first.");
    EXPECT_TRUE(s.shown.empty());

    // The edited row's own problem: "Gifts".
    p->act->setCurrentIndex(p->act->findData("golden_apples"));
    // Above the limit of 1,000. This is caught while the edited row is read, hence the title
    // "Gifts" and not "Gifts - not saved".
    p->qty->setText("5000");
    EXPECT_FALSE(p->on_save());
    ASSERT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(s.shown[0], "error|Gifts|Quantity must be between 1 and 1,000.");

    // The same problem found in two rows of the whole list shows once in "Gifts - not saved".
    s.shown.clear();
    auto cand = p->rows;
    // With the two copies Rose is there three times, so the second and the third row raise the
    // same message.
    cand.push_back(cand[0]);
    cand.push_back(cand[0]);
    EXPECT_FALSE(p->_commit(cand));
    ASSERT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(s.shown[0], "error|Gifts - not saved|'Rose' is assigned twice. Each gift can only appear once.");
    // _commit() was given a candidate list; when it is refused, the page's own rows stay as they
    // were.
    EXPECT_EQ(p->rows.size(), rows_at_start);
    EXPECT_EQ(ostrel::testing::read_file(file), bytes);
    EXPECT_TRUE(s.called.empty());
}

// A failure of the file step of any kind: the dialog, the page as it was, nothing handed over.
void fail_format(std::string&, std::string&) { throw std::runtime_error("formatter broke"); }

TEST_F(GiftSaveTest, FileStepFailuresHandNothingOver) {
    auto p = make();
    const std::string bytes = ostrel::testing::read_file(file);
    pick(*p, "Rose");
    p->act->setCurrentIndex(p->act->findData("golden_apples"));

    // The hook stays set until it is cleared, so the result is stored and the hook taken out
    // before any check: a failing ASSERT would leave the test with the hook still in place.
    gift_settings::set_format_hook_for_tests(&fail_format);
    const bool saved = p->on_save();
    gift_settings::set_format_hook_for_tests(nullptr);
    EXPECT_FALSE(saved);
    ASSERT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(s.shown[0], "error|Gifts - not saved|Could not write config.json: formatter broke");
    EXPECT_EQ(ostrel::testing::read_file(file), bytes);

    // A file that cannot be written: a folder stands in its place.
    s.shown.clear();
    fs::remove(file);
    // Writing to a path that is a folder fails, and the test needs no file permissions for it.
    fs::create_directories(file);
    EXPECT_FALSE(p->on_save());
    ASSERT_EQ(s.shown.size(), 1u);
    // Compared up to the colon, because the rest is the reason given by the system.
    EXPECT_EQ(s.shown[0].rfind("error|Gifts - not saved|Could not write config.json: ", 0), 0u) << s.shown[0];
    // The editor shows golden_apples by now, but the row keeps the action it had before the failed
    // saves.
    EXPECT_EQ(p->rows[0].actions, (std::vector<std::string>{"totem"}));
    EXPECT_TRUE(s.called.empty());
}

// The list of gifts seen in earlier streams cannot be read (a folder stands in its place): every
// kind of change stops with the dialog naming the file and the reason, and nothing is written.
TEST_F(GiftSaveTest, AnUnreadableSeenGiftsListStopsEveryChangeWithItsReason) {
    auto p = make();
    const std::string bytes = ostrel::testing::read_file(file);
    // Made after the page was built, so it is the change itself that runs into the unreadable
    // list.
    fs::create_directories(root() / "gstate" / "seen_gifts.txt");
    const std::string want =
        "error|Gifts - not saved|" + (root() / "gstate" / "seen_gifts.txt").string() + " is a folder, not a file.";
    // Each entry performs one change and returns its result. They can share a page because a
    // refused change leaves it as it was.
    const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
        {"save",
         [&] {
             pick(*p, "Rose");
             p->act->setCurrentIndex(p->act->findData("golden_apples"));
             return p->on_save();
         }},
        {"switch", [&] { return p->set_enabled("Rose", false); }},
        {"remove",
         [&] {
             pick(*p, "GG");
             return p->on_remove();
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        s.shown.clear();
        EXPECT_FALSE(change());
        // The whole list is compared, so a second dialog for the same change would fail too.
        EXPECT_EQ(s.shown, std::vector<std::string>{want});
        EXPECT_EQ(ostrel::testing::read_file(file), bytes);
    }
    EXPECT_TRUE(s.called.empty());
}

TEST_F(GiftSaveTest, NotAssignedGiftWithARowReplacesIt) {
    auto p = make();
    s.answer<void>("gifts.apply");
    // Shown as not assigned under another letter case: the existing row is replaced in place.
    p->_set_editor(p->_item("ROSE", std::nullopt, std::nullopt));
    p->act->setCurrentIndex(p->act->findData("golden_apples"));
    ASSERT_TRUE(p->on_save());
    // The same number of rows: the new spelling took over the old row instead of adding one.
    ASSERT_EQ(p->rows.size(), rows_at_start);
    EXPECT_EQ(p->rows[0].gift, "ROSE");
    // JSON keys are case-sensitive, so this shows that the old spelling is gone and not merely
    // joined by the new one.
    EXPECT_FALSE(on_disk()["gifts"].contains("Rose"));
    // ROSE is still the first entry, as Rose was; sorted by name, GG would come before it.
    EXPECT_EQ(on_disk()["gifts"].begin().key(), "ROSE");

    // A gift without a row goes to the end.
    s.answer<void>("gifts.apply");
    p->_set_editor(p->_item("Lily", std::nullopt, std::nullopt));
    p->act->setCurrentIndex(p->act->findData("totem"));
    ASSERT_TRUE(p->on_save());
    ASSERT_EQ(p->rows.size(), rows_at_start + 1);
    EXPECT_EQ(p->rows.back().gift, "Lily");
}

TEST_F(GiftSaveTest, SwitchingLogsAndTouchesOnlyTheSwitchedGift) {
    auto p = make();
    // GG is in the editor while Rose is switched, which separates what belongs to the switched
    // gift from what belongs to the edited one.
    pick(*p, "GG");
    const QString before = p->status->text();
    log::Capture logs;
    s.answer<void>("gifts.apply");
    ASSERT_TRUE(p->set_enabled("Rose", false));
    EXPECT_TRUE(logs.contains(log::Level::INFO,
                              "Gift assignment Rose switched OFF (Totem of Undying; all its settings kept)"));
    EXPECT_EQ(p->status->text(), before) << "another gift in the editor: no switch message";
    ASSERT_TRUE(p->current);
    EXPECT_EQ(p->current->key, "GG");
    EXPECT_FALSE(p->model->items()[0].enabled) << "the list refilled";

    // The state it has: nothing written, logged or refilled.
    const std::string bytes = ostrel::testing::read_file(file);
    logs.clear();
    s.called.clear();
    // Gift names match whatever their case. Rose is already off, so the call succeeds without
    // doing anything.
    EXPECT_TRUE(p->set_enabled("rose", false));
    EXPECT_EQ(ostrel::testing::read_file(file), bytes);
    EXPECT_TRUE(logs.messages().empty());
    EXPECT_TRUE(s.called.empty());
}

TEST_F(GiftSaveTest, UndoAfterTheGiftWasAssignedAgainIsRefused) {
    auto p = make();
    log::Capture logs;
    s.answer<void>("gifts.apply");
    pick(*p, "Rose");
    ASSERT_TRUE(p->on_remove());
    EXPECT_TRUE(logs.contains(log::Level::INFO, "Removed the assignment of Rose (Totem of Undying)"));
    EXPECT_EQ(p->undo_lbl->text(), "Removed: Rose no longer does Totem of Undying.");

    // Rose assigned again, then Undo.
    s.answer<void>("gifts.apply");
    // No new pick is needed: after the removal the editor still holds Rose, now without an
    // assignment.
    p->act->setCurrentIndex(p->act->findData("golden_apples"));
    ASSERT_TRUE(p->on_save());
    const std::string bytes = ostrel::testing::read_file(file);
    // Undo would put the old row back beside the new one, and the check for duplicates refuses
    // that list like any other.
    EXPECT_FALSE(p->on_undo());
    ASSERT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(s.shown[0], "error|Gifts - not saved|'Rose' is assigned twice. Each gift can only appear once.");
    EXPECT_EQ(ostrel::testing::read_file(file), bytes);
    EXPECT_FALSE(p->undo_bar->isHidden()) << "the offer stays until its time-out";
    const auto delays = undo_delays();
    // One removal, one delay: neither the save nor the refused undo scheduled another.
    ASSERT_EQ(delays.size(), 1u);
    s.scheduler_fake().fire(delays[0]);
    EXPECT_TRUE(p->undo_bar->isHidden());
}

TEST_F(GiftSaveTest, SwitchRemoveAndUndo) {
    auto p = make();
    s.answer<void>("gifts.apply");
    pick(*p, "Rose");
    // Without a value the switch flips, here from on to off.
    const bool switched = p->set_enabled("rose", std::nullopt);
    // Reports any dialog first, so that a failed switch comes with its reason.
    for (const auto& d : s.shown) ADD_FAILURE() << d;
    EXPECT_TRUE(switched);
    EXPECT_FALSE(p->rows[0].enabled);
    // The gift keeps its own entry under "gifts"; being off is recorded by its name in this list.
    EXPECT_EQ(on_disk()["gifts"]["_disabled"], Json::array({"Rose"}));
    EXPECT_EQ(p->status->text(), "Switched OFF: kept with all its settings; real gifts do nothing until ON.");
    // Asking for the state it already has counts as success, while a gift without a row is a
    // failure.
    EXPECT_TRUE(p->set_enabled("Rose", false)) << "already OFF";
    EXPECT_FALSE(p->set_enabled("Nobody", true));

    s.answer<void>("gifts.apply");
    pick(*p, "GG");
    ASSERT_TRUE(p->on_remove());
    EXPECT_EQ(p->rows.size(), rows_at_start - 1);
    EXPECT_FALSE(on_disk()["gifts"].contains("GG"));
    EXPECT_FALSE(p->undo_bar->isHidden());
    EXPECT_EQ(p->undo_lbl->text(), "Removed: GG no longer does Enchanted Golden Apples.");
    ASSERT_FALSE(undo_delays().empty());
    // The latest delay belongs to this removal: 15000 ms for the 15 s offer.
    EXPECT_EQ(s.scheduler_fake().calls[undo_delays().back()].ms, 15000);
    ASSERT_TRUE(p->current);
    // The removed gift stays in the editor, shown as not assigned.
    EXPECT_FALSE(p->current->assigned());

    s.answer<void>("gifts.apply");
    log::Capture logs;
    ASSERT_TRUE(p->on_undo());
    EXPECT_TRUE(logs.contains(log::Level::INFO, "Undo: assignment of GG restored"));
    EXPECT_EQ(p->status->text(), "Restored.");
    EXPECT_TRUE(p->undo_bar->isHidden());
    ASSERT_EQ(p->rows.size(), rows_at_start);
    // GG was the second row before its removal; undo appends it and does not remember the place.
    EXPECT_EQ(p->rows.back().gift, "GG") << "restored at the end";
    EXPECT_EQ(on_disk()["gifts"]["GG"], "golden_apples");
    // A successful undo uses up the offer, so a second call has nothing to restore.
    EXPECT_FALSE(p->on_undo()) << "nothing left to undo";
}

TEST_F(GiftSaveTest, UndoOfferLasts15sFromTheLatestRemoval) {
    auto p = make();
    s.answer<void>("gifts.apply");
    pick(*p, "Rose");
    ASSERT_TRUE(p->on_remove());
    s.answer<void>("gifts.apply");
    pick(*p, "GG");
    ASSERT_TRUE(p->on_remove());
    EXPECT_EQ(p->undo_lbl->text(), "Removed: GG no longer does Enchanted Golden Apples.") << "the offer replaced";
    const auto delays = undo_delays();
    // The first removal's delay is still scheduled after the second one, so both can fire and the
    // page has to tell them apart.
    ASSERT_EQ(delays.size(), 2u);
    // Stands for the case where the first 15 s run out while the newer offer is showing: closing
    // the bar here would cut GG's offer short.
    s.scheduler_fake().fire(delays[0]);
    EXPECT_FALSE(p->undo_bar->isHidden()) << "the first removal's 15 s no longer count";
    s.scheduler_fake().fire(delays[1]);
    EXPECT_TRUE(p->undo_bar->isHidden());
}

}  // namespace
}  // namespace ostrel::qtui::gifts
