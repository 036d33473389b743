// What the texts about a missing piece of the installation tell the streamer to do, per front:
// only the Qt window has the setup guide, so only its texts may send the streamer there.
#include "ostrel/config/setup_advice.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

using setup_advice::Front;

// The chosen front outlives a test, because the text functions take no front as an argument. The
// destructor puts the window front back even when a test returns early or throws. It sets that
// fixed value rather than the earlier one, so each test selects its own front after creating the
// guard.
struct FrontGuard {
    ~FrontGuard() { setup_advice::set_front(Front::window); }
};

// Holds callables, not finished strings, so that each text is built after set_front has chosen the
// front. eula needs a path and is therefore wrapped in a lambda. The order matters: the window
// test pairs entries with its expected texts by position.
const std::vector<std::pair<const char*, std::function<std::string()>>> TEXTS = {
    {"server step", setup_advice::server_step},
    {"paper.jar", setup_advice::paper_jar},
    {"eula", [] { return setup_advice::eula("/srv/server/eula.txt"); }},
    {"java", setup_advice::java},
    {"survival first", setup_advice::survival_first},
};

TEST(SetupAdvice, TheQtWindowKeepsTheGuidesWords) {
    FrontGuard guard;
    setup_advice::set_front(Front::window);
    const std::vector<std::string> expected = {
        "Open the setup guide (Account & updates) and run the Server step.",
        "open the setup guide (Account & updates) and run the Server step",
        "open the setup guide (Account & updates)",
        "open the setup guide (Account & updates) and click Install what Velmora needs",
        "start Survival Velmora once (or run its setup guide)",
    };
    // The loop runs to the size of TEXTS and indexes both lists, so a new entry there needs its
    // text at the same position in expected.
    for (std::size_t i = 0; i < TEXTS.size(); ++i) EXPECT_EQ(TEXTS[i].second(), expected[i]) << TEXTS[i].first;
}

TEST(SetupAdvice, TheOtherFrontsNameNoControlOfTheQtWindow) {
    FrontGuard guard;
    // The search is case-sensitive. The last fragment keeps its closing bracket to match the end
    // of the window's "(or run its setup guide)".
    const char* qt_only[] = {"Account & updates", "Install what Velmora needs", "Server step", "install.bat",
                             "its setup guide)"};
    for (const Front front : {Front::tk, Front::console}) {
        setup_advice::set_front(front);
        for (const auto& [name, text_of] : TEXTS) {
            SCOPED_TRACE(std::string(name) + (front == Front::tk ? " (Tk)" : " (console)"));
            const std::string text = text_of();
            EXPECT_FALSE(text.empty());
            for (const char* word : qt_only) EXPECT_EQ(text.find(word), std::string::npos) << text;
        }
        EXPECT_EQ(setup_advice::eula("/srv/server/eula.txt"),
                  "read https://aka.ms/MinecraftEULA, then set eula=true in /srv/server/eula.txt");
    }
    setup_advice::set_front(Front::tk);
    // The two fronts spell the command differently, so each check finds only its own spelling:
    // "ostrel-cli java-check" here, "OSTREL java-check" for the console.
    EXPECT_NE(setup_advice::java().find("ostrel-cli java-check"), std::string::npos);
    setup_advice::set_front(Front::console);
    EXPECT_NE(setup_advice::java().find("OSTREL java-check"), std::string::npos);
}

// The steps the engine's texts name, in each front's own words: the Tk window's buttons, the Qt
// window's, the console's commands.
TEST(SetupAdvice, EachFrontNamesItsOwnControls) {
    FrontGuard guard;
    struct Row {
        Front front;
        const char* resume;
        const char* connect;
    };
    for (const Row& r : {Row{Front::window, "click 'Resume interactions'", "click 'Connect'"},
                         Row{Front::tk, "click 'Resume spawning and gifts'", "click 'Connect to TikTok'"},
                         Row{Front::console, "type resume", "type connect"}}) {
        setup_advice::set_front(r.front);
        EXPECT_EQ(setup_advice::resume_step(), r.resume);
        EXPECT_EQ(setup_advice::connect_step(), r.connect);
    }
}

}  // namespace
}  // namespace ostrel::testing
