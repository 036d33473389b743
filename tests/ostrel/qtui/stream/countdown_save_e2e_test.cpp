// The countdown window's place and the countdown card's look saved through the real settings op
// into the mode's configuration file: Chunk Replacement's own section, Block Destruction's file
// untouched, and the other way; the open window restyled at once; the card as the main window's
// Blocks page holds it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "e2e_harness.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/actions/blocks_actions.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/countdown_card.hpp"
#include "ostrel/qtui/stream/countdown_window.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/json_access.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Drives the countdown window and its settings card inside a started main window and checks what
// reaches the mode files on disk. Each test prepares cfg with load_mode before start, opens the
// window through the block actions or the card's button, changes its place or look, and reads the
// JSON back with on_disk. The other mode's file is read before start and compared after the save,
// so a value written into the wrong file shows up. check_place_saved holds the drag scenario that
// two tests run with the file names swapped.
class CountdownSaveE2eTest : public E2eTest {
protected:
    // The mode's configuration made in the test's ROOT from the shipped Survival one.
    void check_place_saved(const char* mode, const char* file, const char* other);
    void load_mode(const std::string& mode) {
        // copy_file without options throws when the target exists, so load_mode can run just once
        // per test root.
        fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json", root_.path() / "config.json");
        Json loaded = modes::load(mode, root_.path() / "config.json");
        // The harness's own minecraft and world_pool sections are carried over before cfg is
        // replaced; otherwise the shipped file's values would take their place.
        loaded["minecraft"] = cfg["minecraft"];
        loaded["world_pool"] = cfg["world_pool"];
        cfg = std::move(loaded);
    }
    // A missing file reads as null, so a before-and-after comparison also fails when a save
    // creates a file that was not there.
    Json on_disk(const std::string& name) const {
        const fs::path p = root_.path() / name;
        return fs::exists(p) ? parse_json(read_file(p)) : Json();
    }
};

void CountdownSaveE2eTest::check_place_saved(const char* mode, const char* file, const char* other) {
    load_mode(mode);
    // A look of the streamer's own that the place must not disturb.
    const Json look = {{"size", 300}, {"ring", 22}, {"background", "dark"}};
    Json on_file = on_disk(file);
    on_file[mode]["timer"] = look;
    // The look goes into the file as well as into cfg, so both hold the same timer section before
    // the main window starts.
    write_file(root_.path() / file, dump_indented(on_file));
    cfg[mode]["timer"] = look;
    const Json other_before = on_disk(other);

    qtui::MainWindow& w = start(mode);
    w.bd->bd_countdown();
    // The cast gives null both when no window is registered and when it is of another type, so the
    // assertion below covers both.
    auto* cd = dynamic_cast<qtui::stream::CountdownWindow*>(
        qtui::shell::find_stream_window(w.overlays, qtui::shell::COUNTDOWN));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->width(), 300);
    cd->move(40, 50);
    // Press and release at one point leave the window at (40, 50); the release alone must trigger
    // the save.
    send_mouse(cd, QEvent::MouseButtonPress, QPoint(60, 70));
    send_mouse(cd, QEvent::MouseButtonRelease, QPoint(60, 70));
    const auto timer_on_disk = [&] { return json_member(json_member(on_disk(file), mode), "timer"); };
    // The look has no geometry, so an array under that key shows that the save has reached the
    // file. The lambda reads the file again on each poll.
    ASSERT_TRUE(pump_until([&] { return json_member(timer_on_disk(), "geometry").is_array(); }));
    Json want = look;
    want["geometry"] = {40, 50};
    // Comparing the whole section, not just geometry, shows that size, ring and background
    // survived the save.
    EXPECT_EQ(timer_on_disk(), want);
    EXPECT_EQ(on_disk(other), other_before);
    // The published configuration holds it too.
    EXPECT_TRUE(pump_until([&] { return cd->tm()["geometry"] == want["geometry"]; }));
}

TEST_F(CountdownSaveE2eTest, InChunkReplacementThePlaceLandsInItsOwnFile) {
    check_place_saved("replace", "config_replace.json", "config_blocks.json");
}

TEST_F(CountdownSaveE2eTest, InBlockDestructionThePlaceLandsInItsFile) {
    check_place_saved("blocks", "config_blocks.json", "config_replace.json");
}

TEST_F(CountdownSaveE2eTest, TheCardSavesIntoChunkReplacementsSectionAndRestylesTheWindow) {
    load_mode("replace");
    const Json blocks_before = on_disk("config_blocks.json");
    qtui::MainWindow& w = start("replace");
    auto* card = new qtui::stream::CountdownCard(
        w, blocks::settings(*w.config()),
        {[&w] { w.bd->bd_countdown(); }, [&w] { w.bd->bd_settings_changed(); }},
        [](const QColor&, QWidget*, const QString&) { return QColor(); }, &w);
    card->open_btn->click();
    auto* cd = dynamic_cast<qtui::stream::CountdownWindow*>(
        qtui::shell::find_stream_window(w.overlays, qtui::shell::COUNTDOWN));
    ASSERT_NE(cd, nullptr);
    EXPECT_TRUE(cd->isVisible());
    // The width before the edit; the 300 checked further down can then come only from the card.
    EXPECT_EQ(cd->width(), 260);

    QLineEdit* size = card->tfield("size");
    size->setText("300");
    // setText does not emit editingFinished, so the field's handler is called directly to commit
    // the number.
    card->_timer_num("size", 120, 800);
    card->bg_seg->buttons()[2]->click();  // "Transparent"
    // Read without pumping events: the save has to be on disk when the click returns.
    const Json timer = json_member(json_member(on_disk("config_replace.json"), "replace"), "timer");
    EXPECT_EQ(json_member(timer, "size"), 300);
    EXPECT_EQ(json_member(timer, "background"), "transparent");
    EXPECT_EQ(on_disk("config_blocks.json"), blocks_before);
    // With the label shown, the height is 1.16 times the width: 300 gives 348.
    EXPECT_EQ(cd->size(), QSize(300, 348));
    EXPECT_TRUE(cd->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(cd->isVisible());
}

// Here the card is the one the page built itself, so its wiring to the block actions is under test
// too.
TEST_F(CountdownSaveE2eTest, TheBlocksPagesCardOpensTheWindowAndSavesIntoItsFile) {
    load_mode("blocks");
    const Json replace_before = on_disk("config_replace.json");
    qtui::MainWindow& w = start("blocks");
    ASSERT_TRUE(w.blocks_page);
    qtui::blocks::BlocksPage& page = *w.blocks_page;
    ASSERT_TRUE(page.countdown_card);
    page.countdown_card->open_btn->click();
    auto* cd = dynamic_cast<qtui::stream::CountdownWindow*>(
        qtui::shell::find_stream_window(w.overlays, qtui::shell::COUNTDOWN));
    ASSERT_NE(cd, nullptr);
    EXPECT_TRUE(cd->isVisible());

    // The field and the background buttons are reached through the page and the handler through
    // its card, which shows that both refer to the same controls.
    page.tfields.at("size")->setText("320");
    page.countdown_card->_timer_num("size", 120, 800);
    page.bg_seg->buttons()[3]->click();  // "Dark"
    const Json timer = json_member(json_member(on_disk("config_blocks.json"), "blocks"), "timer");
    EXPECT_EQ(json_member(timer, "size"), 320);
    EXPECT_EQ(json_member(timer, "background"), "dark");
    EXPECT_EQ(on_disk("config_replace.json"), replace_before);
    EXPECT_EQ(cd->width(), 320);
    EXPECT_TRUE(cd->isVisible());
}

}  // namespace
}  // namespace ostrel::testing
