// The Tk layer: commands as lists of values, callbacks through the trampoline, timers, posting from
// other threads, message boxes and the start without a display.

#include <atomic>
#include <cmath>
#include <thread>

#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

using TkLayer = TkTest;

// The WCAG contrast of two Tk colours, from the display's own values of them.
double contrast(tk::Session& tk, const std::string& a, const std::string& b) {
    // Tk's winfo rgb gives each channel as 0 to 65535, so dividing by 65535 yields 0 to 1. The
    // weights add up to 1: black comes out as 0 and white as 1.
    const auto luminance = [&](const std::string& colour) {
        const std::vector<std::string> rgb = tk.call_list({"winfo", "rgb", ".", colour});
        double l = 0;
        const double weight[3] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            const double c = std::stod(rgb[static_cast<std::size_t>(i)]) / 65535.0;
            // Undoes the sRGB curve before weighting: a channel at 0.5 counts as about 0.214, not
            // 0.5. Very dark values take the straight part of the curve.
            l += weight[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. Equal colours
    // give 1, black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A disabled control's caption reads against its ground, as the style gives both: every kind of
// control the windows disable.
TEST_F(TkLayer, DisabledCaptionsReadAgainstTheirGround) {
    for (const char* style : {"TButton", "TCheckbutton", "TLabel", "TEntry", "TCombobox"}) {
        SCOPED_TRACE(style);
        const std::string fg = tk->call({"ttk::style", "lookup", style, "-foreground", "disabled"});
        std::string ground = tk->call({"ttk::style", "lookup", style, "-fieldbackground", "disabled"});
        // A style without a field colour gives an empty string here, and its plain background is
        // then the ground.
        if (ground.empty()) ground = tk->call({"ttk::style", "lookup", style, "-background", "disabled"});
        // Both must name a colour before contrast() asks Tk for their values; an empty name is no
        // colour to Tk.
        ASSERT_FALSE(fg.empty());
        ASSERT_FALSE(ground.empty());
        // 4.5 is the WCAG AA minimum for normal text.
        EXPECT_GE(contrast(*tk, fg, ground), 4.5) << fg << " on " << ground;
        // Still apart from an enabled caption.
        EXPECT_NE(fg, tk->call({"ttk::style", "lookup", style, "-foreground"}));
    }
}

TEST_F(TkLayer, AThrowingCallbackReachesTheErrorReportAndTheWindowGoesOn) {
    int calls = 0;
    const std::string b = ".b";
    tk->call({"ttk::button", b, "-text", "x", "-command", tk->command([&] {
                  ++calls;
                  throw std::runtime_error("boom");
              })});
    tk->call({b, "invoke"});  // the caller sees no error
    tk->call({b, "invoke"});
    // Tcl hands background errors to the handler from its event loop, so the reports are awaited
    // by pumping.
    EXPECT_TRUE(pump_until([&] { return bg_errors.size() == 2; }));
    EXPECT_EQ(bg_errors, (std::vector<std::string>{"boom", "boom"}));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(tk->exists(b));
    // A timer's failure takes the same road.
    tk->after(0, [] { throw std::logic_error("late"); });
    // The two earlier reports stay in the list, so the timer's is the third.
    EXPECT_TRUE(pump_until([&] { return bg_errors.size() == 3; }));
    EXPECT_EQ(bg_errors.back(), "late");
}

TEST_F(TkLayer, OutsideTextIsShownAndNeverRunAsTcl) {
    // Evaluating either of the "set ::ran" texts would turn this into 1 or 2; the last check
    // expects it still at 0.
    tk->set_var("ran", "0");
    const std::vector<std::string> texts{"[exec rm -rf ~]",  "$x {",
                                         "[set ::ran 1]",    "a } b \" c \\",
                                         "{*}[set ::ran 2]", "\xF0\x9F\x8C\xB9 Rose"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        tk->call({"ttk::label", ".l", "-text", text});
        EXPECT_EQ(cget(".l", "-text"), text);
        tk->set_var("v", text);
        tk->call({"ttk::entry", ".e", "-textvariable", "v"});
        EXPECT_EQ(tk->call({".e", "get"}), text);
        // The next round creates widgets under the same paths, which Tk refuses while the old ones
        // exist.
        tk->call({"destroy", ".l", ".e"});
    }
    tk->update();
    EXPECT_EQ(tk->get_var("ran"), "0");
}

TEST_F(TkLayer, TimersRunOnceAndCancelledOnesNever) {
    int a = 0, b = 0;
    tk->after(0, [&] { ++a; });
    const std::string id = tk->after(0, [&] { ++b; });
    // No event has run since both timers were set, so the second is cancelled before it can fire.
    tk->after_cancel(id);
    EXPECT_TRUE(pump_until([&] { return a == 1; }));
    tk->update();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(tk->after_ids().empty());
    // Their commands are gone too.
    EXPECT_TRUE(tk->call_list({"info", "commands", "::ostrel::after*"}).empty());
}

TEST_F(TkLayer, WriteTracesSeeEveryWrite) {
    std::vector<std::string> seen;
    tk->set_var("name", "a");
    // Set after the first write, so "a" is not among the values seen.
    tk->trace_write("name", [&] { seen.push_back(tk->get_var("name")); });
    tk->set_var("name", "b");
    tk->call({"ttk::entry", ".e", "-textvariable", "name"});
    // Editing the entry writes its linked variable, so the trace sees "b" plus "c" with no pump in
    // between.
    tk->call({".e", "insert", "end", "c"});
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "bc"}));
}

TEST_F(TkLayer, PostFromAnotherThreadRunsOnTheTkThreadAndNotAfterItsWindowIsGone) {
    tk->call({"toplevel", ".top"});
    auto post_top = tk->post_fn(".top");
    auto post_root = tk->post_fn(".");
    const auto tk_thread = std::this_thread::get_id();
    std::atomic<bool> ran_on_tk{false};
    std::atomic<int> runs{0};
    // The join comes before any pumping, so posting must return without waiting for the callback
    // to run.
    std::thread([&] {
        post_top([&] {
            // Stored before the counter goes up: once the pump sees runs == 1, this flag is final.
            ran_on_tk = std::this_thread::get_id() == tk_thread;
            ++runs;
        });
    }).join();
    EXPECT_TRUE(pump_until([&] { return runs == 1; }));
    EXPECT_TRUE(ran_on_tk);

    tk->call({"destroy", ".top"});
    bool after = false;
    std::thread([&] {
        post_top([&] { ++runs; });
        post_root([&] { after = true; });  // queued behind it: once it ran, the first was handled
    }).join();
    EXPECT_TRUE(pump_until([&] { return after; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(TkLayer, MessageBoxesGoThroughTheAnswerer) {
    answers = {"no"};
    EXPECT_EQ(tk::message_box(tk.get(), {".", "Close", "Also stop?", "question", "yesnocancel", "no"}), "no");
    // Stops the test here if nothing was recorded, since the lines below index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Close");
    EXPECT_EQ(boxes[0].message, "Also stop?");
    EXPECT_EQ(boxes[0].type, "yesnocancel");
    EXPECT_EQ(boxes[0].icon, "question");
}

TEST_F(TkLayer, WithoutADisplayTheStartSaysSo) {
    // The fixture's own session is already open by now; only the second one below starts under the
    // changed environment.
    ScopedEnv no_display("DISPLAY", std::nullopt);
    try {
        tk::Session other;
        ADD_FAILURE() << "Tk started without a display";
    } catch (const tk::NoDisplay& e) {
        // rfind from position 0 can match only at the start, so 0 means the message has this
        // prefix. The next check wants a reason after it.
        EXPECT_EQ(std::string(e.what()).rfind("The Tk window needs a display: ", 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), std::string("The Tk window needs a display: ").size());
    }
}

}  // namespace
}  // namespace ostrel::testing
