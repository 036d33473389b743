// The Tk control window as it is built: title, size, the sections in order, every widget's text,
// font and width, the dots, the activity pane, and the user-name field's first value.

#include <nlohmann/json.hpp>

#include "ostrel/bridge/log_queue.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

using TkWindow = TkWindowTest;

// The sections of the outer frame, top to bottom: a labelled frame by its title, the controls row
// as "controls".
std::vector<std::string> sections(tk::Session& tk) {
    // The outer frame is the one widget expected in the root's pack list. With nothing packed
    // there, at(0) throws and the calling test fails at once.
    const std::string outer = tk.call_list({"pack", "slaves", "."}).at(0);
    std::vector<std::string> out;
    // Tk returns packed children in packing order, so the result follows the layout from top to
    // bottom. Whatever is not a TLabelframe reads as "controls", so a second plain frame would
    // appear as a second "controls" entry and break the comparison.
    for (const std::string& w : tk.call_list({"pack", "slaves", outer}))
        out.push_back(tk.call({"winfo", "class", w}) == "TLabelframe" ? tk.call({w, "cget", "-text"})
                                                                      : std::string("controls"));
    return out;
}

TEST_F(TkWindow, TheBuiltWindowReadBack) {
    start_server = true;  // a start-up not run yet may bring a server up: the close asks
    tk::MainWindow& w = open(true);
    EXPECT_EQ(tk->call({"wm", "title", "."}), "TikTok LIVE -> Minecraft  [SIMULATION]");
    EXPECT_EQ(tk->call({"wm", "minsize", "."}), "640 520");
    EXPECT_EQ(sections(*tk),
              (std::vector<std::string>{"TikTok", "Minecraft",
                                        "Worlds (Next World = instant fresh world, you stay connected)",
                                        "controls", "Simulated TikTok (testing only)", "Activity"}));
    struct Row {
        std::string path;
        const char* option;
        std::string value;
    };
    // The window keeps no path for this caption, so it is looked up by its cell: row 0, column 0
    // of the grid that also holds the entry.
    const std::string user_label =
        tk->call_list(
              {"grid", "slaves", tk->call({"winfo", "parent", w.user_entry}), "-row", 0, "-column", 0})
            .at(0);
    // Tk hands every option back as text, so widths and heights are compared as strings. A font is
    // a Tcl list, which is why the family name with a space comes back in braces. For
    // -textvariable the value is the variable's name, not its content.
    const std::vector<Row> table{
        {user_label, "-text", "Username  @"},
        {w.user_entry, "-width", "28"},
        {w.user_entry, "-textvariable", w.username},
        {w.save_btn, "-text", "Save"},
        {w.connect_btn, "-text", "Connect to TikTok"},
        {w.disconnect_btn, "-text", "Disconnect"},
        {w.tt_label, "-text", "TikTok: Disconnected"},
        {w.tt_label, "-font", "{Segoe UI} 10 bold"},
        {w.mc_label, "-text", "Minecraft: checking..."},
        {w.mc_label, "-font", "{Segoe UI} 10 bold"},
        {w.server_btn, "-text", "Start server"},
        {w.world_btn, "-text", "New World..."},
        {w.next_btn, "-text", "Next World"},
        {w.next_btn, "-width", "16"},
        {w.pool_label, "-text", "World pool: starting..."},
        {w.pool_label, "-font", "{Segoe UI} 10 bold"},
        {w.pool_detail, "-text", ""},
        {w.pool_detail, "-foreground", "#555555"},
        {w.pause_btn, "-text", "Pause spawning and gifts"},
        {w.pause_btn, "-width", "26"},
        {w.clear_btn, "-text", "Remove viewer mobs"},
        {w.gifts_btn, "-text", "Gift Settings"},
        {w.stats, "-text", ""},
        {w.log, "-state", "disabled"},
        {w.log, "-height", "14"},
        {w.log, "-font", "Consolas 9"},
        {w.log, "-wrap", "word"},
        {w.sim_live_btn, "-text", "Go LIVE"},
    };
    // EXPECT rather than ASSERT lets one run report all differing rows, each with its widget path
    // and option.
    for (const Row& r : table) EXPECT_EQ(cget(r.path, r.option), r.value) << r.path << " " << r.option;

    // Grid places and margins.
    auto grid = [&](const std::string& path) {
        std::map<std::string, std::string> info;
        const auto items = tk->call_list({"grid", "info", path});
        // "grid info" answers a flat list of option, value, option, value. The i + 1 bound also
        // covers an empty list, as for a widget not in a grid; the lookups below then give "" and
        // the check fails instead of throwing.
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) info[items[i]] = items[i + 1];
        return info;
    };
    EXPECT_EQ(grid(w.connect_btn)["-columnspan"], "2");
    EXPECT_EQ(grid(w.connect_btn)["-sticky"], "ew");
    EXPECT_EQ(grid(w.tt_dot)["-sticky"], "e");
    EXPECT_EQ(grid(w.tt_label)["-columnspan"], "3");
    EXPECT_EQ(grid(w.next_btn)["-rowspan"], "2");
    EXPECT_EQ(grid(w.next_btn)["-sticky"], "ns");
    EXPECT_EQ(tk->call({"grid", "columnconfigure", tk->call({"winfo", "parent", w.mc_label}), 1, "-weight"}),
              "1");
    EXPECT_EQ(w.tk.call({"winfo", "manager", w.log}), "pack");

    // The dots: 16 x 16, no border, one circle tagged "dot" in the disconnected grey.
    for (const std::string& dot : {w.tt_dot, w.mc_dot}) {
        EXPECT_EQ(cget(dot, "-width"), "16");
        EXPECT_EQ(cget(dot, "-height"), "16");
        EXPECT_EQ(cget(dot, "-highlightthickness"), "0");
        EXPECT_EQ(tk->call_list({dot, "find", "all"}).size(), 1u);
        EXPECT_EQ(tk->call({dot, "type", "dot"}), "oval");
        // The circle runs from 2 to 14 on a canvas of 16, which leaves a margin of 2 pixels on
        // each side and a diameter of 12.
        EXPECT_EQ(tk->call({dot, "coords", "dot"}), "2.0 2.0 14.0 14.0");
        EXPECT_EQ(tk->call({dot, "itemcget", "dot", "-fill"}), "#9e9e9e");
        EXPECT_EQ(tk->call({dot, "itemcget", "dot", "-outline"}), "");
    }
    // Recolouring must reach the item tagged "dot", the same one whose grey fill was read above.
    w._set_dot(w.mc_dot, "#2e9d3a");
    EXPECT_EQ(tk->call({w.mc_dot, "itemcget", "dot", "-fill"}), "#2e9d3a");

    // The pane's three colours.
    EXPECT_EQ(tk->call({w.log, "tag", "cget", "err", "-foreground"}), "#c62828");
    EXPECT_EQ(tk->call({w.log, "tag", "cget", "warn", "-foreground"}), "#a86b00");
    EXPECT_EQ(tk->call({w.log, "tag", "cget", "good", "-foreground"}), "#1b7a2b");

    // The close request goes to the close sequence (a cancelled question changes nothing).
    answers = {"cancel"};
    // Asking "wm protocol" without a command returns the registered script, and eval runs it. This
    // takes the path of the title bar's close button without needing a real click.
    tk->call({"eval", tk->call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    // ASSERT ends the test here if no question came, since boxes[0] below would otherwise read
    // past the end.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Close");
    EXPECT_FALSE(w.closing);
}

TEST_F(TkWindow, WithoutSimulationNoSuffixAndNoPanel) {
    tk::MainWindow& w = open(false);
    EXPECT_EQ(tk->call({"wm", "title", "."}), "TikTok LIVE -> Minecraft");
    EXPECT_EQ(sections(*tk),
              (std::vector<std::string>{"TikTok", "Minecraft",
                                        "Worlds (Next World = instant fresh world, you stay connected)",
                                        "controls", "Activity"}));
    // Without the simulation panel the button's path stays an empty string, so callers must test
    // it before using it in a Tk command.
    EXPECT_TRUE(w.sim_live_btn.empty());
    EXPECT_FALSE(w._sim_n.has_value());
}

TEST_F(TkWindow, TheUserNameFieldStartsWithTheConfiguredName) {
    struct Case {
        std::string configured, shown;
    };
    // The placeholder name shows as an empty field. The bracketed name would be a command
    // substitution if Tcl evaluated it, so it must arrive in the field as plain characters.
    for (const Case& c : std::vector<Case>{
             {"YOUR_TIKTOK_USERNAME", ""}, {"anna_live", "anna_live"}, {"", ""}, {"[exec x]", "[exec x]"}}) {
        SCOPED_TRACE(c.configured);
        // The name has to be in the configuration before open builds the window, as the field is
        // read straight after.
        cfg["tiktok"]["username"] = c.configured;
        tk::MainWindow& w = open(false);
        EXPECT_EQ(tk->call({w.user_entry, "get"}), c.shown);
        // The window goes first, while the session its widgets live in still exists; then a new
        // session gives the next case an untouched root window. The reference w is dead from here
        // on.
        win.reset();
        tk = std::make_unique<tk::Session>();
    }
}

TEST_F(TkWindow, TheWindowTakesItsNaturalSizeAndGivesExtraHeightToTheActivityPane) {
    tk::MainWindow& w = open(true);
    // Until Tk has processed its pending layout work, winfo does not report the real sizes, so the
    // heights are read after an update.
    tk->update();
    const int h0 = std::stoi(tk->call({"winfo", "height", w.log}));
    const int pause0 = std::stoi(tk->call({"winfo", "height", w.pause_btn}));
    tk->call({"wm", "geometry", ".", "900x900"});
    // The window manager may apply the new size later, so the test waits for it before measuring.
    ASSERT_TRUE(pump_until([&] { return tk->call({"winfo", "height", "."}) == "900"; }));
    tk->update();
    // The pane must gain more than 100 pixels: from 250, for example, 351 passes and 350 does not.
    // The unchanged button height below shows that the controls row took none of the gain.
    EXPECT_GT(std::stoi(tk->call({"winfo", "height", w.log})), h0 + 100);
    EXPECT_EQ(std::stoi(tk->call({"winfo", "height", w.pause_btn})), pause0);
}

TEST_F(TkWindow, ALongStatusWrapsAndTheWindowKeepsItsWidth) {
    tk::MainWindow& w = open(true);
    tk->update();
    auto number = [&](const char* what, const std::string& path) {
        return std::stoi(tk->call({"winfo", what, path}));
    };
    const int width = number("width", ".");
    std::string long_text = "Error:";
    // Forty times 14 characters after the 6 of "Error:" make 566, far more than one line of the
    // window holds.
    for (int i = 0; i < 40; ++i) long_text += " a long reason";
    for (const std::string& l : {w.tt_label, w.mc_label, w.pool_label, w.pool_detail, w.stats}) {
        SCOPED_TRACE(l);
        const std::string before = cget(l, "-text");
        // reqheight is the height the label asks for, so it shows wrapping even where the layout
        // gives the label a different height.
        const int one_line = number("reqheight", l);
        tk->call({l, "configure", "-text", long_text});
        tk->update();
        tk->update();  // the wrap follows the label's new place
        EXPECT_EQ(number("width", "."), width);
        EXPECT_GT(number("reqheight", l), one_line);  // more lines
        // All of it inside the label, the label inside the window.
        EXPECT_LE(number("reqwidth", l), number("width", l));
        // Both right edges are in screen pixels: a label at 120 with width 500 ends at 620, inside
        // a window at 100 with width 640, which ends at 740.
        EXPECT_LE(number("rootx", l) + number("width", l), number("rootx", ".") + width);
        // The old text returns before the next label's turn, so only one label is long at a time
        // and each measurement belongs to that label alone.
        tk->call({l, "configure", "-text", before});
        tk->update();
        tk->update();
        EXPECT_EQ(number("width", "."), width);
    }
}

}  // namespace
}  // namespace ostrel::testing
