/*
 * Checks the text parser for shortcuts and the object that holds one global shortcut at a time. A
 * text first goes through parse(), which yields modifier bits and a key code or a reason;
 * GlobalHotkey then hands the pair to a backend and keeps either the active text or an error. The
 * tests swap in FakeHotkeys, which records registrations, can refuse or withhold an answer, and
 * simulates presses. Registration runs on a separate thread, so tests that expect a press must
 * handle Qt events before they look at the result.
 */
#include "ostrel/qtui/shell/hotkey.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui {
namespace {

using namespace std::chrono_literals;
using platform::FakeHotkeys;

TEST(HotkeyParse, Table) {
    struct Case {
        const char* text;
        // A sum of bits: Alt 1, Ctrl 2, Shift 4, Win or Meta 8.
        unsigned mods;
        unsigned vk;
        const char* reason;  // nullptr: parses
    };
    const char* alone = "use Ctrl, Shift or Alt with this key (alone it would type into Minecraft)";
    // The last non-empty part between plus signs is the key and the parts before it are modifiers.
    // "Ctrl++U" therefore parses, while "Ctrl++" leaves Ctrl itself as the key and is refused.
    // Modifier bits are combined, not added: "Ctrl+Ctrl+U" stays 2, and "Meta+Alt+Control+7" gives
    // 8 + 1 + 2 = 11.
    const Case cases[] = {
        {"Ctrl+Shift+U", 6, 85, nullptr},
        {"ctrl + shift + u", 6, 85, nullptr},
        {"Ctrl++U", 2, 85, nullptr},
        {"Ctrl++", 0, 0, "unsupported key Ctrl"},
        {"", 0, 0, "no key"},
        {"   ", 0, 0, "no key"},
        {"+++", 0, 0, "no key"},
        {"Hyper+U", 0, 0, "unknown modifier Hyper"},
        {"U+Ctrl", 0, 0, "unknown modifier U"},
        {"Ctrl+Shift", 0, 0, "unsupported key Shift"},
        {"Ctrl+Ctrl+U", 2, 85, nullptr},
        {"F9", 0, 120, nullptr},
        {"Pause", 0, 19, nullptr},
        {"Scroll Lock", 0, 145, nullptr},
        {"U", 0, 0, alone},
        {"Esc", 0, 0, alone},
        {"Space", 0, 0, alone},
        {"Win+U", 8, 85, nullptr},
        {"Meta+Alt+Control+7", 11, 55, nullptr},
        {"Ctrl+F24", 2, 135, nullptr},
        {"Ctrl+F01", 2, 112, nullptr},
        {"Ctrl+F25", 0, 0, "unsupported key F25"},
        {"Ctrl+F0", 0, 0, "unsupported key F0"},
        {"Ctrl+F000000000000000000009", 2, 120, nullptr},
        {"Ctrl+F99999999999999999999", 0, 0, "unsupported key F99999999999999999999"},
        {"Ctrl+f", 2, 70, nullptr},
        {"Ctrl+Num5", 2, 101, nullptr},
        {"Ctrl+Num10", 0, 0, "unsupported key Num10"},
        {"Ctrl+Num", 0, 0, "unsupported key Num"},
        {"Ctrl+Num+5", 0, 0, "unknown modifier Num"},
        {"Alt+PgUp", 1, 33, nullptr},
        {"Alt+Page Up", 1, 33, nullptr},
        {"Shift+\tDel\t", 4, 46, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedHotkey p = parse(QString::fromUtf8(c.text));
        if (c.reason == nullptr) {
            EXPECT_TRUE(p.ok) << p.reason.toStdString();
            EXPECT_EQ(p.mods, c.mods);
            EXPECT_EQ(p.vk, c.vk);
        } else {
            // The zeros in the refused rows are fillers; mods and vk are not compared here.
            EXPECT_FALSE(p.ok);
            EXPECT_EQ(p.reason.toStdString(), c.reason);
        }
    }
}

// Waits (bounded) for a condition, handling events meanwhile.
template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit = 5s) {
    QDeadlineTimer deadline(limit);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Presses reach the test as queued events, so a plain sleep here would never see them. The
        // 10 ms cap keeps a busy queue from holding up the next look at the condition.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class GlobalHotkeyTest : public testing::KitTest {
protected:
    // Shared with the GlobalHotkey under test, so a test can still query it after that object is
    // gone.
    std::shared_ptr<FakeHotkeys> fake = std::make_shared<FakeHotkeys>();
};

TEST_F(GlobalHotkeyTest, EmptyTextStartsNothingAndLogsNothing) {
    log::Capture capture;
    GlobalHotkey key(fake);
    EXPECT_EQ(key.set(""), ": no key");
    EXPECT_EQ(key.error(), ": no key");
    EXPECT_TRUE(key.seq().isEmpty());
    // A text that does not parse is refused before the backend is asked.
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(GlobalHotkeyTest, RefusalsGiveTheirTextsAndOneWarning) {
    struct Case {
        bool taken;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {true, 0,
         "Ctrl+Shift+U is already used by another program (or reserved by the desktop). Choose another "
         "shortcut."},
        {false, 5, "Ctrl+Shift+U could not be registered (display server error 5)."},
        {false, platform::HOTKEY_UNAVAILABLE,
         "Ctrl+Shift+U could not be registered (global shortcuts are not available here)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh backend for each case keeps marks, answers and recorded calls from leaking into
        // the next one.
        auto backend = std::make_shared<FakeHotkeys>();
        if (c.taken) backend->mark_taken(6, 85);
        backend->set_answer(c.code);
        log::Capture capture;
        GlobalHotkey key(backend);
        EXPECT_EQ(key.set("Ctrl+Shift+U").toStdString(), c.text);
        EXPECT_EQ(key.error().toStdString(), c.text);
        EXPECT_TRUE(key.seq().isEmpty());
        // Must stop the case on failure, because the next line reads the first element.
        ASSERT_EQ(backend->calls().size(), 1u);
        // The backend receives the parsed modifiers with one more bit set: 0x4000 | 6 = 0x4006.
        // The mark above uses the bare 6.
        EXPECT_EQ(backend->calls()[0], std::make_pair(0x4006u, 85u));
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "gui");
        EXPECT_EQ(records[0].level, log::Level::WARNING);
        EXPECT_EQ(records[0].message(), std::string("Emergency Unstuck shortcut: ") + c.text);
        EXPECT_EQ(backend->active(), 0);
    }
}

TEST_F(GlobalHotkeyTest, SuccessLogsAndPressesArriveOnTheGuiThread) {
    log::Capture capture;
    GlobalHotkey key(fake);
    key.set_what("Block Destruction pause");
    int presses = 0;
    bool on_gui = true;
    // As the connection's context object it makes Qt run the lambda in this thread, whichever
    // thread emits. That is why presses and on_gui can be plain variables.
    QObject receiver;
    QObject::connect(&key, &GlobalHotkey::pressed, &receiver, [&] {
        // Combined with the earlier value, so one press on a wrong thread is not hidden by a later
        // correct one.
        on_gui = on_gui && QThread::currentThread() == QCoreApplication::instance()->thread();
        ++presses;
    });
    EXPECT_EQ(key.set("Ctrl+Shift+P"), "");
    EXPECT_EQ(key.seq(), "Ctrl+Shift+P");
    EXPECT_TRUE(key.error().isEmpty());
    EXPECT_TRUE(
        capture.contains(log::Level::INFO,
                         "Block Destruction pause shortcut Ctrl+Shift+P is active (also while Minecraft has "
                         "the focus)"));
    // press() returns how many registrations matched: 1 here, and 0 below for key 81, which nobody
    // registered.
    ASSERT_EQ(fake->press(6, 80), 1);
    ASSERT_TRUE(wait_until([&] { return presses == 1; }));
    ASSERT_EQ(fake->press(6, 80), 1);
    ASSERT_TRUE(wait_until([&] { return presses == 2; }));
    EXPECT_TRUE(on_gui);
    EXPECT_EQ(fake->press(6, 81), 0);
}

TEST_F(GlobalHotkeyTest, SettingTheActiveTextAgainReplacesTheOldRegistration) {
    fake->mark_taken(6, 85);  // the fake refuses a combination that is marked, not one held
    GlobalHotkey key(fake);
    auto other = std::make_shared<FakeHotkeys>();
    EXPECT_EQ(key.set("Ctrl+Shift+P"), "");
    EXPECT_EQ(key.set("Ctrl+Shift+P"), "");
    EXPECT_EQ(fake->active(), 1);  // the first thread ended and freed its combination
    // Setting the same text is not skipped: it registers again, giving two calls but one held
    // combination.
    EXPECT_EQ(fake->calls().size(), 2u);
    EXPECT_EQ(key.seq(), "Ctrl+Shift+P");
}

TEST_F(GlobalHotkeyTest, ClearKeepsTheErrorAndSilencesPresses) {
    fake->mark_taken(6, 85);
    GlobalHotkey key(fake);
    key.clear();  // idle: nothing to end
    EXPECT_FALSE(key.set("Ctrl+Shift+U").isEmpty());
    // Copied before clear(), which drops the active text but must leave the last error readable.
    const QString error = key.error();
    key.clear();
    EXPECT_EQ(key.error(), error);
    EXPECT_TRUE(key.seq().isEmpty());

    int presses = 0;
    QObject::connect(&key, &GlobalHotkey::pressed, [&] { ++presses; });
    ASSERT_EQ(key.set("Ctrl+Alt+P"), "");
    key.clear();
    EXPECT_TRUE(key.seq().isEmpty());
    EXPECT_EQ(fake->active(), 0);
    EXPECT_EQ(fake->press(3, 80), 0);
    // Delivers anything still queued, so a press that slipped through would be counted before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 0);
}

TEST_F(GlobalHotkeyTest, NoAnswerWithinTheWaitIsErrorZeroAndTheLateThreadQuits) {
    fake->set_never(true);
    GlobalHotkey key(fake);
    key.set_wait_bounds(50ms, 2s);
    log::Capture capture;
    // Running out of time is reported like a refusal with code 0, and set() returns without an
    // active text.
    EXPECT_EQ(key.set("Ctrl+Shift+U"), "Ctrl+Shift+U could not be registered (display server error 0).");
    EXPECT_TRUE(key.seq().isEmpty());
    EXPECT_EQ(capture.messages(log::Level::WARNING).size(), 1u);
    // The late thread was told to quit: it answers, frees its combination and ends (its
    // registration is closed only then; none holds a combination any more).
    EXPECT_TRUE(wait_until([&] { return fake->open_count() == 0; }));
    EXPECT_EQ(fake->active(), 0);
    // The same object must be usable again after a timeout, once the backend answers.
    fake->set_never(false);
    EXPECT_EQ(key.set("Ctrl+Shift+U"), "");
    EXPECT_EQ(fake->active(), 1);
}

TEST_F(GlobalHotkeyTest, DestroyingAnActiveObjectEndsItsThread) {
    {
        GlobalHotkey key(fake);
        ASSERT_EQ(key.set("Ctrl+Shift+U"), "");
        EXPECT_EQ(fake->active(), 1);
    }
    // Checked without waiting: the destructor must have freed the combination by the time it
    // returns.
    EXPECT_EQ(fake->active(), 0);
    EXPECT_EQ(fake->press(6, 85), 0);
}

TEST_F(GlobalHotkeyTest, OffscreenHasNoService) {
    auto backend = window_hotkey_backend();
    // On the offscreen platform the real factory still returns a backend, so set() fails with the
    // ordinary "not available" text and needs no special case.
    EXPECT_EQ(backend->name(), "none");
    GlobalHotkey key(backend);
    EXPECT_EQ(key.set("Ctrl+Shift+U"),
              "Ctrl+Shift+U could not be registered (global shortcuts are not available here).");
    EXPECT_TRUE(key.seq().isEmpty());
}

}  // namespace
}  // namespace ostrel::qtui
