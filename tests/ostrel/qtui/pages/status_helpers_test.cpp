// The status pages' shared pieces: the pool world titles and the connection row.

#include "ostrel/qtui/pages/status_helpers.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"

namespace ostrel::qtui::pages {
namespace {

TEST(StatusHelpers, PrettyWorld) {
    const std::string minute = pretty_world("ttw_20261020_113810_a503").toStdString();
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"ttw_20261020_113810_a503", "Fresh world \u00B7 Oct 20, 11:38"},
        {"ttw_20260105_090700_ffff", "Fresh world \u00B7 Jan 5, 9:07"},
        {"ttw_20261231_000500_x", "Fresh world \u00B7 Dec 31, 0:05"},
        {"ttw_20261001_0000", "Fresh world \u00B7 Oct 1, 0:00"},
        {"ttw_20261020_1138", minute},  // only the minute counts
        {"ttw_20240229_2359", "Fresh world \u00B7 Feb 29, 23:59"},
        {"world", "world"},
        {"xttw_20261020_1138", "xttw_20261020_1138"},  // the pattern stands at the start
        {"ttw_2026102_1138", "ttw_2026102_1138"},      // seven date digits
        {"ttw_20261020_113", "ttw_20261020_113"},
        {"ttw_20261320_1138", "ttw_20261320_1138"},  // no month 13
        {"ttw_20250229_1138", "ttw_20250229_1138"},  // no 29 February in 2025
        {"ttw_20261020_2400", "ttw_20261020_2400"},
        {"ttw_20261020_1160", "ttw_20261020_1160"},
        {"", "\u2013"},
        {std::nullopt, "\u2013"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in.value_or("(absent)"));
        const std::optional<std::string_view> arg = in ? std::optional<std::string_view>(*in) : std::nullopt;
        EXPECT_EQ(pretty_world(arg).toStdString(), out);
    }
}

// Off air in a simulated run: the modes without Go LIVE point at the Gifts page's Test buttons only
// where a gift is assigned there; an empty page has none. A Connect pressed meanwhile leaves its
// answer before the advice, in either kind of mode.
TEST(StatusHelpers, SimulatedLiveOffPointsOnlyAtTestButtonsThatExist) {
    const Json snap =
        Json::parse(R"({"simulate": true, "sim_live": false, "tiktok": {"state": "DISCONNECTED"}})");
    Json tried = snap;
    tried["tiktok"]["detail"] = "@sweeper is not LIVE";
    const std::string answer = "@sweeper is not LIVE \u00B7 ";
    const std::string lead =
        "Simulated LIVE is off, and this mode has no Go LIVE (a simulated LIVE ends at a mode switch). ";
    const std::string tests = lead + "Try gifts here with the Gifts page's Test buttons";
    const std::string none =
        lead + "Give a gift an action on the Gifts page, then try it with its Test button";
    const Json assigned = Json::parse(R"({"gifts": {"Rose": "pk_up_1"}})");
    const Json empty = Json::parse(R"({"gifts": {"_names": {}}})");
    const struct {
        const char* what;
        const Json* cfg;
        std::string text;
    } cases[] = {
        {"a gift assigned", &assigned, tests},
        {"an empty Gifts page", &empty, none},
        {"no configuration", nullptr, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sim_live_off_detail(snap, false, c.cfg).value_or("").toStdString(), c.text);
        EXPECT_EQ(sim_live_off_detail(tried, false, c.cfg).value_or("").toStdString(), answer + c.text);
    }
    const std::string go_live = "Simulated LIVE is off: press Go LIVE on the Gameplay page";
    EXPECT_EQ(sim_live_off_detail(snap, true, &empty).value_or("").toStdString(), go_live);
    EXPECT_EQ(sim_live_off_detail(tried, true, &empty).value_or("").toStdString(), answer + go_live);
}

TEST(StatusHelpers, StateNameTable) {
    ASSERT_EQ(TT_NAMES.size(), 4u);
    const char* states[] = {"DISCONNECTED", "CONNECTING", "CONNECTED", "RECONNECTING"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(TT_NAMES[i].first, states[i]);
    EXPECT_EQ(tt_name("RECONNECTING"), QString::fromUtf8("Reconnecting\u2026"));
    EXPECT_EQ(mob_name("\u00e9LAN_vital"), QString::fromUtf8("\u00c9lan Vital"));
}

// Counts paint events of the watched widgets.
class Paints : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count[o];
        return false;
    }
    std::map<QObject*, int> count;
};

class ConnRowTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        row = new ConnRow("TikTok");  // top level: the fixture deletes it
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    ConnRow* row = nullptr;
};

TEST_F(ConnRowTest, BuiltAsARowAndUnchangedBySameValues) {
    EXPECT_EQ(row->objectName(), "Subtle");
    EXPECT_EQ(row->lay->contentsMargins(), QMargins(14, 12, 14, 12));
    EXPECT_EQ(row->lay->spacing(), 12);
    EXPECT_EQ(row->dot->size(), QSize(10, 10));
    EXPECT_EQ(row->dot->color(), "muted");
    EXPECT_EQ(row->name->text(), "TikTok");
    EXPECT_EQ(row->name->property("role").toString(), "strong");
    EXPECT_EQ(row->detail->property("role").toString(), "muted");
    EXPECT_TRUE(row->detail->wordWrap());
    EXPECT_TRUE(row->detail->text().isEmpty());

    row->resize(500, 60);
    row->show();
    row->set("live", "Connected to @anna");
    settle();
    Paints paints;
    row->dot->installEventFilter(&paints);
    row->detail->installEventFilter(&paints);
    row->set("live", "Connected to @anna");
    settle();
    EXPECT_EQ(paints.count[row->dot], 0);
    EXPECT_EQ(paints.count[row->detail], 0);
    row->set("#EF4444", "Connected to @anna");
    settle();
    EXPECT_GT(paints.count[row->dot], 0);
    EXPECT_EQ(row->dot->color(), "#EF4444");
    EXPECT_EQ(row->name->text(), "TikTok");
}

// The detail's room is the same for a short and a long text (a longer one is cut, whole in its
// tooltip), so the button beside it never moves; the column takes the spare width.
TEST_F(ConnRowTest, ALongDetailKeepsTheRowAndAppendedWidgetsSitRight) {
    auto* btn = new QPushButton("Connect");
    row->lay->addWidget(btn);
    row->resize(420, row->heightForWidth(420));
    row->show();
    row->set("muted", "short");
    settle();
    const int room = row->heightForWidth(420);
    const QRect at = btn->geometry();
    const QString reason = QString("a long reason why the connection failed ").repeated(6);
    row->set("muted", reason);
    settle();
    EXPECT_EQ(row->heightForWidth(420), room);
    EXPECT_EQ(btn->geometry(), at);
    EXPECT_TRUE(row->detail->is_cut());
    EXPECT_EQ(row->detail->text(), reason);
    EXPECT_EQ(row->detail->shown_lines(row->detail->width()).size(), ConnRow::DETAIL_LINES);

    row->resize(800, row->heightForWidth(800));
    settle();
    EXPECT_GT(btn->x(), row->detail->geometry().right());
    EXPECT_GT(btn->x(), row->dot->x());
    // The column takes the spare width: it ends one spacing before the button.
    EXPECT_EQ(row->detail->geometry().right() + 1 + 12, btn->x());
}

TEST_F(ConnRowTest, TokenColourFollowsTheTheme) {
    row->set("warn_fg", "");
    auto centre = [this] { return row->dot->grab().toImage().pixelColor(5, 5).name(); };
    const QString before = centre();
    EXPECT_EQ(before, theme::tok("warn_fg").name());
    theme::manager()->toggle();
    const QString after = centre();
    EXPECT_EQ(after, theme::tok("warn_fg").name());
    EXPECT_NE(before, after);
    theme::manager()->toggle();
}

}  // namespace
}  // namespace ostrel::qtui::pages
