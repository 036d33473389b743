// The Blocks page's pause shortcut with the X11 back-end: a combination another X connection holds
// is refused with the back-end's own text, and the page's shortcut is active again.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <memory>
#include <nlohmann/json.hpp>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"

namespace ostrel::qtui::blocks {
namespace {

class BlocksShortcutX11 : public testing::KitTest {};

TEST_F(BlocksShortcutX11, ACombinationHeldElsewhereIsRefusedAndTheOldOneIsActiveAgain) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    install_theme_once();
    ostrel::testing::FakeWindowServices s;
    s.cfg = std::make_shared<const Json>(Json{{"mode", "blocks"}});
    s.answer<std::string>("blocks.save_settings", std::string("saved"));

    GlobalHotkey other(window_hotkey_backend());  // another program's connection
    ASSERT_EQ(other.backend_name(), "x11");
    ASSERT_EQ(other.set("Ctrl+Shift+O"), "");
    GlobalHotkey pause(window_hotkey_backend());
    ASSERT_EQ(pause.set("Ctrl+Shift+P"), "");

    BlocksPage page(s);
    page.show_hotkey(pause);
    page.key_edit->setKeySequence(QKeySequence("Ctrl+Shift+O"));
    page._key_done();
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{
                  "info|Keyboard shortcut|Ctrl+Shift+O is already used by another program (or reserved by "
                  "the desktop). Choose another shortcut."}));
    EXPECT_EQ(pause.seq(), "Ctrl+Shift+P");
    EXPECT_TRUE(pause.error().isEmpty());
    EXPECT_EQ(page.key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Shift+P");
    EXPECT_EQ(page.key_state->text().toStdString(),
              "Active: press Ctrl+Shift+P while playing (also in Minecraft) to pause or resume.");
    EXPECT_TRUE(s.called.empty());  // nothing saved
}

}  // namespace
}  // namespace ostrel::qtui::blocks
