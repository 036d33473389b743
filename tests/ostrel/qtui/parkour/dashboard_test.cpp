// The Parkour dashboard as built, its map choice and its per-map progress line.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include "dashboard_fixture.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"

namespace ostrel::qtui::parkour {
namespace {

namespace fs = std::filesystem;
namespace pk = ostrel::parkour;

// Collects the map buttons' labels from left to right, so one comparison of the list checks the
// wording, the count and the order together.
QStringList segment_texts(const ParkourDashboard& d) {
    QStringList out;
    for (auto* b : d.map_seg->buttons()) out << b->text();
    return out;
}

TEST_F(DashboardTest, ParkourMapsAreOfferedInMenuOrder) {
    configure("parkour", "pp2");
    auto d = make();
    QStringList names;
    // The expected labels come from the catalogue's own order, so renaming a map there doesn't
    // break this check. The index below does depend on the order: pp2 has to be second to give 1.
    for (auto id : pk::ORDER) names << QString::fromStdString(pk::map_info(id).name);
    EXPECT_EQ(segment_texts(*d), names);
    EXPECT_EQ(d->map_seg->index(), 1);
    EXPECT_EQ(d->map_seg->accessibleName(), "Parkour map");
    EXPECT_EQ(d->map_explain, nullptr);
    const auto& pp1 = pk::map_info("pp1");
    // The tooltip and the accessible name credit the creator in different forms, a dash for the
    // eye and "by" for a screen reader. Both are checked only when the catalogue has a creator;
    // the last test covers the texts without one.
    if (!pp1.creator.empty()) {
        EXPECT_EQ(d->map_seg->buttons()[0]->toolTip(),
                  QString::fromStdString(pp1.name + " \u2014 " + pp1.creator));
        EXPECT_EQ(d->map_seg->buttons()[0]->accessibleName(),
                  QString::fromStdString(pp1.name + " by " + pp1.creator));
    }
    EXPECT_EQ(d->prep_btn->text(), "Prepare Parkour");
}

TEST_F(DashboardTest, TheDropperOffersItsTwoMaps) {
    // The mode is given twice: once in the settings written here and once to the dashboard built
    // from them. The map decides the highlighted segment, and dropper_short is the second of the
    // two.
    configure("dropper", "dropper_short");
    auto d = make("dropper");
    EXPECT_EQ(segment_texts(*d),
              (QStringList{"Classic \u00b7 100 long levels", "Short \u00b7 windmill finale"}));
    EXPECT_EQ(d->map_seg->index(), 1);
    EXPECT_EQ(d->map_seg->accessibleName(), "Dropper map");
    EXPECT_EQ(d->map_seg->buttons()[1]->accessibleName(), "Dropper Short by Velmora");
    // This has to be an ASSERT, because the next statement dereferences the pointer. The Parkour
    // dashboard leaves the same label null.
    ASSERT_NE(d->map_explain, nullptr);
    EXPECT_EQ(
        d->map_explain->text(),
        "Classic: the 100 levels as before. Short: the same levels with half the drop, and a final level in "
        "two parts with spinning windmills to get past (one, then two).");
    EXPECT_EQ(d->map_credits->text(), "Dropper, Dropper Short by Velmora");
    // Takes the first QLabel found under the prep card as its title. A label created ahead of the
    // title in that card would be compared instead.
    auto* title = d->prep->findChildren<QLabel*>().first();
    EXPECT_EQ(title->text(), "Prepare Dropper Short");
    EXPECT_TRUE(
        d->prep_text->text().contains("<b>the Dropper levels</b> (designed and built by Velmora itself: "
                                      "nothing to download, the server builds "
                                      "them on its first start)"));
    EXPECT_EQ(d->terms_link, nullptr);
    // The Dropper has no outside map terms to accept, so its box is ticked and hidden rather than
    // missing. Code that reads terms_box can therefore use it in both modes, and the player is
    // left with the EULA box alone.
    EXPECT_TRUE(d->terms_box->isChecked());
    EXPECT_TRUE(d->terms_box->isHidden());
    EXPECT_EQ(d->prep_btn->text(), "Prepare Dropper");
    EXPECT_EQ(d->page_btn, nullptr);
    // Its game server is named after the mode, as Parkour's is.
    EXPECT_EQ(d->r_mc->name->text(), "Dropper server");
    configure("parkour");
    // The dashboard made here lives until the end of the statement, which is long enough because
    // text() returns a QString of its own.
    EXPECT_EQ(make()->r_mc->name->text(), "Parkour server");
}

TEST_F(DashboardTest, TheSetupTextNamesTheMapsSource) {
    // This build leaves the catalogue's download addresses empty unless set.
    configure("parkour", "pp1");
    auto pp1 = make();
    // The sentence has two forms, chosen by whether the catalogue has a download address for pp1.
    // The first form is checked from the start of the text, the second by the part that follows
    // the map's name.
    if (pk::map_info("pp1").url.empty()) {
        EXPECT_TRUE(pp1->prep_text->text().startsWith(
            "Velmora sets up what this map needs for you: <b>Parkour Paradise 1</b> can't be downloaded by "
            "this "
            "build of Velmora: its download address is not set; the first time also "))
            << pp1->prep_text->text().toStdString();
    } else {
        EXPECT_TRUE(pp1->prep_text->text().contains(" (the official map, unchanged); the first time also"));
    }
    // pp1 has no page button even when its address is empty. The button belongs to maps such as
    // l100_2, which the player has to download by hand.
    EXPECT_EQ(pp1->page_btn, nullptr);
    EXPECT_TRUE(pp1->prep_text->text().contains(
        "the Paper 26.2 server from papermc.io and Java 25 from adoptium.net."));

    configure("parkour", "l100_2");
    auto l100 = make();
    const auto& mi = pk::map_info("l100_2");
    ASSERT_NE(l100->page_btn, nullptr);
    EXPECT_EQ(l100->page_btn->text(), "Open the map page");
    EXPECT_EQ(l100->page_btn->toolTip(), QString::fromStdString(mi.page));
    // The match starts after the site's name, since that name depends on the build and may be
    // replaced by a general wording.
    EXPECT_TRUE(
        l100->prep_text->text().contains(" doesn't allow apps to download maps, so: click <b>Open the map "
                                         "page</b>, press <b>Download</b> there, then <b>Prepare</b>"));
    // The page button comes first in its row.
    auto* row = l100->prep_btn->parentWidget();
    EXPECT_EQ(row, l100->page_btn->parentWidget());
    // The + 1 makes this "not to the right of": two buttons both at x 0 pass as 0 < 1, while a
    // page button at 9 beside a prepare button at 8 fails as 9 < 9.
    EXPECT_LT(l100->page_btn->geometry().x(), l100->prep_btn->geometry().x() + 1);
}

TEST_F(DashboardTest, ThePlayCardTellsHowToJoin) {
    // A web port is set on purpose: knowing the port alone must not be enough to fill in the links
    // checked at the end.
    configure("parkour", "", [](Json& c) { c["parkour"]["web_port"] = 8779; });
    auto d = make();
    EXPECT_EQ(
        d->play_text->text(),
        "Open Minecraft Java Edition <b>26.2</b> (Launcher > Installations > New installation > version "
        "26.2), choose Multiplayer > Direct Connection and join <b>localhost</b>. Click Start New Run when "
        "you're ready: the challenge starts at Level 1.");
    // The links wait for a snapshot that says what the overlay serves.
    EXPECT_EQ(d->urls->text(), "");
    EXPECT_TRUE(d->urls->isHidden());
}

TEST_F(DashboardTest, TheBoxesStartFromTheAcceptancesOnDisk) {
    // Each row gives the eula.txt content of the two server folders and the expected state of both
    // boxes. Either folder can tick the EULA box, but the survival file does so with lower-case
    // eula=true and not with EULA=TRUE, while the parkour file is accepted as EULA=True. The
    // survival acceptance says nothing about map terms, so that row leaves the second box clear.
    struct Case {
        const char* what;
        const char* parkour_eula;   // nullptr: no file
        const char* survival_eula;  // nullptr: no file
        const char* map;
        bool eula, terms;
    };
    const Case cases[] = {
        {"survival accepted", nullptr, "#x\neula=true\n", "pp3", true, false},
        {"survival in capitals", nullptr, "EULA=TRUE\n", "pp3", false, false},
        {"parkour accepted", "EULA=True\n", nullptr, "l100_2", true, true},
        {"nothing", nullptr, nullptr, "pp1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are emptied before each row, otherwise the parkour file of the third row
        // would still tick the boxes in the "nothing" row. The files must be in place before
        // make(), because the boxes take their state while the dashboard is built.
        fs::remove_all(sd());
        fs::remove_all(root() / "server");
        if (c.parkour_eula) testing::write_file(sd() / "eula.txt", c.parkour_eula);
        if (c.survival_eula) testing::write_file(root() / "server" / "eula.txt", c.survival_eula);
        configure("parkour", c.map);
        auto d = make();
        EXPECT_EQ(d->eula_box->isChecked(), c.eula);
        EXPECT_EQ(d->terms_box->isChecked(), c.terms);
    }
    // The TikTok name: the placeholder value gives an empty field.
    configure("parkour", "", [](Json& c) { c["tiktok"]["username"] = "YOUR_TIKTOK_USERNAME"; });
    auto d = make();
    EXPECT_EQ(d->user->text(), "");
    EXPECT_EQ(d->user->placeholderText(), "your TikTok username");
    // A value other than the placeholder appears exactly as stored: the @ sign and the inner space
    // are neither stripped nor rejected.
    configure("parkour", "", [](Json& c) { c["tiktok"]["username"] = "@anna x"; });
    EXPECT_EQ(make()->user->text(), "@anna x");
}

TEST_F(DashboardTest, ButtonsReachTheirActionsAndBuildingAsksOnlyTheStatus) {
    auto d = make();
    // Building the dashboard may not trigger an action or start the prepare timer. The one request
    // it makes is for the setup status.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(d->_prep_timer->isActive());
    EXPECT_EQ(s.called, std::vector<std::string>{"parkour.setup_status"});
    // The spaces around 42 are there to show that the field's text is handed on untrimmed. Return
    // and the button lead to the same action, which is why the expected list starts with two equal
    // entries.
    d->goto_field->setText(" 42 ");
    QTest::keyClick(d->goto_field, Qt::Key_Return);
    d->goto_btn->click();
    d->newrun_btn->click();
    d->pause_btn->click();
    d->cancel_reset_btn->click();
    d->unstuck_btn->click();
    d->save_win_btn->click();
    d->server_btn->click();
    // Entries stand in click order, each as the action's name and, where it has one, its argument
    // after a bar. A button wired to the wrong action shows up as a changed entry at its place.
    EXPECT_EQ(calls, (std::vector<std::string>{"pk_goto| 42 ", "pk_goto| 42 ", "pk_new_run", "on_pause",
                                               "pk_cancel_reset", "pk_unstuck|button", "pk_overlay|saveme",
                                               "on_start_server"}));
    // The six gift rows sit hidden in the Connections card; "No gifts yet." shows.
    EXPECT_EQ(d->gift_rows().size(), 6u);
    // isHidden() reads the widget's own hidden state. isVisible() would also depend on whether the
    // parents are shown, and so could be false for a row nobody has hidden.
    for (QWidget* r : d->gift_rows()) EXPECT_TRUE(r->isHidden());
    EXPECT_FALSE(d->gifts_empty->isHidden());
    // With plain text, tags inside the label are shown as typed instead of being rendered as rich
    // text.
    EXPECT_EQ(std::get<1>(d->rows[0])->textFormat(), Qt::PlainText);
}

TEST_F(DashboardTest, TheMapLineReadsEveryMapsRunFile) {
    configure("parkour");
    fs::create_directories(s.state);
    // Only pp1 and pp3 get a world. The other two maps have none and read "not downloaded yet" in
    // every row, whatever the run files hold.
    install_world("pp1");
    install_world("pp3");
    auto d = make();
    // pp3 keeps its run in the file without a suffix, the others in one that ends in their id. A
    // completed run wins over its level, so level 3 with completed set reads "all 100 levels
    // done". Level 0, an empty object, an empty file, broken JSON and a list all read "no run
    // yet".
    struct Case {
        const char* what;
        const char* pp3;  // parkour_run.json; nullptr: none
        const char* pp1;  // parkour_run_pp1.json
        const char* want;
    };
    const Case cases[] = {
        {"levels", "{\"level\": 12}", "{\"level\": 37}",
         "PP1: Level 37 \u00b7 PP2: not downloaded yet \u00b7 PP3: Level 12"},
        {"completed", "{\"completed\": true, \"level\": 3}", "{\"level\": 0}",
         "PP1: no run yet \u00b7 PP2: not downloaded yet \u00b7 PP3: all 100 levels done"},
        {"no level, empty", "{}", "",
         "PP1: no run yet \u00b7 PP2: not downloaded yet \u00b7 PP3: no run yet"},
        {"corrupt, list", "{\"level\": ", "[1]",
         "PP1: no run yet \u00b7 PP2: not downloaded yet \u00b7 PP3: no run yet"},
        {"missing", nullptr, nullptr,
         "PP1: no run yet \u00b7 PP2: not downloaded yet \u00b7 PP3: no run yet"},
    };
    for (const auto& c : cases) {
        // One dashboard serves all the rows, so the files of the row before have to go first.
        // fs::remove just returns false when there is nothing to delete.
        fs::remove(s.state / "parkour_run.json");
        fs::remove(s.state / "parkour_run_pp1.json");
        if (c.pp3) testing::write_file(s.state / "parkour_run.json", c.pp3);
        if (c.pp1) testing::write_file(s.state / "parkour_run_pp1.json", c.pp1);
        // Called directly to read the files again and rewrite the label, without building a new
        // dashboard.
        d->_map_line();
        EXPECT_EQ(
            d->map_info->text().toStdString(),
            std::string("Each map keeps its own progress and world; gifts, sounds and settings are the same "
                        "for all 4. ") +
                c.want + " \u00b7 100 Levels 2: not downloaded yet")
            << c.what;
    }

    // Without a state folder the current folder is read.
    s.state.clear();
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // result is checked. Level 5 occurs in none of the rows above and can only come from the file
    // written to root().
    fs::path old = fs::current_path();
    fs::current_path(root());
    testing::write_file(root() / "parkour_run.json", "{\"level\": 5}");
    d->_map_line();
    fs::current_path(old);
    EXPECT_TRUE(d->map_info->text().contains("PP3: Level 5")) << d->map_info->text().toStdString();

    // The Dropper's line.
    configure("dropper");
    fs::create_directories(s.state);
    install_world("dropper_short");
    testing::write_file(s.state / "parkour_run_dropper_short.json", "{\"level\": 37}");
    auto dr = make("dropper");
    dr->_map_line();
    // A Dropper map without a world reads "not prepared yet" instead of "not downloaded yet",
    // since there is no download, and the opening sentence says "both" where Parkour gives a
    // number.
    EXPECT_EQ(dr->map_info->text().toStdString(),
              "Each map keeps its own progress and world; gifts, sounds and settings are the same for both. "
              "Dropper: not prepared yet \u00b7 Dropper Short: Level 37");
}

TEST_F(DashboardTest, AMapClickAsksTheSwitchAndPutsTheHighlightBack) {
    configure("parkour", "pp3");
    auto d = make();
    int changed = 0;
    QObject::connect(d->map_seg, &widgets::Segmented::changed, [&] { ++changed; });
    // The played map: nothing.
    d->_map_clicked(2);
    EXPECT_TRUE(calls.empty());
    // Refused or declined: back on pp3, one `changed` (the click's own).
    d->map_seg->select(0);
    // Selecting segment 0 emits `changed`, which asks for the switch to pp1. The refusal then
    // moves the highlight back to 2 without a second `changed`; if that move emitted too, the
    // counter would read 2.
    EXPECT_EQ(calls, std::vector<std::string>{"pk_switch_map|pp1"});
    EXPECT_EQ(d->map_seg->index(), 2);
    EXPECT_EQ(changed, 1);
    // Accepted: the highlight stays.
    switch_answer = true;
    d->map_seg->select(3);
    EXPECT_EQ(d->map_seg->index(), 3);

    // A played map outside the offered ones: back to the first segment.
    configure("dropper", "pp3");
    auto dr = make("dropper");
    // pp3 is not among the Dropper's segments, so there is no index to highlight and the first one
    // is used. The same fallback applies after a refused click, which is why selecting 1 ends at 0
    // again.
    EXPECT_EQ(dr->map_seg->index(), 0);
    switch_answer = false;
    dr->map_seg->select(1);
    EXPECT_EQ(dr->map_seg->index(), 0);
}

TEST_F(DashboardTest, TheMapPageOpensInTheBrowser) {
    configure("parkour", "l100_2");
    auto d = make();
    const auto& mi = pk::map_info("l100_2");
    d->page_btn->click();
    if (!mi.page.empty()) {
        EXPECT_EQ(calls, std::vector<std::string>{"open_url|" + mi.page});
    } else {
        EXPECT_TRUE(calls.empty());  // an address the build leaves empty opens nothing
    }
    // The hint is shown whether or not an address was opened. With an empty site name it reads
    // "Press Download on the map's page, then click Prepare Parkour."
    EXPECT_EQ(d->prep_msg->text().toStdString(),
              "Press Download on the " + (mi.site.empty() ? "map's" : mi.site) +
                  " page, then click Prepare Parkour.");
}

// This build's settings leave the maps' creators and sites empty: every sentence that names them
// drops that part instead of showing a gap ("I accept ' terms", "by .").
TEST_F(DashboardTest, EmptyCreditSettingsDropTheirPartOfEachSentence) {
    // The expected sentences below hold only if all four maps lack both a creator and a site, so a
    // single filled-in value skips the whole test. GTEST_SKIP returns from the test, not just from
    // the loop.
    for (const char* id : {"pp1", "pp2", "pp3", "l100_2"})
        if (!pk::map_info(id).creator.empty() || !pk::map_info(id).site.empty())
            GTEST_SKIP() << "this build names the maps' creators or sites";
    // A recorded message consists of its kind, title and text, separated by bars. This is the part
    // shared by maps with terms; the row adds the map's name and a full stop.
    const QString tick =
        "info|Prepare Parkour|Tick both boxes first: the Minecraft EULA (needed for any Minecraft server) and "
        "the terms for ";
    // Each row brings its own function to fetch the text, because the sentences sit in different
    // widgets or appear only after an action.
    struct Case {
        const char* mode;
        const char* map;
        std::function<QString(ParkourDashboard&)> text;
        QString want;
    };
    // The last row compares only the first two sentences: section(". ", 0, 1) keeps the separator
    // between them and drops everything from the next one on, so the expected text ends without a
    // full stop.
    const std::vector<Case> cases = {
        {"parkour", "pp3", [](ParkourDashboard& d) { return d.terms_box->text(); },
         "I accept the terms for Parkour Paradise 3"},
        // A "Read the ..." is a link that opens something, or is not there at all.
        {"parkour", "pp3",
         [](ParkourDashboard& d) {
             QStringList dead;
             // Either label may be null, which counts as fine. Only a label that exists without a
             // link is collected, and the row expects none.
             for (QLabel* l : {d.terms_link, d.eula_link})
                 if (l && !l->text().contains("<a href=\"")) dead << l->text();
             return dead.join(" | ");
         },
         ""},
        {"parkour", "pp1", [](ParkourDashboard& d) { return d.map_seg->buttons()[0]->accessibleName(); },
         "Parkour Paradise 1"},
        {"parkour", "pp1", [](ParkourDashboard& d) { return d.map_seg->buttons()[0]->toolTip(); },
         "Parkour Paradise 1"},
        {"parkour", "pp1", [](ParkourDashboard& d) { return d.map_credits->text(); },
         QString::fromUtf8("Parkour Paradise 1, Parkour Paradise 2, Parkour Paradise 3, 100 Levels 2")},
        {"parkour", "pp2",
         [this](ParkourDashboard& d) {
             // No acceptance is on disk here, so on_prepare() stops at its message, and the newest
             // entry in s.shown is the one it has just added.
             d.on_prepare();
             return QString::fromStdString(s.shown.back());
         },
         tick + "Parkour Paradise 2."},
        {"dropper", "dropper",
         [this](ParkourDashboard& d) {
             // The Dropper's terms box is already ticked, so its message asks for the EULA box
             // alone and doesn't mention terms.
             d.on_prepare();
             return QString::fromStdString(s.shown.back());
         },
         "info|Prepare Dropper|Tick the Minecraft EULA box first (needed for any Minecraft server)."},
        {"parkour", "l100_2", [](ParkourDashboard& d) { return d.prep_text->text().section(". ", 0, 1); },
         "Velmora sets up what this map needs for you: <b>100 Levels 2</b> (the official map, unchanged). "
         "The "
         "map's site doesn't allow apps to download maps, so: click <b>Open the map page</b>, press "
         "<b>Download</b> there, then <b>Prepare</b>: Velmora finds the file in your Downloads folder and "
         "sets "
         "it up; the first time also the Paper 26.2 server from papermc.io and Java 25 from adoptium.net"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.toStdString());
        // The settings must be written before the dashboard is made, and each row gets a new one
        // so that no text or tick carries over from the row before.
        configure(c.mode, c.map);
        auto d = make(c.mode);
        EXPECT_EQ(c.text(*d), c.want);
    }
}

}  // namespace
}  // namespace ostrel::qtui::parkour
