/*
 * Builds the light and night style sheets and checks them as text, as the style Qt resolves from
 * them, and as rendered pixels whose contrast is measured. Making a sheet also writes the SVG
 * pictures it names into a folder under TMPDIR, so the later tests check which folder is picked,
 * what is written there and when it goes. The folder choice is remembered within the process,
 * which is why tests that change TMPDIR or imitate a later run make the code forget it first.
 * Theme settings apply to the whole application, so the pixel tests call apply() before they make
 * their widgets.
 */
#include "ostrel/qtui/kit/look/stylesheet.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <cerrno>
#include <optional>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/picture_folder.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::qtui {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each test gets its own temporary folder as TMPDIR, so the picture folder starts empty.
class SheetTest : public testing::KitTest {
protected:
    // The members below are built before this runs, so TMPDIR already names the new folder when
    // the remembered one is dropped.
    void SetUp() override {
        KitTest::SetUp();
        look::forget_picture_folder_for_tests();
    }
    void TearDown() override {
        // The write hooks capture locals of a test by reference, so none may stay installed once
        // the test body has returned.
        look::set_picture_write_for_tests({});
        look::forget_picture_folder_for_tests();
        KitTest::TearDown();
    }
    fs::path shared() const { return tmp_.path() / "larkvane_ui"; }
    // Names without their paths, as a set, so the order of the directory listing doesn't matter. A
    // missing folder throws, so a check for an empty set also proves that the folder exists.
    std::set<std::string> files_in(const fs::path& folder) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }

    // Must stay above env_, which reads its path. Destruction runs the other way round: TMPDIR is
    // restored first, then the folder goes.
    TempDir tmp_;
    testing::ScopedEnv env_{"TMPDIR", tmp_.path().string()};
};

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.ends_with(tail);
}

TEST_F(SheetTest, LightSheetText) {
    std::string s = theme::stylesheet(theme::LIGHT);
    EXPECT_TRUE(s.starts_with("\n* { font-family: \"Inter Tight\";")) << s.substr(0, 60);
    EXPECT_TRUE(ends_with(s, "QMessageBox QLabel { font-size: 14px; }"));
    // The aura switch and the danger button belong to the night sheet alone.
    EXPECT_EQ(s.find("switch_aura_on_v1"), std::string::npos);
    EXPECT_EQ(s.find("kind=\"danger\""), std::string::npos);
    EXPECT_NE(s.find("QWidget#PageBody, QScrollArea#Page, QScrollArea#Page > QWidget#qt_scrollarea_viewport "
                     "> QWidget { "
                     "background: "
                     "#F4F5F7; }"),
              std::string::npos);
    EXPECT_NE(s.find("QWidget#EditorBody { background: #FFFFFF; }"), std::string::npos);
    EXPECT_NE(s.find("QLabel[role=\"h1\"] { font-size: 30px; font-weight: 800; }"), std::string::npos);
}

TEST_F(SheetTest, NightSheetText) {
    std::string s = theme::stylesheet(theme::DARK);
    EXPECT_NE(s.find("QWidget#PageBody, QScrollArea#Page, QScrollArea#Page > QWidget#qt_scrollarea_viewport "
                     "> QWidget { "
                     "background: "
                     "transparent; }"),
              std::string::npos);
    EXPECT_NE(s.find("QWidget#EditorBody { background: transparent; }"), std::string::npos);
    auto base_h1 = s.find("QLabel[role=\"h1\"] { font-size: 36px; font-weight: 800; }");
    auto night_h1 = s.find("QLabel[role=\"h1\"] { font-size: 40px; font-weight: 300; }");
    ASSERT_NE(base_h1, std::string::npos);
    ASSERT_NE(night_h1, std::string::npos);
    // Both rules have the same selector, so the later one wins in Qt. If the order were swapped,
    // night headings would come out at 36px and weight 800 instead of 40px and 300.
    EXPECT_LT(base_h1, night_h1);
    EXPECT_NE(s.find("QPushButton[kind=\"danger\"]"), std::string::npos);
    EXPECT_TRUE(ends_with(s, "QDialog { background: #0D0B18; }"));
    // A placeholder left unfilled would reach Qt as plain text inside a rule.
    EXPECT_EQ(s.find('{' + std::string("arrow}")), std::string::npos);
    EXPECT_EQ(s.find("@{"), std::string::npos);
    // Every picture: a forward-slash path in double quotes.
    std::regex url(R"re(url\(([^)]*)\))re");
    int count = 0;
    for (std::sregex_iterator it(s.begin(), s.end(), url), end; it != end; ++it) {
        std::string arg = (*it)[1];
        SCOPED_TRACE(arg);
        ++count;
        // Two quotes and at least one character between them. It is an ASSERT because the lines
        // below index into the string.
        ASSERT_GE(arg.size(), 3u);
        EXPECT_EQ(arg.front(), '"');
        EXPECT_EQ(arg.back(), '"');
        EXPECT_EQ(arg[1], '/');
        EXPECT_EQ(arg.find('\\'), std::string::npos);
    }
    EXPECT_EQ(count, 7);  // arrow, four switches; the night arrow and "on" switch
}

// One widget of every styled object name and property value, so Qt parses every rule.
QWidget* every_styled_widget() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    // A null prop or name leaves that part unset, which gives plain labels that are matched by
    // object name alone.
    auto label = [&](const char* prop, const char* value, const char* name = nullptr) {
        auto* l = new QLabel("Text 123");
        if (prop) l->setProperty(prop, value);
        if (name) l->setObjectName(name);
        v->addWidget(l);
        return l;
    };
    for (const char* role :
         {"h1",        "stageH1", "stageSub", "section",  "setting",   "hint",      "stageTitle",
          "stageLine", "kicker",  "setupH1",  "subtitle", "cardTitle", "statLabel", "statValue",
          "note",      "strong",  "name",     "muted",    "muted14",   "small",     "worldName",
          "giftName",  "rowName", "field",    "error",    "link"}) {
        // The object name lets a test fetch one label with findChild, for example "role_h1".
        label("role", role)->setObjectName(QString("role_") + role);
    }
    for (const char* tone : {"ok", "warn", "muted", "accent", "gold"}) {
        label("pill", tone)->setObjectName(QString("pill_") + tone);
    }
    label("pill", "ok")->setProperty("big", "1");
    for (const char* name : {"InfoDot", "Bubble", "SaveMsg", "SaveDot", "AppName"})
        label(nullptr, nullptr, name);
    for (const char* name : {"Card", "Tile", "WarnCard", "Subtle", "PoolRow", "Toolbar", "Divider",
                             "Segmented", "SetupCard", "Preview", "Header", "ModeMenu"}) {
        auto* f = new QFrame;
        f->setObjectName(name);
        v->addWidget(f);
    }
    for (const char* kind :
         {"tab", "round", "primary", "gold", "seg", "step", "modepick", "moderow", "link", "danger"}) {
        auto* b = new QPushButton("Button");
        b->setProperty("kind", kind);
        b->setObjectName(QString("kind_") + kind);
        v->addWidget(b);
    }
    for (const char* size : {"big", "small"}) {
        auto* b = new QPushButton("Sized");
        b->setProperty("btnSize", size);
        v->addWidget(b);
    }
    auto* step = new QPushButton("Step");
    // One button carries the kind and both state properties, so the rules for a current and for a
    // done step apply to it together.
    step->setProperty("kind", "step");
    step->setProperty("current", "1");
    step->setProperty("done", "1");
    v->addWidget(step);
    auto* search = new QLineEdit;
    search->setObjectName("Search");
    v->addWidget(search);
    auto* log = new QPlainTextEdit;
    log->setObjectName("Log");
    v->addWidget(log);
    auto* combo = new QComboBox;
    combo->addItems({"a", "b"});
    // An editable combo box holds a line edit of its own, so the rules for that inner field are
    // used too.
    combo->setEditable(true);
    v->addWidget(combo);
    auto* check = new QCheckBox("Switch");
    check->setChecked(true);
    v->addWidget(check);
    v->addWidget(new QRadioButton("Radio"));
    auto* big = new QSlider(Qt::Horizontal);
    big->setObjectName("Big");
    v->addWidget(big);
    v->addWidget(new QSlider(Qt::Horizontal));
    auto* scroll = new QScrollArea;
    scroll->setObjectName("Page");
    auto* body = new QWidget;
    body->setObjectName("PageBody");
    // setWidget() puts the body under the viewport, which Qt itself names qt_scrollarea_viewport.
    // That gives the parent chain that the sheet's "QScrollArea#Page >
    // QWidget#qt_scrollarea_viewport > QWidget" selector needs.
    scroll->setWidget(body);
    v->addWidget(scroll);
    auto* editor = new QWidget;
    editor->setObjectName("EditorBody");
    v->addWidget(editor);
    return page;
}

// The widget drawn alone on a transparent picture (no window background).
QImage render_alone(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Sets palette and sheet for the whole application, and they stay until the next call. Call it
// before making the widgets to be measured.
void apply(const theme::ThemeTable& t) {
    QApplication::setPalette(theme::palette(t));
    qApp->setStyleSheet(QString::fromStdString(theme::stylesheet(t)));
}

TEST_F(SheetTest, QtResolvesTheSheets) {
    struct Case {
        const theme::ThemeTable* table;
        int h1_px, h1_weight, stat_px, stat_weight;
        QColor primary_face;
    };
    const Case cases[] = {
        {&theme::LIGHT, 30, 800, 34, 800, QColor(0x4F, 0x46, 0xE5)},
        {&theme::DARK, 40, 300, 36, 300, QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table->night() ? "night" : "light");
        apply(*c.table);
        QWidget* page = every_styled_widget();
        page->resize(400, 2400);
        // Showing the page and running its events polishes the widgets, after which font() returns
        // the sizes and weights from the sheet.
        page->show();
        QApplication::processEvents();
        auto* h1 = page->findChild<QLabel*>("role_h1");
        auto* stat = page->findChild<QLabel*>("role_statValue");
        ASSERT_TRUE(h1 && stat);
        EXPECT_EQ(h1->font().pixelSize(), c.h1_px);
        EXPECT_EQ(h1->font().weight(), c.h1_weight);
        EXPECT_EQ(stat->font().pixelSize(), c.stat_px);
        EXPECT_EQ(stat->font().weight(), c.stat_weight);

        auto* primary = page->findChild<QPushButton*>("kind_primary");
        ASSERT_TRUE(primary);
        QImage face = render_alone(primary);
        // Five pixels below the top edge at mid-width: on the filled face, but above the button's
        // text.
        EXPECT_TRUE(testing::pixel_near(face, QPoint(face.width() / 2, 5), c.primary_face));
        delete page;
    }
    // The night "ok" pill over black: rgba(52,211,153,0.12).
    QImage pill = render_alone([] {
        auto* l = new QLabel("ok");
        l->setProperty("pill", "ok");
        l->adjustSize();
        l->show();
        return l;
    }());
    // Each channel is 0.12 of the pill's colour over black: 52 gives 6.24, 211 gives 25.32 and 153
    // gives 18.36, hence (6, 25, 18).
    EXPECT_TRUE(testing::pixel_near(pill, QPoint(3, pill.height() / 2), QColor(6, 25, 18)));
    // No parse warning: checked by the fixture's tear-down.
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is turned from its gamma-coded value into linear light,
    // then weighted by how bright the eye sees it. The weights add up to 1, so white gives 1 and
    // black gives 0.
    auto lum = [](const QColor& c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    // The lighter colour always goes on top, so the order of the arguments doesn't matter. Black
    // and white give 1.05 / 0.05 = 21, and two equal colours give 1, the lowest result.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The label's contrast in a rendered widget: against its face (the pixel at `face_at`), the pixel
// in the text's box that differs most.
double label_contrast(QWidget& w, const theme::ThemeTable& t, QPoint face_at, QRect text_box,
                      std::optional<QColor> ground = std::nullopt) {
    // The widget is never shown, so it is polished here to have the sheet's fonts and colours
    // before it is drawn.
    w.ensurePolished();
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    // A label paints no ground of its own, so the picture starts out in the colour behind it: the
    // given ground, or else the theme's page colour.
    img.fill(ground ? *ground : QColor(QString::fromLatin1(t.at("page").data(), qsizetype(t.at("page").size()))));
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor face = img.pixelColor(face_at);
    // Smoothed glyph edges blend text and face and so lower the ratio. Taking the maximum finds a
    // pixel in the middle of a stroke, where the text has its full colour.
    double most = 1.0;
    // Clipped to the picture, because the box comes from the caller and pixelColor() must not be
    // asked for a point outside.
    text_box &= img.rect();
    for (int y = text_box.top(); y <= text_box.bottom(); ++y)
        for (int x = text_box.left(); x <= text_box.right(); ++x)
            most = std::max(most, contrast(face, img.pixelColor(x, y)));
    return most;
}

// Every text on its ground, in both themes and in every state a control has, disabled included:
// an enabled label reads at 4.5:1 or more, a disabled one still at 3:1, and a disabled button
// reads as disabled: a default one's label stands out by well under half as much as an enabled
// one's, a primary one loses its filled face.
TEST_F(SheetTest, EveryTextReadsInEveryState) {
    // Holds a factory rather than a widget, because each theme and state is measured on a fresh
    // widget made after the theme was applied.
    struct Kind {
        const char* name;
        std::function<QWidget*()> make;
        bool button_face;  // the face is the widget's own (else the page behind it)
    };
    // An empty kind or size sets no property at all, so the widget gets the rules for a plain
    // button.
    auto push = [](const char* kind, const char* size = "") {
        return [kind, size]() -> QWidget* {
            auto* b = new QPushButton("MWM");
            if (*kind) b->setProperty("kind", kind);
            if (*size) b->setProperty("btnSize", size);
            return b;
        };
    };
    auto label = [](const char* role) {
        return [role]() -> QWidget* {
            auto* l = new QLabel("MWM");
            l->setAlignment(Qt::AlignCenter);
            if (*role) l->setProperty("role", role);
            return l;
        };
    };
    const std::vector<Kind> kinds = {
        {"button", push(""), true},
        {"small button", push("", "small"), true},
        {"primary", push("primary"), true},
        {"small primary", push("primary", "small"), true},
        {"gold", push("gold"), true},
        {"line edit", [] { auto* e = new QLineEdit("MWM"); e->setAlignment(Qt::AlignCenter); return static_cast<QWidget*>(e); }, true},
        {"label", label(""), false},
        {"muted label", label("muted"), false},
        {"small label", label("small"), false},
        {"field label", label("field"), false},
        {"error label", label("error"), false},
    };
    for (const auto* t : {&theme::LIGHT, &theme::DARK}) {
        apply(*t);
        for (const Kind& k : kinds) {
            // Keeps the enabled ratio for the message of a failing disabled check, which is why
            // the enabled state has to come first in the loop.
            double on = 0;
            for (const bool enabled : {true, false}) {
                SCOPED_TRACE(std::string(t->night() ? "night " : "light ") + k.name + (enabled ? "" : " disabled"));
                std::unique_ptr<QWidget> w(k.make());
                w->setEnabled(enabled);
                // The floor of 42 keeps the text box below usable: it is the height less 16, so at
                // least 26 rows are scanned.
                w->resize(160, std::max(42, w->sizeHint().height()));
                // A control is sampled 8 pixels inside its left edge, clear of the text box that
                // starts at column 50. A label is sampled near its corner, where the page shows
                // through.
                const QPoint face = k.button_face ? QPoint(8, w->height() / 2) : QPoint(2, 2);
                const double c = label_contrast(*w, *t, face, QRect(50, 8, 60, w->height() - 16));
                if (enabled) {
                    on = c;
                    EXPECT_GE(c, 4.5);
                } else {
                    EXPECT_GE(c, 3.0) << "enabled " << on;
                }
            }
        }
    }
}

// The stage is dark in both themes: its eyebrow, title and line read at 4.5:1 on its veil.
TEST_F(SheetTest, StageTextsReadOnTheDarkStageInBothThemes) {
    // Passed as the ground in place of the page colour. With the light page behind them, these
    // texts would be measured against a background they are not meant for.
    const QColor veil("#1B1830");
    for (const auto* t : {&theme::LIGHT, &theme::DARK}) {
        apply(*t);
        for (const char* role : {"stageKicker", "stageH1", "stageSub"}) {
            SCOPED_TRACE(std::string(t->night() ? "night " : "light ") + role);
            auto w = std::make_unique<QLabel>("MWM");
            w->setAlignment(Qt::AlignCenter);
            w->setProperty("role", role);
            w->resize(200, std::max(42, w->sizeHint().height()));
            EXPECT_GE(label_contrast(*w, *t, QPoint(2, 2), QRect(30, 4, 140, w->height() - 8), veil), 4.5);
        }
    }
}

// The night theme's grey texts sit on glass over the moving light: on a card where a dim glow shows
// through (#413965, measured behind the dashboard's cards) each still reads at 4.5:1.
TEST_F(SheetTest, NightGreysReadOnGlassOverTheGlow) {
    apply(theme::DARK);
    const QColor glow("#413965");
    std::vector<std::pair<std::string, std::function<QWidget*()>>> kinds;
    // The lambdas keep just the pointer to the role. That holds because string literals live as
    // long as the program.
    for (const char* role : {"muted", "small", "field", "note", "section", "statLabel", "subtitle", "muted14", "kicker"})
        kinds.emplace_back(std::string("label ") + role, [role]() -> QWidget* {
            auto* l = new QLabel("MWM");
            l->setAlignment(Qt::AlignCenter);
            l->setProperty("role", role);
            return l;
        });
    for (const char* kind : {"tab", "seg", "danger", "link"})
        kinds.emplace_back(std::string("button ") + kind, [kind]() -> QWidget* {
            auto* b = new QPushButton("MWM");
            b->setProperty("kind", kind);
            return b;
        });
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> w(make());
        w->resize(160, std::max(42, w->sizeHint().height()));
        // The glow is the ground here, and the pixel near the corner gives the colour that the
        // text is compared with. Using the night page colour instead would miss the loss of
        // contrast over a brighter patch.
        EXPECT_GE(label_contrast(*w, theme::DARK, QPoint(2, 2), QRect(30, 4, 100, w->height() - 8), glow), 4.5);
    }
}

TEST_F(SheetTest, DisabledButtonsReadAsDisabled) {
    for (const auto* t : {&theme::LIGHT, &theme::DARK}) {
        apply(*t);
        for (const char* kind : {"", "primary"}) {
            SCOPED_TRACE(std::string(t->night() ? "night " : "light ") + kind);
            // Draws one button in the given state and returns its face colour with the strongest
            // contrast found in the middle columns, 50 to 109, where the centred text lies.
            auto look = [&](bool enabled) {
                QPushButton b("MWM");
                if (*kind) b.setProperty("kind", kind);
                b.setEnabled(enabled);
                b.resize(160, b.sizeHint().height());
                b.ensurePolished();
                QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
                img.fill(tokens::qc(t->at("page")));
                b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
                const QColor face = img.pixelColor(8, img.height() / 2);
                double most = 1.0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 50; x < 110; ++x) most = std::max(most, contrast(face, img.pixelColor(x, y)));
                return std::pair(face, most);
            };
            const auto [on_face, on] = look(true);
            const auto [off_face, off] = look(false);
            // The two kinds are told apart in different ways: a primary button by the change of
            // its face, a default one by its fainter label. With an enabled label at 12:1, for
            // example, the disabled one has to stay below 4.8:1.
            if (*kind) {
                // The filled face goes: a pale (at night a dim) flat one stands in for it.
                EXPECT_GT(contrast(on_face, off_face), 2.5)
                    << on_face.name().toStdString() << " " << off_face.name().toStdString();
            } else {
                // Well under half, so that a glance tells them apart.
                EXPECT_LT(off, 0.4 * on) << "enabled " << on << ", disabled " << off;
            }
        }
    }
}

TEST_F(SheetTest, Palette) {
    for (const auto* t : {&theme::LIGHT, &theme::DARK}) {
        QPalette p = theme::palette(*t);
        EXPECT_EQ(p.color(QPalette::Window), tokens::qc(t->at("page")));
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), tokens::qc(t->at("accent")));
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Base), tokens::qc(t->at("card")));
        // Disabled text takes the "muted" token in all three text roles. A widget that draws from
        // the palette and not from the sheet then looks disabled as well.
        for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
            EXPECT_EQ(p.color(QPalette::Disabled, role), tokens::qc(t->at("muted")));
            EXPECT_EQ(p.color(QPalette::Active, role), tokens::qc(t->at("text")));
        }
    }
    // A role token that is an rgba(...) expression never becomes a colour: a table whose "page"
    // is one cannot make a palette.
    auto bad = theme::DARK_TOKENS;
    bad[0].value = "rgba(0,0,0,0.5)";
    EXPECT_THROW(theme::palette(theme::ThemeTable(bad)), std::out_of_range);
}

TEST_F(SheetTest, PicturesOfEachTheme) {
    theme::stylesheet(theme::LIGHT);
    // A name holds the shape, for switches 0 or 1 for off or on, and the colours. Another colour
    // therefore means another file, and a picture already there can be kept without reading it.
    EXPECT_EQ(files_in(shared()), (std::set<std::string>{
                                      "arrow_5B6270.svg",
                                      "switch_0_E3E6EB_FFFFFF_C9CED6.svg",
                                      "switch_1_6D5BFF_FFFFFF_8A7CFF.svg",
                                      "switch_0_EEF0F4_D5D9E0_E3E6EB.svg",
                                      "switch_1_C7C3F5_8C84B8_C7C3F5.svg",
                                  }));
    // Both themes share switch_1_6D5BFF_FFFFFF_8A7CFF.svg, and pictures in place are kept.
    // Emptying the folder makes the next listing show what the night theme alone writes.
    for (const auto& e : fs::directory_iterator(shared())) fs::remove(e.path());
    theme::stylesheet(theme::DARK);
    // Six files for the seven references in the night sheet, since both arrow rules use the same
    // picture.
    const std::set<std::string> night = {
        "arrow_A39CC8.svg",
        "switch_0_1B1830_8E88AE_2C2848.svg",
        "switch_1_6D5BFF_FFFFFF_8A7CFF.svg",
        "switch_0_1A1338_4A4270_2A2150.svg",
        "switch_1_3E3284_8C84B8_3E3284.svg",
        "switch_aura_on_v1.svg",
    };
    EXPECT_EQ(files_in(shared()), night);
    struct stat st {};
    ASSERT_EQ(::stat(shared().c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits next to the permissions, so the folder
    // must be exactly 0700 with none of them set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    for (const auto& name : night) {
        SCOPED_TRACE(name);
        std::string text = read_file(shared() / name);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(text.find("<?xml"), std::string::npos);
        QSvgRenderer svg(QString::fromStdString((shared() / name).string()));
        ASSERT_TRUE(svg.isValid());
        QSize canvas = name.starts_with("arrow")         ? QSize(12, 8)
                       : name == "switch_aura_on_v1.svg" ? QSize(40, 24)
                                                         : QSize(36, 22);
        // The default size comes from the SVG itself, so this checks the canvas that each drawing
        // declares.
        EXPECT_EQ(svg.defaultSize(), canvas);
    }
    // The "on" switch shows its knob at (25, 11).
    QSvgRenderer on(QString::fromStdString((shared() / "switch_1_6D5BFF_FFFFFF_8A7CFF.svg").string()));
    QImage img(36, 22, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        on.render(&p);
    }
    // White is the second colour in the file's name, the knob's. The "on" knob sits right of the
    // middle, which is at x = 18.
    EXPECT_TRUE(testing::pixel_near(img, QPoint(25, 11), QColor(255, 255, 255)));
}

TEST_F(SheetTest, PicturesAreWrittenOnceAndKept) {
    fs::create_directories(shared());
    // create_directories() leaves the mode to the umask, so it is set outright to give the folder
    // the mode the code itself uses.
    fs::permissions(shared(), fs::perms::owner_all, fs::perm_options::replace);
    // Not a picture the code would draw. Finding it unchanged afterwards proves that a file is
    // kept for its name, whatever it contains.
    write_file(shared() / "arrow_A39CC8.svg", "<svg>placed before</svg>");
    std::string first = theme::stylesheet(theme::DARK);
    EXPECT_EQ(read_file(shared() / "arrow_A39CC8.svg"), "<svg>placed before</svg>");
    EXPECT_NE(first.find(shared().generic_string() + "/arrow_A39CC8.svg"), std::string::npos);

    auto before = files_in(shared());
    auto stamp = fs::last_write_time(shared() / "switch_aura_on_v1.svg");
    int writes = 0;
    // Counts the calls and passes them on to the real write(), so a picture written by mistake
    // would show up both in the count and in the folder.
    look::set_picture_write_for_tests([&](int fd, const char* data, std::size_t n) {
        ++writes;
        return ::write(fd, data, n);
    });
    EXPECT_EQ(theme::stylesheet(theme::DARK), first);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(files_in(shared()), before);
    EXPECT_EQ(fs::last_write_time(shared() / "switch_aura_on_v1.svg"), stamp);

    // With the last argument true the state and the three colours play no part: the path is that
    // of the one fixed aura picture.
    std::string aura = theme::_switch_svg(false, "#000000", "#111111", "#222222", true);
    EXPECT_EQ(aura, shared().generic_string() + "/switch_aura_on_v1.svg");
    EXPECT_EQ(theme::_check_svg("#FFFFFF"), shared().generic_string() + "/check_FFFFFF.svg");
}

TEST_F(SheetTest, AFailedWriteLeavesNoPicture) {
    bool fail = true;
    // The first write of the call writes half, then fails.
    look::set_picture_write_for_tests([&](int fd, const char* data, std::size_t n) -> ssize_t {
        if (fail) {
            fail = false;
            // A short count is a legal result of write(), so the writer has to call again for the
            // rest. That second call is the one that fails.
            auto half = ::write(fd, data, n / 2);
            return half;
        }
        // Fails the way a full disk does: -1 with errno set, from which the writer makes its
        // exception.
        errno = ENOSPC;
        return -1;
    });
    EXPECT_THROW(theme::_arrow_svg("#123456"), std::filesystem::filesystem_error);
    // Neither the half-written picture nor a temporary file may stay. A cut-off file under the
    // final name would be kept by later calls as if it were complete.
    EXPECT_TRUE(files_in(shared()).empty());

    look::set_picture_write_for_tests({});
    // The same call works once the real write is back, so a failure is not remembered.
    std::string path = theme::_arrow_svg("#123456");
    std::string text = read_file(path);
    EXPECT_TRUE(text.starts_with("<svg ")) << text;
    EXPECT_TRUE(text.ends_with("</svg>")) << text;
    EXPECT_EQ(files_in(shared()), std::set<std::string>{"arrow_123456.svg"});
}

TEST_F(SheetTest, UntrustedFolderGivesTheUsersOwn) {
    // Four reasons to refuse the shared folder: it is a link, its group can write to it, everyone
    // can write to it, or it belongs to another user.
    enum class Kind { Link, GroupWritable, OtherWritable, OtherOwner };
    for (Kind kind : {Kind::Link, Kind::GroupWritable, Kind::OtherWritable, Kind::OtherOwner}) {
        SCOPED_TRACE(int(kind));
        if (kind == Kind::OtherOwner && ::geteuid() != 0) continue;  // only root can give a folder away
        // A fresh folder for each kind, set as TMPDIR over the fixture's own for this round. The
        // remembered folder has to be forgotten after that, or the choice from the round before
        // would stand.
        TempDir tmp;
        testing::ScopedEnv env("TMPDIR", tmp.path().string());
        look::forget_picture_folder_for_tests();
        fs::path shared = tmp.path() / "larkvane_ui";
        fs::path target = tmp.path() / "victim";
        fs::create_directories(target);
        switch (kind) {
            case Kind::Link:
                fs::create_directory_symlink(target, shared);
                break;
            case Kind::GroupWritable:
                // The mode is set with a separate chmod() because the umask would strip the
                // group's write bit from a mode given at creation.
                fs::create_directories(shared);
                ::chmod(shared.c_str(), 0770);
                break;
            case Kind::OtherWritable:
                fs::create_directories(shared);
                ::chmod(shared.c_str(), 0777);
                break;
            case Kind::OtherOwner:
                fs::create_directories(shared);
                ::chmod(shared.c_str(), 0700);
                ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
                break;
        }
        std::string sheet = theme::stylesheet(theme::LIGHT);
        // The fallback's name ends in the effective user id, so user 1000 gets larkvane_ui-1000.
        const fs::path own = tmp.path() / ("larkvane_ui-" + std::to_string(::geteuid()));
        EXPECT_EQ(look::picture_folder(), own);
        EXPECT_TRUE(fs::exists(own / "arrow_5B6270.svg"));
        // Shows that the link was not followed: no picture landed in the folder it points to.
        EXPECT_TRUE(fs::is_empty(target));
        if (kind != Kind::Link) {
            EXPECT_TRUE(fs::is_empty(shared));
        }
        EXPECT_NE(sheet.find(own.generic_string() + "/switch_"), std::string::npos);

        // A later run takes the same folder again: starts add no folders.
        testing::recreate_application();
        look::forget_picture_folder_for_tests();
        theme::stylesheet(theme::LIGHT);
        EXPECT_EQ(look::picture_folder(), own);
        // The exact listing also catches a leftover: a second start that made one more folder
        // would add a fourth name.
        EXPECT_EQ(files_in(tmp.path()), (std::set<std::string>{"larkvane_ui", own.filename().string(), "victim"}));
    }
}

TEST_F(SheetTest, BothFoldersTakenGiveAPrivateOneThatGoes) {
    const fs::path own = tmp_.path() / ("larkvane_ui-" + std::to_string(::geteuid()));
    const fs::path target = tmp_.path() / "victim";
    fs::create_directories(target);
    fs::create_directory_symlink(target, shared());
    // The user's own folder is refused for the same reason as the shared one, which leaves the
    // third choice: a new folder with a name of its own.
    fs::create_directory_symlink(target, own);
    theme::stylesheet(theme::LIGHT);
    // Copied before the application is recreated, since the folder is looked for afterwards by
    // this path.
    const fs::path used = look::picture_folder();
    EXPECT_NE(used, shared());
    EXPECT_NE(used, own);
    EXPECT_TRUE(used.filename().string().starts_with("larkvane_ui-")) << used;
    EXPECT_EQ(used.parent_path(), tmp_.path());
    EXPECT_TRUE(fs::exists(used / "arrow_5B6270.svg"));
    EXPECT_TRUE(fs::is_empty(target));
    // It goes with the application object (and with the process, through exit_process).
    testing::recreate_application();
    // This folder is removed with the application object, unlike the shared and the per-user one,
    // which stay for the next run.
    EXPECT_FALSE(fs::exists(used));
}

TEST_F(SheetTest, OwnFolderIsReused) {
    // Others can read a 0755 folder but not write to it, so it is accepted, and its mode is then
    // tightened to 0700.
    fs::create_directories(shared());
    ::chmod(shared().c_str(), 0755);
    theme::stylesheet(theme::LIGHT);
    EXPECT_EQ(look::picture_folder(), shared());
    struct stat st {};
    ASSERT_EQ(::stat(shared().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(shared() / "arrow_5B6270.svg"));

    // A later run (a new application object) takes the same folder and its pictures.
    testing::recreate_application();
    // Checked before anything asks for the folder again, so the picture must have outlived the old
    // application object and was not just written anew.
    EXPECT_TRUE(fs::exists(shared() / "arrow_5B6270.svg"));
    EXPECT_EQ(look::picture_folder(), shared());
}

}  // namespace
}  // namespace ostrel::qtui
