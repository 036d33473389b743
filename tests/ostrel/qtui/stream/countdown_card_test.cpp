// The "Countdown window" card: building saves nothing, the background, the number fields and the
// switches save through `_timer`, a failing save, Reset look in both block modes, "More colours".

#include "ostrel/qtui/stream/countdown_card.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "log_lines.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/color_field.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace st = qtui::stream;

// Records the values of each save; a stored one reaches the published configuration, as the op
// publishes it.
class RecordingCard : public st::CountdownCard {
public:
    // The base takes its settings from the published configuration here, so a test must publish
    // its timer before it builds the card. The picker always returns an invalid colour, which the
    // colour rows take as a cancelled dialog.
    RecordingCard(FakeWindowServices& s, Actions actions, QWidget* owner)
        : CountdownCard(
              s, blocks::settings(*s.cfg), std::move(actions),
              [](const QColor&, QWidget*, const QString&) { return QColor(); }, owner),
          s_(s) {}
    // One entry for each attempt, failed ones included, because the values are stored before the
    // answer is known.
    std::vector<Json> saved;

protected:
    // Runs the real save between recording and publishing, so the tests see its calls, its dialog
    // and its log line. Any answer but "saved" leaves the configuration alone, which lets a field
    // or a reset fall back to the old values.
    std::string save_timer(const Json& values) override {
        saved.push_back(values);
        const std::string answer = CountdownCard::save_timer(values);
        if (answer == "saved") {
            // The published configuration is const and shared, so a changed copy replaces it and
            // earlier holders keep the one they have.
            Json cfg = *s_.cfg;
            const std::string mode = cfg["mode"];
            // Merged key by key: keys that are not in the save, such as "geometry", keep their
            // stored value.
            for (auto it = values.begin(); it != values.end(); ++it)
                cfg[mode]["timer"][it.key()] = it.value();
            s_.cfg = std::make_shared<const Json>(cfg);
        }
        return answer;
    }

private:
    FakeWindowServices& s_;
};

class CountdownCardTest : public StreamTest {
protected:
    // Publishes the timer first, then sets the answer to the save, then builds. A test that wants
    // a failure sets its own answer after this call, as it would be replaced by "saved" otherwise.
    RecordingCard* make(Json timer, const std::string& mode = "blocks") {
        set_timer(std::move(timer), mode);
        s.answer<std::string>("blocks.save_settings", std::string("saved"));
        // The first action counts the presses of the open button, the second the saves that
        // landed; a failed save must leave the second count as it was.
        return new RecordingCard(s, {[this] { ++opened; }, [this] { ++changed; }}, owner);
    }
    // setText puts the text in without asking a validator, so unfinished or out-of-range text can
    // be tried; Return then ends the edit as a user would.
    void finish(QLineEdit* field, const char* text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    LogLines gui;
    int opened = 0;
    int changed = 0;
};

// The case table covers the fall-backs as well: a missing background and the unknown "purple" both
// select segment 0, as "green" does, and missing digits mean digital.
TEST_F(CountdownCardTest, BuildingSavesNothingAndShowsTheStoredLook) {
    struct Case {
        Json timer;
        int segment;
        bool digital;
    } cases[] = {
        {{{"background", "green"}}, 0, true},       {Json::object(), 0, true},
        {{{"background", "purple"}}, 0, true},      {{{"background", "dark"}, {"digits", "font"}}, 3, false},
        {{{"background", "transparent"}}, 2, true},
    };
    for (const auto& c : cases) {
        RecordingCard* card = make(c.timer);
        EXPECT_EQ(card->bg_seg->index(), c.segment) << c.timer.dump();
        EXPECT_EQ(card->dig_box->isChecked(), c.digital) << c.timer.dump();
    }
    // Checked after all the cards are built, so a save from any of them would show here.
    EXPECT_TRUE(s.called.empty());
    EXPECT_TRUE(gui.lines().empty());

    // "size" is stored and shown as it is, while "warn_s" is missing and shows the default 10.
    RecordingCard* card = make({{"digits", "font"}, {"size", 300}});
    EXPECT_EQ(card->tfield("size")->text(), "300");
    EXPECT_EQ(card->tfield("warn_s")->text(), "10");
    EXPECT_EQ(card->tfield("size")->toolTip(), "120 to 800");
    EXPECT_EQ(card->tfield("danger_s")->accessibleName(), "Danger from");
    EXPECT_EQ(card->cfield("face_color")->field->accessibleName(), "Face colour");
    EXPECT_EQ(card->bg_hex->field->text(), "#FF00FF");
    // The box starts unchecked because the stored digits are "font", so this is a real change and
    // causes one save holding just that key.
    card->dig_box->setChecked(true);
    EXPECT_EQ(card->saved, std::vector<Json>{Json({{"digits", "digital"}})});
    EXPECT_EQ(gui.take(), std::vector<std::string>{"Countdown window: digits=digital"});
    EXPECT_EQ(changed, 1);

    card->open_btn->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(CountdownCardTest, TheBackgroundSegments) {
    RecordingCard* card = make(Json::object());
    card->bg_seg->buttons()[0]->click();  // already selected
    EXPECT_TRUE(card->saved.empty());
    card->bg_seg->buttons()[2]->click();
    EXPECT_EQ(card->saved, std::vector<Json>{Json({{"background", "transparent"}})});
    EXPECT_EQ(gui.take(), std::vector<std::string>{"Countdown window: background=transparent"});
    // A colour row saves through the card too.
    finish(card->cfield("ring_color")->field, "#22c55e");
    // Typed in lower case, saved in upper case, and under the row's own key.
    EXPECT_EQ(card->saved.back(), Json({{"ring_color", "#22C55E"}}));
    EXPECT_EQ(gui.take(), std::vector<std::string>{"Countdown window: ring_color=#22C55E"});
}

// The rows build on each other. "080" is saved as the number 80 while the field keeps its text,
// and only because that 80 was published does the next row's "80" count as unchanged. "999" lies
// above the upper limit of 800, which is itself accepted.
TEST_F(CountdownCardTest, NumberFields) {
    RecordingCard* card = make({{"size", 260}, {"warn_s", 10}, {"text_size", 100}});
    struct Case {
        const char* key;
        const char* typed;
        const char* field_after;
        std::optional<int> saved;
    } cases[] = {
        {"size", "", "260", std::nullopt},
        {"warn_s", "0", "10", std::nullopt},
        {"size", "999", "260", std::nullopt},
        {"size", "800", "800", 800},
        {"text_size", "080", "080", 80},
        {"text_size", "80", "80", std::nullopt},  // the stored value again
    };
    for (const auto& c : cases) {
        card->saved.clear();
        gui.clear();
        finish(card->tfield(c.key), c.typed);
        EXPECT_EQ(card->tfield(c.key)->text(), c.field_after) << c.key << " " << c.typed;
        if (c.saved) {
            EXPECT_EQ(card->saved, std::vector<Json>{Json({{c.key, *c.saved}})}) << c.typed;
            EXPECT_EQ(gui.take(), std::vector<std::string>{"Countdown window: " + std::string(c.key) + "=" +
                                                           std::to_string(*c.saved)});
        } else {
            EXPECT_TRUE(card->saved.empty()) << c.key << " " << c.typed;
            EXPECT_TRUE(gui.lines().empty());
        }
    }
    QLineEdit* size = card->tfield("size");
    size->clear();
    // Typed key by key, unlike in finish(), so each key is checked as it comes: the "a" is
    // refused, and the "4" is refused because the field already holds three digits.
    QTest::keyClicks(size, "12a34");
    EXPECT_EQ(size->text(), "123");
}

TEST_F(CountdownCardTest, AFailingSaveShowsTheDialogAndHandsNothingOn) {
    RecordingCard* card = make(Json::object());
    // Set after make(), so it takes the place of the "saved" answer given there.
    s.answer<std::string>("blocks.save_settings", std::string("disk full"));
    card->top_box->setChecked(false);
    EXPECT_EQ(s.shown, std::vector<std::string>{"error|Countdown window|Could not save: disk full"});
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_EQ(changed, 0);

    s.shown.clear();
    s.hold("blocks.save_settings");
    // With no time to wait the held operation runs out at once; the message still names the usual
    // 10 s.
    s.max_wait = 0.0;
    card->lbl_box->setChecked(false);
    EXPECT_EQ(s.shown,
              std::vector<std::string>{"error|Countdown window|Could not save: no answer within 10 s"});
    EXPECT_EQ(changed, 0);

    // Claimed by the op just before the wait ran out: it lands, and the card says so.
    s.shown.clear();
    // A timed-out wait alone must not count as a failure: the claimed save still answers "saved",
    // so no dialog appears and the change is handed on.
    s.claim_in_time("blocks.save_settings", "saved");
    card->dig_box->setChecked(false);
    EXPECT_TRUE(s.shown.empty());
    EXPECT_FALSE(card->dig_box->isChecked());
    EXPECT_EQ(changed, 1);
}

// The records column is one log line for the reset plus one for each box that the reset has to
// switch back on. With both boxes unchecked that makes 1 + 2 = 3; with neither it stays at 1.
TEST_F(CountdownCardTest, ResetLookInBothModes) {
    struct Case {
        const char* mode;
        int warn_s;
        int danger_s;
        std::vector<const char*> unchecked;
        std::size_t records;
    } cases[] = {
        {"blocks", 10, 5, {}, 1},
        {"replace", 3, 2, {}, 1},
        {"blocks", 10, 5, {"top", "digits"}, 3},
    };
    for (const auto& c : cases) {
        // Each of these differs from the default, so a value the reset missed would show on the
        // card.
        Json timer = {{"size", 400}, {"bg_color", "#123456"}, {"background", "dark"}, {"geometry", {5, 6}}};
        for (const char* u : c.unchecked) {
            if (std::string(u) == "top") timer["on_top"] = false;
            if (std::string(u) == "digits") timer["digits"] = "font";
        }
        RecordingCard* card = make(timer, c.mode);
        gui.clear();
        card->reset_btn->click();
        ASSERT_FALSE(card->saved.empty());
        // The first save is the reset itself; boxes that change afterwards may add their own saves
        // behind it. Its warning limits depend on the mode: 10 and 5 for "blocks", 3 and 2 for
        // "replace".
        const Json& all = card->saved.front();
        EXPECT_EQ(all.size(), 17u) << c.mode;
        EXPECT_FALSE(all.contains("geometry"));
        EXPECT_EQ(all["warn_s"], c.warn_s) << c.mode;
        EXPECT_EQ(all["danger_s"], c.danger_s) << c.mode;
        EXPECT_EQ(gui.lines().size(), c.records) << c.mode;
        EXPECT_EQ(card->bg_hex->field->text(), "#FF00FF");
        EXPECT_EQ(card->bg_hex->swatch->styleSheet(), st::color_row_sheet("#FF00FF"));
        EXPECT_EQ(card->bg_seg->index(), 0);
        EXPECT_EQ(card->tfield("size")->text(), "260");
        EXPECT_EQ(card->tfield("warn_s")->text(), QString::number(c.warn_s));
        EXPECT_TRUE(card->top_box->isChecked() && card->dig_box->isChecked());
        EXPECT_EQ((*s.cfg)[c.mode]["timer"]["geometry"], Json({5, 6}));  // the place kept
    }
}

TEST_F(CountdownCardTest, AFailedResetChangesNothingOnTheCard) {
    RecordingCard* card =
        make({{"size", 400}, {"on_top", false}, {"background", "dark"}, {"bg_color", "#123456"}});
    s.answer<std::string>("blocks.save_settings", std::string("read-only file"));
    card->reset_btn->click();
    // Switching the unchecked box back on before the answer was known would have added a second
    // save.
    EXPECT_EQ(card->saved.size(), 1u);  // no box saved on its own
    EXPECT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(card->tfield("size")->text(), "400");
    EXPECT_EQ(card->bg_hex->field->text(), "#123456");
    EXPECT_EQ(card->bg_seg->index(), 3);
    EXPECT_FALSE(card->top_box->isChecked());
}

TEST_F(CountdownCardTest, MoreColours) {
    RecordingCard* card = make(Json::object());
    // isVisible() is false for every child of a hidden window, so without this the checks for a
    // visible widget could not pass.
    owner->show();
    EXPECT_FALSE(card->more->isVisible());
    EXPECT_EQ(card->more_btn->text(), QString::fromUtf8("\u25B8  More colours"));
    card->more_btn->click();
    EXPECT_TRUE(card->more->isVisible());
    EXPECT_TRUE(card->cfield("text_color")->isVisible());
    EXPECT_EQ(card->more_btn->text(), QString::fromUtf8("\u25BE  More colours"));
    card->more_btn->click();
    EXPECT_FALSE(card->more->isVisible());
    // The ring colour sits outside the folding part, so it stays visible when that is closed.
    EXPECT_TRUE(card->cfield("ring_color")->isVisible());
    EXPECT_TRUE(card->saved.empty());
}

TEST(TimerLogText, PythonTexts) {
    // Booleans are written as True, strings without quotes, and the keys stay in the order of the
    // input; sorted by name, on_top would come first.
    EXPECT_EQ(
        qtui::stream::timer_log_text(Json::parse(R"({"size":800,"on_top":true,"ring_color":"#22C55E"})")),
        "size=800, on_top=True, ring_color=#22C55E");
}

}  // namespace
}  // namespace ostrel::testing
