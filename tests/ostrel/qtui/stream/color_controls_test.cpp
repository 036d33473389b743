// The colour controls: parse_hex, the countdown look's colour row, and the SAVE ME background
// operations on Parkour, horror and Playrooms hosts (a save that records and can fail).

#include <gtest/gtest.h>

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "log_lines.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/color_field.hpp"
#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/qtui/stream/save_me_colors.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace st = qtui::stream;

// The colour dialog as the test answers it, recording what it was opened with.
struct Picker {
    QColor answer;                                    // invalid: cancelled
    std::vector<std::pair<QString, QString>> opened;  // (initial colour's name, title)
    st::PickColor fn() {
        return [this](const QColor& initial, QWidget*, const QString& title) {
            opened.emplace_back(
                initial.isValid() ? initial.name(QColor::HexRgb).toUpper() : QString("invalid"), title);
            return answer;
        };
    }
};

TEST(ParseHex, OneRuleForEveryColourField) {
    for (const char* ok : {"ff00ff", " ff00ff ", "#ff00ff", "##ff00ff", "\t#FF00ff\n"})
        EXPECT_EQ(st::parse_hex(std::string_view(ok)), QString("#FF00FF")) << ok;
    for (const char* bad : {"fff", "#1234567", "#12345g", "#12 3456", "", "#", "red", "#ff00ff80"})
        EXPECT_EQ(st::parse_hex(std::string_view(bad)), std::nullopt) << bad;
}

class ColorFieldTest : public StreamTest {
protected:
    st::ColorField* row(const Json& tm, const char* key = "bg_color",
                        const char* name = "Background colour") {
        set_timer(tm);
        auto* r = new st::ColorField(
            s, tm, key, name,
            [this](const Json& v) {
                saves.push_back(v);
                return true;
            },
            picker.fn(), owner);
        return r;
    }
    std::vector<Json> saves;
    Picker picker;
};

TEST_F(ColorFieldTest, BuildingShowsTheStoredValueAndSavesNothing) {
    st::ColorField* missing = row(Json::object());
    EXPECT_EQ(missing->field->text(), "#000000");
    EXPECT_EQ(missing->swatch->styleSheet(), st::color_row_sheet("#000000"));
    st::ColorField* stored = row({{"bg_color", "#22c55e"}});
    EXPECT_EQ(stored->field->text(), "#22C55E");
    EXPECT_EQ(stored->swatch->styleSheet(),
              "QFrame#ColorPreview { background: #22c55e; border-radius: 6px; border: 1px solid "
              "rgba(128,128,128,0.55); }");
    EXPECT_EQ(stored->swatch->objectName(), "ColorPreview");
    EXPECT_EQ(stored->swatch->size(), QSize(26, 26));
    EXPECT_EQ(stored->field->accessibleName(), "Background colour");
    EXPECT_EQ(stored->field->maximumWidth(), 104);
    EXPECT_EQ(stored->pick_button->toolTip(), "Pick the background colour");
    EXPECT_EQ(stored->pick_button->text(), "Pick");
    EXPECT_EQ(stored->pick_button->maximumWidth(), 64);
    EXPECT_TRUE(saves.empty());
}

TEST_F(ColorFieldTest, FinishingTheField) {
    st::ColorField* r = row({{"bg_color", "#22c55e"}});
    r->field->clear();
    QTest::keyClicks(r->field, "#12g3456");  // the validator lets no "g" in and stops at six digits
    EXPECT_EQ(r->field->text(), "#123456");

    struct Step {
        const char* typed;
        const char* field_after;
        std::optional<const char*> saved;
    } steps[] = {
        {"#12", "#22C55E", std::nullopt},   // incomplete: the stored value back, upper case
        {"00ff00", "#00FF00", "#00FF00"},   // shown in normal form and saved
        {"#00FF00", "#00FF00", "#00FF00"},  // unchanged: saved once more
    };
    for (const auto& st : steps) {
        saves.clear();
        r->field->setText(st.typed);
        QTest::keyClick(r->field, Qt::Key_Return);
        EXPECT_EQ(r->field->text(), st.field_after) << st.typed;
        if (st.saved) {
            EXPECT_EQ(saves, std::vector<Json>{Json({{"bg_color", *st.saved}})}) << st.typed;
            EXPECT_EQ(r->swatch->styleSheet(), st::color_row_sheet(*st.saved)) << st.typed;
        } else {
            EXPECT_TRUE(saves.empty()) << st.typed;
            EXPECT_EQ(r->swatch->styleSheet(), st::color_row_sheet("#22c55e")) << st.typed;
        }
    }
    // The value put back is read afresh from the published configuration.
    set_timer({{"bg_color", "#abcdef"}});
    r->field->setText("#1");
    r->done();
    EXPECT_EQ(r->field->text(), "#ABCDEF");
}

TEST_F(ColorFieldTest, PickingAColour) {
    st::ColorField* r = row({{"ring_color", "#22c55e"}}, "ring_color", "Ring colour");
    picker.answer = QColor();  // cancelled
    r->pick_button->click();
    EXPECT_EQ(picker.opened, (std::vector<std::pair<QString, QString>>{{"#22C55E", "Ring colour"}}));
    EXPECT_EQ(r->field->text(), "#22C55E");
    EXPECT_TRUE(saves.empty());

    picker.answer = QColor("#0a0b0c");
    r->field->setText("#12");  // no colour: the dialog starts at black
    r->choose();
    EXPECT_EQ(picker.opened.back().first, "#000000");
    EXPECT_EQ(r->field->text(), "#0A0B0C");
    EXPECT_EQ(saves, std::vector<Json>{Json({{"ring_color", "#0A0B0C"}})});
}

// A gameplay page's SAVE ME card: the three widgets, a configuration the test sets and a save that
// records, can fail, and ends with the preview as the page's own save does.
class TestSaveMeHost : public st::SaveMeHost {
public:
    // The widgets are children of `page`, which the tear-down deletes.
    TestSaveMeHost(FakeWindowServices& s, std::string section, QWidget* page)
        : seg(*new qtui::widgets::Segmented({"Dark", "Green", "Custom colour"})),
          field(*new QLineEdit(page)),
          swatch(*new QFrame(page)),
          s_(s),
          section_(std::move(section)) {
        seg.setParent(page);
    }
    std::shared_ptr<const Json> config() const override {
        ++reads;
        return s_.cfg;
    }
    qtui::widgets::Segmented* bg() override { return &seg; }
    QLineEdit* hex() override { return &field; }
    QFrame* preview() override { return &swatch; }
    QWidget* dialog_parent() override { return nullptr; }
    bool set(const Json& values) override {
        saved.push_back(values);
        if (ok) {
            // File first, then the published configuration.
            Json cfg = *s_.cfg;
            for (auto it = values.begin(); it != values.end(); ++it) cfg[section_][it.key()] = it.value();
            s_.cfg = std::make_shared<const Json>(cfg);
        }
        if (colors) colors->_show_preview();
        return ok;
    }

    qtui::widgets::Segmented& seg;
    QLineEdit& field;
    QFrame& swatch;
    std::vector<Json> saved;
    bool ok = true;
    st::SaveMeColors* colors = nullptr;
    mutable int reads = 0;

private:
    FakeWindowServices& s_;
    std::string section_;
};

class SaveMeColorsTest : public StreamTest {
protected:
    // A host of `mode` whose section holds `section`; the card built as the pages build it.
    void build(const std::string& mode, Json section, int selected = 0) {
        const std::string name = mode == "dropper" ? "parkour" : mode;
        Json cfg = {{"mode", mode},
                    {"parkour", {{"overlay_background", "green"}, {"overlay_color", "#111111"}}}};
        cfg[name] = std::move(section);
        s.cfg = std::make_shared<const Json>(cfg);
        host = std::make_unique<TestSaveMeHost>(s, name, new QWidget(owner));
        colors = std::make_unique<st::SaveMeColors>(*host, picker.fn());
        host->colors = colors.get();
        host->seg.select(selected);
        host->field.setText(QString::fromStdString(text_of(cfg[name], "overlay_color", "#FF00FF")));
        QObject::connect(&host->seg, &qtui::widgets::Segmented::changed,
                         [this](int i) { colors->_bg_mode(i); });
        QObject::connect(&host->field, &QLineEdit::textEdited,
                         [this](const QString& t) { colors->_hex_edited(t); });
        QObject::connect(&host->field, &QLineEdit::editingFinished, [this] { colors->_hex_done(); });
        colors->_show_preview();
    }
    static std::string text_of(const Json& j, const char* key, const char* fallback) {
        return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : fallback;
    }
    QString preview() const { return host->swatch.styleSheet(); }
    static QString sheet(const char* c) { return st::save_me_preview_sheet(c); }

    Picker picker;
    LogLines gui;
    std::unique_ptr<TestSaveMeHost> host;
    std::unique_ptr<st::SaveMeColors> colors;
};

TEST_F(SaveMeColorsTest, SegmentsSaveTheBackground) {
    build("parkour", {{"overlay_background", "dark"}, {"overlay_color", "#ABCDEF"}});
    EXPECT_EQ(preview(), sheet("#14161a"));
    EXPECT_EQ(
        preview(),
        "QFrame#ColorPreview { background: #14161a; border-radius: 8px; border: 1px solid rgba(128, 128, "
        "128, 0.55); }");
    host->seg.buttons()[1]->click();
    EXPECT_EQ(host->saved, std::vector<Json>{Json({{"overlay_background", "green"}})});
    EXPECT_EQ(gui.take(), std::vector<std::string>{"SAVE ME window background: green"});
    EXPECT_EQ(preview(), sheet("#00ff00"));

    // "Custom colour" while the field holds an incomplete colour: the stored one.
    host->saved.clear();
    host->field.setText("#12");
    host->seg.buttons()[2]->click();
    EXPECT_EQ(host->saved,
              std::vector<Json>{Json({{"overlay_background", "custom"}, {"overlay_color", "#ABCDEF"}})});
    EXPECT_EQ(gui.take(), std::vector<std::string>{"SAVE ME window background: #ABCDEF"});
    EXPECT_EQ(host->field.text(), "#12");  // the field itself is not changed

    // Picking the selected segment again saves nothing.
    host->saved.clear();
    host->seg.buttons()[2]->click();
    EXPECT_TRUE(host->saved.empty());

    // No stored colour at all: #FF00FF.
    build("parkour", {{"overlay_background", "dark"}});
    host->field.setText("");
    host->seg.buttons()[2]->click();
    EXPECT_EQ(host->saved.back()["overlay_color"], "#FF00FF");
}

TEST_F(SaveMeColorsTest, TheHexField) {
    build("parkour", {{"overlay_background", "dark"}, {"overlay_color", "#ABCDEF"}});
    host->field.setFocus();
    host->field.selectAll();
    QTest::keyClicks(&host->field, "#0000FF");
    EXPECT_EQ(preview(), sheet("#0000FF"));  // previewed while typing
    EXPECT_EQ(host->seg.index(), 0);
    EXPECT_TRUE(host->saved.empty());
    QTest::keyClicks(&host->field, "\b");  // incomplete again: the saved background
    EXPECT_EQ(preview(), sheet("#14161a"));
    QTest::keyClicks(&host->field, "F");

    QTest::keyClick(&host->field, Qt::Key_Return);
    EXPECT_EQ(host->seg.index(), 2);
    EXPECT_EQ(host->saved,
              std::vector<Json>{Json({{"overlay_background", "custom"}, {"overlay_color", "#0000FF"}})});
    EXPECT_EQ(gui.take(), std::vector<std::string>{"SAVE ME window background: custom colour #0000FF"});
    EXPECT_EQ(preview(), sheet("#0000ff"));

    // The stored colour finished again with "Custom colour" selected: nothing at all.
    host->saved.clear();
    host->field.setText("0000ff");
    colors->_hex_done();
    EXPECT_TRUE(host->saved.empty());
    EXPECT_TRUE(gui.take().empty());
    EXPECT_EQ(host->field.text(), "0000ff");
    // ... with "Dark" selected it switches, saves both keys and logs.
    host->seg.blockSignals(true);  // as the page shows a stored "dark"
    host->seg.select(0);
    host->seg.blockSignals(false);
    host->saved.clear();
    colors->_hex_done();
    EXPECT_EQ(host->seg.index(), 2);
    EXPECT_EQ(host->saved.size(), 1u);  // no second save from the control
    EXPECT_EQ(host->field.text(), "#0000FF");
    EXPECT_EQ(gui.take(), std::vector<std::string>{"SAVE ME window background: custom colour #0000FF"});

    // An incomplete colour finished: the stored colour back in upper case, the saved background.
    host->saved.clear();
    host->field.setText("#12");
    colors->_hex_done();
    EXPECT_EQ(host->field.text(), "#0000FF");
    EXPECT_EQ(preview(), sheet("#0000ff"));
    EXPECT_TRUE(host->saved.empty());
}

TEST_F(SaveMeColorsTest, SetColorAndThePicker) {
    build("dropper", {{"overlay_background", "dark"}, {"overlay_color", "#abcdef"}});
    EXPECT_FALSE(colors->set_color("red"));
    EXPECT_TRUE(host->saved.empty());
    EXPECT_TRUE(colors->set_color("#abcdef"));
    EXPECT_EQ(host->saved.back()["overlay_color"], "#ABCDEF");

    picker.answer = QColor();
    host->field.setText("#1");
    colors->_pick();
    EXPECT_EQ(picker.opened.back(), std::make_pair(QString("#ABCDEF"), QString("SAVE ME background colour")));
    const auto saves = host->saved.size();
    picker.answer = QColor("#102030");
    colors->_pick();
    EXPECT_EQ(host->saved.size(), saves + 1);
    EXPECT_EQ(host->saved.back()["overlay_color"], "#102030");
    EXPECT_EQ(host->field.text(), "#102030");
    EXPECT_EQ(host->seg.index(), 2);
}

TEST_F(SaveMeColorsTest, AFailedSaveLogsNothing) {
    build("parkour", {{"overlay_background", "dark"}, {"overlay_color", "#ABCDEF"}});
    host->ok = false;
    host->seg.buttons()[1]->click();
    EXPECT_EQ(host->seg.index(), 1);  // the control keeps the choice
    EXPECT_TRUE(colors->set_color("#00FF7F"));
    EXPECT_EQ(host->saved.size(), 2u);
    EXPECT_TRUE(gui.take().empty());
    EXPECT_EQ(preview(), sheet("#14161a"));  // the saved background
}

TEST_F(SaveMeColorsTest, HorrorAndPlayroomsUseTheirOwnSection) {
    for (const char* mode : {"horror", "playrooms"}) {
        build(mode, {{"overlay_background", "dark"}, {"overlay_color", "#123456"}});
        host->field.setText("#1");
        host->seg.buttons()[2]->click();
        EXPECT_EQ(host->saved.back()["overlay_color"], "#123456") << mode;  // never the parkour #111111
        EXPECT_EQ((*s.cfg)[mode]["overlay_background"], "custom") << mode;
        EXPECT_EQ((*s.cfg)["parkour"]["overlay_background"], "green") << mode;
        EXPECT_EQ(preview(), sheet("#123456")) << mode;
    }
}

}  // namespace
}  // namespace ostrel::testing
