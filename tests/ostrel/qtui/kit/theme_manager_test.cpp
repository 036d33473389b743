/*
 * Checks which theme a ThemeManager starts with, what it writes back to its QSettings store, and
 * how a change reaches the application's style sheet, the changed signal and the colours from
 * theme::tok. A case fills a store before it builds the manager, because the constructor is what
 * reads the stored name and revision and settles them. The tests around theme::install depend on
 * state that lasts for the whole process, so they skip themselves once a manager exists.
 */
#include "ostrel/qtui/kit/look/theme_manager.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QSettings>
#include <QStyle>
#include <optional>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/look/stylesheet.hpp"
#include "ostrel/qtui/kit/look/wheel_guard.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui {
namespace {

namespace fs = std::filesystem;
using theme::ThemeManager;

class ThemeTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The native store of this test: $XDG_CONFIG_HOME/Velmora/Velmora.conf under a folder of
        // its own (Qt reads XDG_CONFIG_HOME once per process).
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(config_.path().string()));
    }
    void TearDown() override {
        // Install sets a hook that captures a local vector by reference. The hook is static, so it
        // is cleared here before a manager built by a later test could call it.
        ThemeManager::set_created_hook_for_tests({});
        KitTest::TearDown();
    }
    std::unique_ptr<QSettings> ini(const char* name = "store.ini") {
        return std::make_unique<QSettings>(QString::fromStdString((dir_.path() / name).string()),
                                           QSettings::IniFormat);
    }
    // Syncs first, to write pending changes and pick up what another QSettings object stored in
    // the same file. An absent key gives nullopt, which keeps it apart from a key holding an empty
    // text.
    static std::optional<std::string> value(QSettings& s, const char* key) {
        s.sync();
        if (!s.contains(key)) return std::nullopt;
        return s.value(key).toString().toStdString();
    }

    testing::TempDir dir_;
    testing::TempDir config_;
};

using Opt = std::optional<std::string>;

TEST_F(ThemeTest, StoredThemeAndRevision) {
    struct Case {
        const char* what;
        Opt theme_before, rev_before;
        const char* expected;
        Opt theme_after, rev_after;
    };
    const Opt REV = "night-2026-11-23";
    // A stored name counts only while the stored revision equals REV: light with night-2025-01-01
    // becomes dark, and both keys are rewritten. With the current revision an unknown name is left
    // in the store, so sepia stays there although the manager runs as dark.
    const Case cases[] = {
        {"empty store", {}, {}, "dark", "dark", REV},
        {"light, current revision", "light", REV, "light", "light", REV},
        {"light, no revision", "light", {}, "dark", "dark", REV},
        {"light, older revision", "light", "night-2025-01-01", "dark", "dark", REV},
        {"unknown name, current revision", "sepia", REV, "dark", "sepia", REV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's description doubles as its file name, so it starts from an empty store.
        auto store = ini(c.what);
        if (c.theme_before) store->setValue("theme", QString::fromStdString(*c.theme_before));
        if (c.rev_before) store->setValue("theme_rev", QString::fromStdString(*c.rev_before));
        store->sync();
        ThemeManager m(*qApp, store.get());
        EXPECT_EQ(m.name().toStdString(), c.expected);
        EXPECT_EQ(value(*store, "theme"), c.theme_after);
        EXPECT_EQ(value(*store, "theme_rev"), c.rev_after);
    }
}

TEST_F(ThemeTest, DefaultStoreFirstStartAndMigration) {
    {
        // The older store's light is taken over, then the revision rule makes it dark.
        QSettings old("Larkvane", "Larkvane");
        old.setValue("theme", "light");
        old.sync();
        // Without a store argument the manager opens the Velmora store. No revision is there yet,
        // so the light copied from the old store does not survive the start.
        ThemeManager m(*qApp);
        EXPECT_EQ(m.name(), "dark");
        QSettings own("Velmora", "Velmora");
        EXPECT_EQ(value(own, "theme"), Opt("dark"));
        EXPECT_EQ(value(own, "theme_rev"), Opt("night-2026-11-23"));
        EXPECT_EQ(value(old, "theme"), Opt("light"));  // never written
    }
    // Read as plain text, past QSettings, to prove that SetUp's path is where the values landed.
    // The manager and the settings objects are gone by now, so their changes are on disk.
    std::string conf = testing::read_file(config_.path() / "Velmora" / "Velmora.conf");
    EXPECT_NE(conf.find("theme=dark"), std::string::npos) << conf;
    EXPECT_NE(conf.find("theme_rev=night-2026-11-23"), std::string::npos) << conf;

    // A store handed to the constructor is not migrated.
    auto store = ini();
    store->setValue("theme_rev", "night-2026-11-23");
    store->sync();
    // The old store still says light. With the current revision in place a migration would have
    // kept it, so dark, with no theme key written, shows that none took place.
    ThemeManager m(*qApp, store.get());
    EXPECT_EQ(m.name(), "dark");
    EXPECT_EQ(value(*store, "theme"), Opt{});
}

TEST_F(ThemeTest, MigrationKeepsAChoiceMadeWithTheCurrentRevision) {
    QSettings old("Larkvane", "Larkvane");
    old.setValue("theme", "light");
    QSettings own("Velmora", "Velmora");
    // The revision is current but no theme is stored beside it, so the old store's light is copied
    // over and the revision rule has no reason to replace it.
    own.setValue("theme_rev", "night-2026-11-23");
    own.sync();
    old.sync();
    ThemeManager m(*qApp);
    EXPECT_EQ(m.name(), "light");
    EXPECT_EQ(value(own, "theme"), Opt("light"));
}

TEST_F(ThemeTest, SetToggleAndSignals) {
    auto store = ini();
    ThemeManager m(*qApp, store.get());
    std::vector<QString> seen;
    QObject::connect(&m, &ThemeManager::changed, &m, [&](const QString& n) { seen.push_back(n); });

    m.set("sepia");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(m.name(), "dark");
    EXPECT_EQ(value(*store, "theme"), Opt("dark"));

    // Changed behind the manager's back, so that the write made by set shows even though the name
    // stays the same.
    store->setValue("theme", "scratch");
    m.set("dark");  // the current name: stored, applied, signalled again
    EXPECT_EQ(seen, std::vector<QString>{"dark"});
    EXPECT_EQ(value(*store, "theme"), Opt("dark"));

    m.toggle();
    EXPECT_EQ(m.name(), "light");
    EXPECT_EQ(value(*store, "theme"), Opt("light"));
    EXPECT_EQ(qApp->styleSheet().toStdString(), theme::stylesheet(theme::LIGHT));
    m.toggle();
    EXPECT_EQ(m.name(), "dark");
    EXPECT_EQ(qApp->styleSheet().toStdString(), theme::stylesheet(theme::DARK) + cardstyle::extra_qss());
    EXPECT_EQ(seen, (std::vector<QString>{"dark", "light", "dark"}));
    EXPECT_EQ(cardstyle::extra_qss(),
              "\nQFrame#Card, QFrame#Tile { background: transparent; border: none; border-radius: 20px; }\n"
              "QFrame#Subtle, QFrame#PoolRow { background: rgba(0,0,0,0.18); border: none; border-radius: "
              "14px; }\n");
}

TEST_F(ThemeTest, BeforeInstall) {
    if (theme::manager()) GTEST_SKIP() << "this process installed a theme already (run one test per process)";
    EXPECT_EQ(theme::manager(), nullptr);
    EXPECT_EQ(wheelguard::guard(), nullptr);
    // With no manager yet, tok answers from the dark table: this is the accent that Install sees
    // after it switches to dark.
    EXPECT_EQ(theme::tok("accent").name(QColor::HexRgb).toUpper(), "#6D5BFF");
    EXPECT_FALSE(theme::tok("glass").isValid());  // an rgba(...) text is no colour name
    EXPECT_THROW(theme::tok("no-such-token"), std::out_of_range);
}

TEST_F(ThemeTest, Install) {
    if (theme::manager()) GTEST_SKIP() << "this process installed a theme already (run one test per process)";
    auto store = ini();
    store->setValue("theme", "light");
    store->setValue("theme_rev", "night-2026-11-23");
    std::vector<QString> seen;
    // The hook gets the manager before its start theme is signalled. Connecting after install
    // returns would miss that signal, and seen would stay empty.
    ThemeManager::set_created_hook_for_tests([&](ThemeManager& m) {
        QObject::connect(&m, &ThemeManager::changed, &m, [&](const QString& n) { seen.push_back(n); });
    });
    ThemeManager* m = theme::install(*qApp, store.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(theme::manager(), m);
    EXPECT_EQ(seen, std::vector<QString>{"light"});
    // Under a style sheet the application's style wraps the chosen one.
    QString sheet = qApp->styleSheet();
    qApp->setStyleSheet("");
    EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
    qApp->setStyleSheet(sheet);
    EXPECT_EQ(QApplication::font().family(), "Inter Tight");
    EXPECT_EQ(QApplication::font().pixelSize(), 14);
    EXPECT_NE(wheelguard::guard(), nullptr);
    EXPECT_EQ(QFont::substitute("Segoe UI Emoji").toLower(), "noto color emoji");
    EXPECT_EQ(theme::tok("accent").name().toUpper(), "#4F46E5");
    m->set("dark");
    EXPECT_EQ(theme::tok("accent").name().toUpper(), "#6D5BFF");
    EXPECT_EQ(theme::here(), ROOT());
}

}  // namespace
}  // namespace ostrel::qtui
