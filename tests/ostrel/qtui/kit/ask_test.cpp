/*
 * Exercises the kit's question dialogs in two ways. With an answerer installed, or with neither an
 * answerer nor leave to run a dialog, a question returns at once and the tests look at the reply,
 * the record kept by shown() and the log or stderr. With modal runs allowed offscreen, the call
 * blocks in a real dialog, so the test must queue its checks and its click before it asks. The
 * answerer, the leave and the record are reached through free functions and outlast a single test,
 * so the fixture resets them. The last test covers path shortening, which needs no dialog.
 */
#include "ostrel/qtui/kit/dialogs/ask.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "kit_test.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::dialogs {
namespace {

using Pair = std::pair<QString, QString>;

class AskTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // Tests compare shown() as a whole or by its size, so questions left by an earlier test
        // would break them.
        clear_shown_for_tests();
        clear_auto_answer();
        allow_modal_offscreen(false);
    }
    void TearDown() override {
        // An answerer may capture a test's locals by reference, so it must be gone before another
        // test can ask anything.
        clear_auto_answer();
        allow_modal_offscreen(false);
        KitTest::TearDown();
    }

    // Runs `act` on the open dialog from inside its modal run.
    static void when_open(std::function<void(Dialog&)> act) {
        // The zero timer fires only once an event loop turns, which is inside the blocking call
        // that follows. Call this first and ask afterwards; the other way round, nothing would
        // close the dialog. The action is moved into the timer's lambda because this function
        // returns before it runs.
        QTimer::singleShot(0, [act = std::move(act)] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The cast passes over other top-level widgets, such as a test's parent window,
                // and the visibility check passes over a dialog that is already closed but not yet
                // deleted.
                if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) {
                    act(*d);
                    return;
                }
            }
            ADD_FAILURE() << "no dialog open";
        });
    }

    // Matches the exact text and gives null when there is none. Callers click the result directly,
    // so the text must be one that the dialog shows.
    static QPushButton* button_for(Dialog& d, const QString& text) {
        for (auto* b : d.findChildren<QPushButton*>()) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }

    // Keeps the order of findChildren. Tests compare the whole list, so an added, missing or
    // reordered button fails them too.
    static QStringList button_texts(Dialog& d) {
        QStringList out;
        for (auto* b : d.findChildren<QPushButton*>()) out << b->text();
        return out;
    }
};

TEST_F(AskTest, HeadlessWithoutAnswererRecordsPrintsAndCancels) {
    ASSERT_FALSE(may_run_modal());
    const auto tops = QApplication::topLevelWidgets().size();
    bool loop_ran = false;
    QObject context;  // the probe goes with the test
    // This would fire on the first turn of an event loop, so a flag still false at the end shows
    // that the three calls returned without running one.
    QTimer::singleShot(0, &context, [&] { loop_ran = true; });

    ::testing::internal::CaptureStderr();
    Answer a = ask(nullptr, "Setup", "config.json is broken", {{"Fix", "fix", true}}, "warn", "Remember",
                   true, "later");
    const bool yes = confirm(nullptr, "Stop?", "Stop the server?");
    info(nullptr, "Done", "All set");
    const std::string err = ::testing::internal::GetCapturedStderr();

    // The key is the cancel key passed to ask. The checkbox part is false although the question
    // asked for a ticked box: without a dialog the starting state is not carried into the answer.
    EXPECT_EQ(a, (Answer{"later", false}));
    EXPECT_FALSE(yes);
    EXPECT_EQ(shown(),
              (std::vector<Pair>{
                  {"Setup", "config.json is broken"}, {"Stop?", "Stop the server?"}, {"Done", "All set"}}));
    EXPECT_NE(err.find("Setup\nconfig.json is broken"), std::string::npos) << err;
    EXPECT_NE(err.find("Done\nAll set"), std::string::npos) << err;
    EXPECT_EQ(QApplication::topLevelWidgets().size(), tops) << "no widget was made";
    EXPECT_FALSE(loop_ran) << "no event loop ran";

    // With an answerer, the answerer decides also here.
    set_auto_answer([](const QString&, const QString&, const QStringList&) { return Answer{"ok", false}; });
    // No leave to run a dialog was given in between, so this true can come only from the answerer.
    EXPECT_TRUE(confirm(nullptr, "Stop?", "Stop the server?"));
}

TEST_F(AskTest, AnswererAnswersEveryShape) {
    QStringList got_keys;
    QString got_title;
    // Captured by reference, so the loop below changes the reply for each case without installing
    // a new answerer.
    Answer reply{"b", true};
    set_auto_answer([&](const QString& title, const QString&, const QStringList& keys) {
        got_title = title;
        got_keys = keys;
        return reply;
    });
    const auto tops = QApplication::topLevelWidgets().size();

    EXPECT_EQ(ask(nullptr, "T", "x", {{"A", "a", false}, {"B", "b", true}, {"C", "", false}}, "warn", "box"),
              reply)
        << "the answerer's pair comes back unchanged";
    // The answerer gets the button keys in button order, with the empty one left as it is. The
    // cancel key is not added to them.
    EXPECT_EQ(got_keys, (QStringList{"a", "b", ""}));

    // The calls that return nothing are wrapped to return true, so that they fit the same table as
    // confirm.
    struct Case {
        std::function<bool()> call;
        QString title;
        QStringList keys;
        QString answer;
        bool expected;
    };
    // Confirm offers cancel before ok even when C2 changes the labels and the emphasis. Only the
    // exact key ok counts as yes: C4 answers OK in capitals and gets false. The one-button notices
    // accept a reply that is not among their keys.
    const std::vector<Case> cases = {
        {[] { return confirm(nullptr, "C1", "t"); }, "C1", {"cancel", "ok"}, "ok", true},
        {[] { return confirm(nullptr, "C2", "t", "Go", "Stop", true, false); },
         "C2",
         {"cancel", "ok"},
         "ok",
         true},
        {[] { return confirm(nullptr, "C3", "t"); }, "C3", {"cancel", "ok"}, "cancel", false},
        {[] { return confirm(nullptr, "C4", "t"); }, "C4", {"cancel", "ok"}, "OK", false},
        {[] {
             info(nullptr, "I", "t");
             return true;
         },
         "I",
         {"ok"},
         "whatever",
         true},
        {[] {
             error(nullptr, "E", "t");
             return true;
         },
         "E",
         {"ok"},
         "whatever",
         true},
    };
    for (const auto& c : cases) {
        reply = {c.answer, false};
        EXPECT_EQ(c.call(), c.expected) << c.title.toStdString();
        EXPECT_EQ(got_title, c.title);
        EXPECT_EQ(got_keys, c.keys) << c.title.toStdString();
    }
    // Seven in all: the first ask and the six cases.
    EXPECT_EQ(shown().size(), 1 + cases.size()) << "every question is recorded";
    EXPECT_EQ(shown().front(), Pair("T", "x"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), tops) << "no widget was made";
}

// The program keeps no list of its questions: only a test that asks for it records them.
TEST_F(AskTest, QuestionsAreRecordedOnlyWhenATestAsks) {
    set_auto_answer([](const QString&, const QString&, const QStringList&) { return Answer{"ok", false}; });
    keep_shown_for_tests(false);
    info(nullptr, "Done", "All set");
    // Recording directly obeys the same switch as a question does.
    record_shown("Account & updates", "");
    EXPECT_TRUE(shown().empty());
    // Must be switched back on here, as neither SetUp nor TearDown of this fixture touches the
    // switch.
    keep_shown_for_tests(true);
    info(nullptr, "Done", "All set");
    // Exactly one entry: what was asked while recording was off is not added later.
    EXPECT_EQ(shown(), (std::vector<Pair>{{"Done", "All set"}}));
}

TEST_F(AskTest, QuestionDialogContents) {
    allow_modal_offscreen(true);
    struct Case {
        QString tone;
        QString checkbox;
        bool checked;
        bool pill;
    };
    // Of these tones only warn brings a pill. The two cases without a checkbox text still pass a
    // starting state of true, to show that it has no effect when there is no box.
    for (const auto& c : {Case{"warn", "Remember this", false, true}, Case{"ok", "", true, false},
                          Case{"", "", true, false}}) {
        bool seen = false;
        when_open([&](Dialog& d) {
            seen = true;
            // The layout order is fixed here: item 0 is the row that begins with the title, item 1
            // is the body text.
            auto* head = qobject_cast<QHBoxLayout*>(d.lay->itemAt(0)->layout());
            ASSERT_NE(head, nullptr);
            auto* title = qobject_cast<QLabel*>(head->itemAt(0)->widget());
            ASSERT_NE(title, nullptr);
            // Outside text with what looks like markup shows as it is.
            EXPECT_EQ(title->text(), "Title <i>1</i>");
            EXPECT_EQ(title->textFormat(), Qt::PlainText);
            EXPECT_EQ(title->property("role"), "cardTitle");
            EXPECT_FALSE(title->wordWrap());
            EXPECT_EQ(head->stretch(0), 1);
            auto* pill = d.findChild<widgets::Pill*>();
            EXPECT_EQ(pill != nullptr, c.pill) << c.tone.toStdString();
            if (pill) {
                EXPECT_EQ(pill->text(), "Careful");
                EXPECT_EQ(pill->property("pill"), "warn");
            }
            auto* body = qobject_cast<QLabel*>(d.lay->itemAt(1)->widget());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->text(), "Body <b>text</b>");
            EXPECT_EQ(body->textFormat(), Qt::PlainText);
            EXPECT_EQ(body->property("role"), "muted14");
            EXPECT_TRUE(body->wordWrap());
            EXPECT_EQ(body->textInteractionFlags(), Qt::TextSelectableByMouse);
            auto* box = d.findChild<QCheckBox*>();
            EXPECT_EQ(box != nullptr, !c.checkbox.isEmpty());
            if (box) {
                EXPECT_EQ(box->text(), c.checkbox);
                EXPECT_EQ(box->isChecked(), c.checked);
                // Flipped so that the starting state and the final state differ; otherwise the
                // answer could not show which of them was read.
                box->setChecked(!c.checked);
            }
            // Closing without a button: the cancel key and the checkbox as it is now.
            d.reject();
        });
        Answer a =
            ask(nullptr, "Title <i>1</i>", "Body <b>text</b>", {{"Yes", "yes", true}}, c.tone, c.checkbox,
                c.checked, "no");
        // The checks sit in a callback, so if it never ran they would be skipped without a
        // failure.
        EXPECT_TRUE(seen);
        // The first case starts unticked, is flipped and gives no with true. The other two have no
        // box and give no with false.
        EXPECT_EQ(a, (Answer{"no", c.checkbox.isEmpty() ? false : !c.checked}));
    }
}

TEST_F(AskTest, ButtonsAnswer) {
    allow_modal_offscreen(true);
    auto parent = std::make_unique<QWidget>();
    parent->resize(640, 480);
    parent->show();

    // No cancel key is passed to this ask, so the default one comes back.
    when_open([&](Dialog& d) { button_for(d, "Blank")->click(); });
    EXPECT_EQ(ask(parent.get(), "T", "t", {{"Blank", "", false}, {"Go", "go", true}}).key, "cancel")
        << "an empty key answers cancel";

    when_open([&](Dialog& d) {
        EXPECT_EQ(button_texts(d), (QStringList{"Cancel", "OK"}));
        EXPECT_TRUE(button_for(d, "OK")->isDefault());
        EXPECT_EQ(button_for(d, "Cancel")->property("kind"), "secondary");
        EXPECT_EQ(d.findChild<widgets::Pill*>(), nullptr);
        button_for(d, "OK")->click();
    });
    EXPECT_TRUE(confirm(parent.get(), "T", "t"));

    // The cancel button keeps its place but becomes the primary and default one, so agreeing takes
    // a deliberate choice of the secondary button.
    when_open([&](Dialog& d) {
        EXPECT_EQ(button_texts(d), (QStringList{"Stop", "Go"}));
        EXPECT_EQ(button_for(d, "Stop")->property("kind"), "primary");
        EXPECT_TRUE(button_for(d, "Stop")->isDefault());
        EXPECT_EQ(button_for(d, "Go")->property("kind"), "secondary");
        EXPECT_NE(d.findChild<widgets::Pill*>(), nullptr) << "warn adds the pill";
        button_for(d, "Go")->click();
    });
    EXPECT_TRUE(confirm(parent.get(), "T", "t", "Go", "Stop", true, false))
        << "OK is still true when secondary";

    // Closing the dialog without a button counts as a no.
    when_open([&](Dialog& d) { d.reject(); });
    EXPECT_FALSE(confirm(parent.get(), "T", "t"));

    // The two notices have the same single button; only the error carries a pill.
    for (bool is_error : {false, true}) {
        when_open([&](Dialog& d) {
            EXPECT_EQ(button_texts(d), QStringList{"OK"});
            EXPECT_EQ(button_for(d, "OK")->property("kind"), "primary");
            EXPECT_EQ(d.findChild<widgets::Pill*>() != nullptr, is_error);
            button_for(d, "OK")->click();
        });
        is_error ? error(parent.get(), "E", "t") : info(parent.get(), "I", "t");
    }
    // An object released with deleteLater stays among its parent's children until the deferred
    // delete is handled, so the queue is drained before the backdrops are counted.
    testing::drain_deferred_deletes();
    EXPECT_TRUE(parent->findChildren<Dim*>().isEmpty()) << "every backdrop is gone";
}

TEST_F(AskTest, GuardedShowsUserErrorsAndLogsTheRest) {
    QStringList keys;
    set_auto_answer([&](const QString&, const QString&, const QStringList& k) {
        keys = k;
        return Answer{"ok", false};
    });
    log::Capture capture;
    QWidget parent;
    EXPECT_FALSE(guarded(
        &parent, "save", [] { throw ConfigError("gifts.rose: \"x\" is not a number"); }, "Gifts"));
    EXPECT_EQ(shown(), (std::vector<Pair>{{"Gifts", "gifts.rose: \"x\" is not a number"}}));
    EXPECT_EQ(keys, QStringList{"ok"});
    // An error that has been shown to the user must not appear in the error log as well.
    EXPECT_TRUE(capture.messages(log::Level::ERROR).empty());

    EXPECT_FALSE(guarded(
        &parent, "save", [] { throw std::runtime_error("disk gone"); }, "Gifts"));
    // Still the one entry from the ConfigError above, so the title alone does not cause a message.
    EXPECT_EQ(shown().size(), 1u) << "only a UserError is shown";
    // A plain standard exception is logged under the general name Error, while ConfigError below
    // keeps its own name.
    EXPECT_EQ(capture.messages(log::Level::ERROR), std::vector<std::string>{"save failed: Error: disk gone"});
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(capture.records().back().name, "gui");

    // Without a title even a UserError is only logged.
    capture.clear();
    EXPECT_FALSE(guarded(&parent, "load", [] { throw ConfigError("bad"); }));
    EXPECT_EQ(capture.messages(log::Level::ERROR), std::vector<std::string>{"load failed: ConfigError: bad"});
    EXPECT_TRUE(guarded(
        &parent, "load", [] {}, "Gifts"));
}

TEST_F(AskTest, ShortPath) {
    // 40 letters and the 4 characters of the file part make 44, the longest path left whole by
    // default.
    const QString p44 = QString(40, 'a') + "/b.j";
    const QString p45 = "x" + p44;
    // The last character takes two UTF-16 units, so this string has a size of 45 but 44 code
    // points. It must stay whole, which fails if the length is taken from size().
    const QString astral = QString(43, 'c') + QString::fromUcs4(U"\U0001F3B5", 1);  // 44 code points
    struct Case {
        QString path;
        QString expected;
    };
    // The limit counts the kept tail and not the ellipsis: 45 characters lose the first one and
    // gain the ellipsis, so the result is 45 long again. The last case also shows that the cut
    // does not split the two-unit character.
    for (const auto& c : {Case{p44, p44}, Case{p45, QString(QChar(0x2026)) + p44}, Case{"", ""},
                          Case{astral, astral}, Case{"z" + astral, QString(QChar(0x2026)) + astral}}) {
        EXPECT_EQ(short_path(c.path), c.expected) << c.path.toStdString();
    }
    EXPECT_EQ(short_path("abcdef", 3), QString(QChar(0x2026)) + "def");
}

}  // namespace
}  // namespace ostrel::qtui::dialogs
