// The notification window card's operations on a test page: the checked save of the six fields,
// a failing save (mended: no "Saved"), the HEX entry, the colour dialog, the background choice and
// the swatch.

#include "ostrel/qtui/stream/ball_notes_card.hpp"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace st = qtui::stream;
namespace dlg = qtui::dialogs;

// A Playrooms gameplay page's notification card: its widgets, the configuration the test sets and
// a save that records (and can be told to fail) and publishes the values as the page's does.
class TestNotesHost : public st::BallNotesHost {
public:
    // Every widget is a child of the page, directly or through setParent, so the page deletes them
    // and the pointers kept here are only borrowed.
    TestNotesHost(FakeWindowServices& s, QWidget* page) : s_(s) {
        pill = new qtui::widgets::Pill("Not saved", "warn");
        pill->setParent(page);
        seg = new qtui::widgets::Segmented({"Custom colour", "Green", "Dark", "Transparent"});
        seg->setParent(page);
        swatch = new QFrame(page);
        hex = new QLineEdit(page);
        // The order matters: the tests use one index for this list and for NOTE_FIELDS, so 0 is
        // the font size and 5 the window height.
        for (int i = 0; i < 6; ++i) fields.push_back(new QLineEdit(page));
        msg = new QLabel(page);
        // Hidden explicitly, because isVisibleTo() on a page that is never shown answers true for
        // a child that nobody has hidden.
        msg->hide();
    }
    std::shared_ptr<const Json> config() const override { return s_.cfg; }
    qtui::widgets::Pill* note_pill() override { return pill; }
    qtui::widgets::Segmented* nbg() override { return seg; }
    QFrame* npreview() override { return swatch; }
    QLineEdit* nhex() override { return hex; }
    std::vector<QLineEdit*> nfields() override { return fields; }
    QLabel* nmsg() override { return msg; }
    QWidget* dialog_parent() override { return nullptr; }
    // Returns nullopt on success and the error text otherwise. The attempt is recorded before the
    // failure check, so a refused write still appears in `saved`.
    std::optional<std::string> save(const Json& values) override {
        saved.push_back(values);
        if (failure) return failure;
        // The configuration is const and shared, so a changed copy replaces it and a snapshot
        // handed out earlier keeps its values. Keys missing from `values` stay as they were, and
        // the card's next config() call sees the new ones.
        Json cfg = *s_.cfg;
        for (auto it = values.begin(); it != values.end(); ++it) cfg["playrooms"][it.key()] = it.value();
        s_.cfg = std::make_shared<const Json>(cfg);
        return std::nullopt;
    }
    void restyle() override { ++restyles; }

    qtui::widgets::Pill* pill;
    qtui::widgets::Segmented* seg;
    QFrame* swatch;
    QLineEdit* hex;
    std::vector<QLineEdit*> fields;
    QLabel* msg;
    std::vector<Json> saved;
    // While this is set, every save fails with this text and the configuration stays untouched.
    std::optional<std::string> failure;
    int restyles = 0;

private:
    FakeWindowServices& s_;
};

class BallNotesCardTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // The list of shown dialogs outlives a single test, and a test below counts its entries,
        // so it has to start empty.
        dlg::clear_shown_for_tests();
        // Dialogs are answered with their last key, or with an empty one when they offer none, so
        // no test waits for a user.
        dlg::set_auto_answer([](const QString&, const QString&, const QStringList& keys) {
            return dlg::Answer{keys.isEmpty() ? QString() : keys.back(), false};
        });
    }
    void TearDown() override {
        dlg::clear_auto_answer();
        StreamTest::TearDown();
    }
    // The configuration goes in before the card is built. The colour dialog is replaced by a
    // function that notes the initial colour and the title and returns `answer`.
    void build(Json pr) {
        set_cfg("playrooms", "playrooms", std::move(pr));
        host = std::make_unique<TestNotesHost>(s, new QWidget(owner));
        card = std::make_unique<st::BallNotesCard>(
            *host, [this](const QColor& initial, QWidget*, const QString& title) {
                // QColor::name() gives lower case, so the colour is raised here to compare with
                // the upper-case form the card stores.
                opened.emplace_back(initial.name().toUpper(), title);
                return answer;
            });
        // This wiring makes a click on a segment reach the card; a test that moves the selection
        // without wanting a save must block the signals first.
        QObject::connect(host->seg, &qtui::widgets::Segmented::changed,
                         [this](int i) { card->_nbg_mode(i); });
    }
    void fill(std::vector<const char*> texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) host->fields[i]->setText(texts[i]);
    }

    std::unique_ptr<TestNotesHost> host;
    // Declared after `host`, so it is destroyed first, while the host it was given still exists.
    std::unique_ptr<st::BallNotesCard> card;
    // An invalid colour, the default, stands for a cancelled dialog.
    QColor answer;
    std::vector<std::pair<QString, QString>> opened;
};

TEST_F(BallNotesCardTest, SaveNotesChecksEveryField) {
    build(Json::object());
    // All six are within range, so the one field a case replaces decides the outcome.
    const std::vector<const char*> good = {"64", "14", "3", "24", "600", "900"};
    // The range is checked before rounding: 15.6 is refused though it would round to 16, and 200.4
    // though it would round to 200. Ties go to the even digit: 64.5 gives 64, 65.5 gives 66, and
    // 2.25 gives 2.2 at one decimal. A comma works as the decimal point and outer spaces are
    // ignored. "nan" and "inf" count as numbers and fail on the range, while "abc" and an empty
    // entry are not numbers at all.
    struct Case {
        int field;
        const char* text;
        std::optional<Json> stored;  // none: refused with `message`
        const char* message;
    } cases[] = {
        {0, "15.6", std::nullopt, "Font size: 16 to 200"},
        {0, "200.4", std::nullopt, "Font size: 16 to 200"},
        {0, "16", 16, ""},
        {0, "200", 200, ""},
        {2, "0,5", 0.5, ""},
        {2, "0.4", std::nullopt, "Display time: 0.5 to 30"},
        {2, " 2.25 ", 2.2, ""},
        {0, "64.5", 64, ""},
        {0, "65.5", 66, ""},
        {3, "", std::nullopt, "Margin: enter a number"},
        {1, "abc", std::nullopt, "Spacing: enter a number"},
        {0, "nan", std::nullopt, "Font size: 16 to 200"},
        {5, "inf", std::nullopt, "Window height: 120 to 2400"},
    };
    for (const auto& c : cases) {
        host->saved.clear();
        // One card serves all cases, so the pill is reset; otherwise a "Saved" left by an accepted
        // case would spoil the check of the next refusal.
        host->pill->set("Not saved", "warn");
        fill(good);
        host->fields[c.field]->setText(c.text);
        const bool ok = card->save_notes();
        EXPECT_EQ(ok, c.stored.has_value()) << c.text;
        if (c.stored) {
            ASSERT_EQ(host->saved.size(), 1u) << c.text;
            EXPECT_EQ(host->saved[0][st::NOTE_FIELDS[c.field].key], *c.stored) << c.text;
            // The case "16" follows two refusals, so this also proves that an accepted save hides
            // the earlier message.
            EXPECT_FALSE(host->msg->isVisibleTo(host->msg->parentWidget())) << c.text;
            EXPECT_EQ(host->pill->text(), "Saved");
        } else {
            EXPECT_TRUE(host->saved.empty()) << c.text;
            EXPECT_EQ(host->msg->text(), c.message) << c.text;
            EXPECT_TRUE(host->msg->isVisibleTo(host->msg->parentWidget())) << c.text;
            EXPECT_EQ(host->pill->text(), "Not saved") << c.text;
            EXPECT_EQ(host->fields[c.field]->text(), c.text);  // kept as typed
        }
    }
    // Two refusals: one message, nothing saved, not even the valid fields.
    host->saved.clear();
    // The first entry is empty and the second is one above its limit of 120; the message joins
    // both reasons in field order.
    fill({"", "121", "3", "24", "600", "900"});
    EXPECT_FALSE(card->save_notes());
    EXPECT_EQ(host->msg->text(), QString::fromUtf8("Font size: enter a number \u00B7 Spacing: 0 to 120"));
    EXPECT_TRUE(host->saved.empty());

    // Six valid fields: all six at once, the pill "Saved", the swatch and the restyle.
    fill(good);
    // The cases above used the same host, so only the difference is compared.
    const int restyles = host->restyles;
    EXPECT_TRUE(card->save_notes());
    EXPECT_EQ(host->saved.back(),
              Json::parse(R"({"notify_font_size":64,"notify_spacing":14,"notify_duration":3.0,
        "notify_margin":24,"notify_width":600,"notify_height":900})"));
    EXPECT_EQ(host->pill->property("pill").toString(), "ok");
    EXPECT_EQ(host->restyles, restyles + 1);
    EXPECT_TRUE(host->msg->text().isEmpty());
}

TEST_F(BallNotesCardTest, AFailingSaveIsNotReportedAsSaved) {
    build(Json::object());
    host->failure = "disk full";
    fill({"64", "14", "3", "24", "600", "900"});
    EXPECT_FALSE(card->save_notes());
    ASSERT_EQ(dlg::shown().size(), 1u);
    EXPECT_EQ(dlg::shown()[0],
              std::make_pair(QString("Notification window"), QString("Could not save: disk full")));
    EXPECT_EQ(host->pill->text(), "Not saved");
    EXPECT_EQ(host->restyles, 1);  // applied all the same
    // Neither a stored colour nor a typed one exists here, so the swatch falls back to #ff00ff.
    EXPECT_EQ(host->swatch->styleSheet(), st::notes_preview_sheet("#ff00ff"));
}

TEST_F(BallNotesCardTest, TheHexEntryAndTheColourDialog) {
    build({{"notify_background", "dark"}, {"notify_color", "#abcdef"}});
    // Blocked so that selecting "Dark" does not itself save through _nbg_mode.
    host->seg->blockSignals(true);
    host->seg->select(2);
    host->seg->blockSignals(false);

    host->hex->setText("  #00ff7f ");
    card->_nhex_done();
    // Exactly one save carries both keys: a typed colour also switches the background from dark to
    // custom, trimmed and in upper case.
    EXPECT_EQ(host->saved,
              std::vector<Json>{Json({{"notify_background", "custom"}, {"notify_color", "#00FF7F"}})});
    EXPECT_EQ(host->hex->text(), "#00FF7F");
    EXPECT_EQ(host->seg->index(), 0);  // selected without a second save

    host->saved.clear();
    // Four digits do not make a colour, so the entry returns to the value the previous save
    // published in the configuration.
    host->hex->setText("#1234");
    card->_nhex_done();
    EXPECT_EQ(host->hex->text(), "#00FF7F");  // the stored colour back
    EXPECT_TRUE(host->saved.empty());

    // "Custom colour" chosen while the entry holds an incomplete colour: the stored colour.
    host->seg->blockSignals(true);
    // The accepted entry left segment 0 selected; moving away first makes the click below a real
    // change that emits the signal.
    host->seg->select(1);
    host->seg->blockSignals(false);
    host->hex->setText("#12");
    host->seg->buttons()[0]->click();
    EXPECT_EQ(host->saved.back(), Json({{"notify_background", "custom"}, {"notify_color", "#00FF7F"}}));

    // The dialog: cancelled changes nothing; a chosen colour saved in upper case.
    host->saved.clear();
    answer = QColor();
    // Too short to be a colour, so the dialog must open on the stored #00FF7F instead.
    host->hex->setText("#1");
    card->_npick();
    EXPECT_EQ(opened.back(), std::make_pair(QString("#00FF7F"), QString("Notification window background")));
    EXPECT_TRUE(host->saved.empty());
    EXPECT_EQ(host->hex->text(), "#1");
    answer = QColor("#a1b2c3");
    card->_npick();
    EXPECT_EQ(host->hex->text(), "#A1B2C3");
    EXPECT_EQ(host->saved.back()["notify_color"], "#A1B2C3");
}

TEST_F(BallNotesCardTest, TheSwatchAndTheBackground) {
    build({{"notify_background", "custom"}, {"notify_color", "#FF00FF"}});
    host->seg->buttons()[3]->click();  // "Transparent"
    // Only the background key is saved, so the stored colour survives for a later return to
    // "Custom colour".
    EXPECT_EQ(host->saved.back(), Json({{"notify_background", "transparent"}}));
    EXPECT_EQ(host->swatch->styleSheet(),
              "QFrame#ColorPreview { background: transparent; border-radius: 8px; border: 1px dashed "
              "rgba(128, 128, "
              "128, 0.7); }");
    host->seg->buttons()[2]->click();
    // #14161a is 20, 22, 26 in decimal, the same dark that the window paints.
    EXPECT_EQ(host->swatch->styleSheet(), st::notes_preview_sheet("#14161a"));
    host->seg->buttons()[1]->click();
    EXPECT_EQ(host->swatch->styleSheet(), st::notes_preview_sheet("#00ff00"));
    // Three choices, three restyles: one for each click.
    EXPECT_EQ(host->restyles, 3);

    // Position, alignment and on-top save one key each and leave the pill as it was.
    host->pill->set("Not saved", "warn");
    for (const Json& v : {Json({{"notify_anchor", "middle"}}), Json({{"notify_align", "left"}}),
                          Json({{"notify_on_top", false}})}) {
        host->saved.clear();
        EXPECT_TRUE(card->_nset(v));
        // The saved object is the given one unchanged, with no other setting added. Unlike
        // save_notes(), this path does not report through the pill.
        EXPECT_EQ(host->saved, std::vector<Json>{v});
    }
    EXPECT_EQ(host->pill->text(), "Not saved");
}

}  // namespace
}  // namespace ostrel::testing
