// The status display over fixture snapshots: the start-up error, the not-ready gate, the TikTok
// and Minecraft lines with their dots and buttons, the New World override, the pool, the counters.

#include <nlohmann/json.hpp>

#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

// Feeds hand-written engine snapshots to the window and compares its labels, dot colours, button
// states and widget positions. Each test alters the healthy snapshot built here, gives it to show
// for a fresh window, and passes later versions to again for the same window. Both store it in
// current, which the scripted request copies, and call _refresh twice, because a snapshot asked
// for in one refresh is displayed by the next. The window's own poll timer is cancelled, so
// nothing but the test's calls moves the display on.
Json base_snap() {
    return Json::parse(R"({"t": 1.0, "simulate": true, "error": null, "ready": true,
        "tiktok": {"state": "DISCONNECTED", "detail": "", "username": "anna"},
        "mc": {"online": true, "player": "Streamer", "server_running": true},
        "paused": false, "block": null, "mobs": {"n": 3, "max": 40}, "bosses": {"n": 1},
        "queue": {"give": 2, "boss": 1}, "pool": null, "sim_live": false})");
}

class TkStatus : public TkWindowTest {
protected:
    // A fresh window showing `snap` (resetting as given).
    tk::MainWindow& show(const Json& snap, bool resetting = false, const std::string& status = {}) {
        // The window goes before the Tk session it was built on. A second show in one test
        // therefore ends the first window, and references to it must not be used afterwards.
        win.reset();
        tk = std::make_unique<tk::Session>();
        current = snap;
        tk::MainWindowOptions o;
        o.engine_ready = [] { return true; };
        // Answers at once with a copy of current as it is at that moment. A later change to
        // current is not seen until another request is made.
        o.request_snapshot = [this] {
            return ready_future<std::shared_ptr<const Json>>(std::make_shared<const Json>(current));
        };
        tk::MainWindow& w = open(true, false, std::move(o));
        // open has armed the next tick; left alive, it could refresh in the middle of a test that
        // pumps events.
        tk->after_cancel(w._poll_id);
        w.resetting = resetting;
        w.reset_status = status;
        w._refresh();  // asks
        w._refresh();  // shows
        return w;
    }
    // The request still open from the earlier refresh was answered with the old snapshot. The
    // first call here shows that one and asks again, the second shows the new one, so a single
    // call would leave the old texts on the window.
    void again(tk::MainWindow& w, const Json& snap) {
        current = snap;
        w._refresh();
        w._refresh();
    }
    std::string state(const std::string& path) { return cget(path, "-state"); }
    // The dot is a canvas item with the tag "dot", so its colour is the item's fill and not an
    // option of the widget.
    std::string dot(const std::string& path) { return tk->call({path, "itemcget", "dot", "-fill"}); }
    Json current;
};

TEST_F(TkStatus, AStartUpErrorTurnsTheMinecraftAndPoolLinesAndNotReadyChangesNothing) {
    Json snap = base_snap();
    // The error is set together with ready false: it must be shown although the engine never
    // became ready.
    snap["error"] = "ConfigError: bad mobs section";
    snap["ready"] = false;
    tk::MainWindow& w = show(snap);
    EXPECT_EQ(cget(w.mc_label, "-text"), "Error: ConfigError: bad mobs section");
    EXPECT_EQ(cget(w.tt_label, "-text"), "TikTok: Disconnected");
    EXPECT_EQ(cget(w.pool_label, "-text"), "World pool: off (the app did not start)");
    EXPECT_EQ(cget(w.stats, "-text"), "");
    // The Connect button keeps its normal state even after a failed start.
    EXPECT_EQ(state(w.connect_btn), "normal");

    snap = base_snap();
    snap["ready"] = false;
    // base_snap still says that the server is online with Streamer on it, but without ready none
    // of this is shown: the line stays at "checking..." and the dot stays grey.
    tk::MainWindow& w2 = show(snap);
    EXPECT_EQ(cget(w2.mc_label, "-text"), "Minecraft: checking...");
    EXPECT_EQ(cget(w2.tt_label, "-text"), "TikTok: Disconnected");
    EXPECT_EQ(dot(w2.mc_dot), "#9e9e9e");
}

TEST_F(TkStatus, TheTikTokAndMinecraftLines) {
    // One row holds the snapshot's TikTok state, detail and mc part, then the expected texts, the
    // Minecraft dot and five widget states. The entry column is used twice, for the user name
    // field and for its Save button.
    struct Case {
        std::string state, detail;
        Json mc;
        std::string tt_text, mc_text, mc_dot;
        std::string connect, disconnect, entry, server, world;
    };
    // The mc parts differ in few keys. online decides first, and then player chooses between the
    // player's name and the hint to join; offline with server_running true reads as starting, and
    // with false as offline, unless one of the further keys below explains why.
    const Json online_player = {{"online", true}, {"player", "Streamer"}, {"server_running", true}};
    const Json online_nobody = {{"online", true}, {"player", nullptr}, {"server_running", true}};
    const Json starting = {{"online", false}, {"player", nullptr}, {"server_running", true}};
    const Json offline = {{"online", false}, {"player", nullptr}, {"server_running", false}};
    const Json failed = {{"online", false},
                         {"player", nullptr},
                         {"server_running", false},
                         {"start_failure", "Address already in use"}};
    // A jar that ended at once, before any server line: the words, never its raw output.
    const Json at_once = {{"online", false},
                          {"player", nullptr},
                          {"server_running", false},
                          {"start_failure", "This is a mod loader installer."},
                          {"at_once", "server/paper.jar ended at once and may not be a Paper server."}};
    // The number in the exit status picks the words. 137 is 128 plus 9, the shell's value for a
    // process ended by SIGKILL, and reads "Killed from outside"; 1 reads "Ended unexpectedly
    // (error code 1)"; 0 reads "Stopped from outside".
    const Json killed = {
        {"online", false}, {"player", nullptr}, {"server_running", false}, {"ended", "exit status 137"}};
    const Json ended = {
        {"online", false}, {"player", nullptr}, {"server_running", false}, {"ended", "exit status 1"}};
    // Stopped as asked, by another program (a restore-world beside the window): no crash.
    const Json stopped = {
        {"online", false}, {"player", nullptr}, {"server_running", false}, {"ended", "exit status 0"}};
    const Json refused = {{"online", false},
                          {"player", nullptr},
                          {"server_running", false},
                          {"start_refused", "Java 21 not found: install a 64-bit Java 21 or newer"}};
    // What the engine knows of the folder's server when the game does not answer.
    const auto known = [](const char* state, const char* text, bool running) {
        // With "other" and "refused" the text itself follows "Minecraft: " beside a red dot. With
        // "ours" and "starting" the text is empty and the window uses its own words beside an
        // amber dot.
        return Json{{"online", false},
                    {"player", nullptr},
                    {"server", {{"state", state}, {"text", text}}},
                    {"server_running", running}};
    };
    // The button columns follow two separate rules. Connect, the entry, Save and New World are
    // normal only in the DISCONNECTED rows, and Disconnect is the reverse. The server button looks
    // at Minecraft alone: it is normal when nothing runs, even while TikTok is CONNECTING, and
    // disabled when a server runs or another one holds the port, as in the first row, where
    // server_running is false. The detail is shown in brackets, except when CONNECTED, where the
    // user name takes its place.
    const std::vector<Case> cases{
        {"DISCONNECTED", "", known("other", "Port 25575 is taken by another server.", false),
         "TikTok: Disconnected", "Minecraft: Port 25575 is taken by another server.", "#d33a2c", "normal",
         "disabled", "normal", "disabled", "normal"},
        {"DISCONNECTED", "", known("refused", "The server refused the password.", true),
         "TikTok: Disconnected", "Minecraft: The server refused the password.", "#d33a2c", "normal",
         "disabled", "normal", "disabled", "normal"},
        {"DISCONNECTED", "", known("ours", "", true), "TikTok: Disconnected",
         "Minecraft: Server running - not answering yet", "#f0a500", "normal", "disabled", "normal",
         "disabled", "normal"},
        {"DISCONNECTED", "", known("starting", "", true), "TikTok: Disconnected",
         "Minecraft: Server starting... (please wait)", "#f0a500", "normal", "disabled", "normal", "disabled",
         "normal"},
        {"CONNECTED", "still here", online_player, "TikTok: Connected  @anna",
         "Minecraft: Ready - player Streamer", "#2e9d3a", "disabled", "normal", "disabled", "disabled",
         "disabled"},
        {"DISCONNECTED", "", online_nobody, "TikTok: Disconnected",
         "Minecraft: Ready - join localhost in Minecraft 1.21.11", "#2e9d3a", "normal", "disabled", "normal",
         "disabled", "normal"},
        {"RECONNECTING", "retry in 4 s", starting, "TikTok: Reconnecting...  (retry in 4 s)",
         "Minecraft: Server starting... (please wait)", "#f0a500", "disabled", "normal", "disabled",
         "disabled", "disabled"},
        {"CONNECTING", "", offline, "TikTok: Connecting...", "Minecraft: Server offline", "#d33a2c",
         "disabled", "normal", "disabled", "normal", "disabled"},
        {"DISCONNECTED", "Room offline", offline, "TikTok: Disconnected  (Room offline)",
         "Minecraft: Server offline", "#d33a2c", "normal", "disabled", "normal", "normal", "normal"},
        {"DISCONNECTED", "", failed, "TikTok: Disconnected",
         "Minecraft: Stopped during start: Address already in use", "#d33a2c", "normal", "disabled", "normal",
         "normal", "normal"},
        {"DISCONNECTED", "", at_once, "TikTok: Disconnected",
         "Minecraft: server/paper.jar ended at once and may not be a Paper server.", "#d33a2c", "normal",
         "disabled", "normal", "normal", "normal"},
        {"DISCONNECTED", "", ended, "TikTok: Disconnected", "Minecraft: Ended unexpectedly (error code 1)",
         "#d33a2c", "normal", "disabled", "normal", "normal", "normal"},
        {"DISCONNECTED", "", killed, "TikTok: Disconnected", "Minecraft: Killed from outside", "#d33a2c",
         "normal", "disabled", "normal", "normal", "normal"},
        {"DISCONNECTED", "", stopped, "TikTok: Disconnected", "Minecraft: Stopped from outside", "#d33a2c",
         "normal", "disabled", "normal", "normal", "normal"},
        {"DISCONNECTED", "", refused, "TikTok: Disconnected",
         "Minecraft: Not started - Java 21 not found: install a 64-bit Java 21 or newer", "#d33a2c", "normal",
         "disabled", "normal", "normal", "normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tt_text);
        Json snap = base_snap();
        snap["tiktok"]["state"] = c.state;
        snap["tiktok"]["detail"] = c.detail;
        snap["mc"] = c.mc;
        tk::MainWindow& w = show(snap);
        EXPECT_EQ(cget(w.tt_label, "-text"), c.tt_text);
        // Compared with the window's own colour table, so this checks that the dot follows the
        // state, not which colour a state has. The Minecraft colours are written out in the rows.
        EXPECT_EQ(dot(w.tt_dot), tk::color_of(c.state));
        EXPECT_EQ(cget(w.mc_label, "-text"), c.mc_text);
        EXPECT_EQ(dot(w.mc_dot), c.mc_dot);
        EXPECT_EQ(state(w.connect_btn), c.connect);
        EXPECT_EQ(state(w.disconnect_btn), c.disconnect);
        EXPECT_EQ(state(w.user_entry), c.entry);
        EXPECT_EQ(state(w.save_btn), c.entry);
        EXPECT_EQ(state(w.server_btn), c.server);
        EXPECT_EQ(state(w.world_btn), c.world);
        // Pausing stays possible in every row, whatever TikTok and the server are doing.
        EXPECT_EQ(state(w.pause_btn), "normal");
    }
}

TEST_F(TkStatus, ANewWorldOverridesTheMinecraftLine) {
    Json snap = base_snap();
    // Connected, with an offline server and two worlds ready. In the table above an offline server
    // leaves the server button normal, so finding it disabled below shows that the running reset
    // does it.
    snap["tiktok"]["state"] = "CONNECTED";
    snap["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}};
    snap["pool"] = {{"active", "world_3"}, {"ready", 2},   {"generating", 0}, {"switching", false},
                    {"switch_status", ""}, {"status", ""}, {"error", ""}};
    // Ten characters more than the line takes from a progress text: 70 go in and 60 are expected.
    const std::string status(70, 'x');
    tk::MainWindow& w = show(snap, true, status);
    // full_text gives the line before it is shortened to fit its label, so the cut at 60 can be
    // checked whatever the label's width.
    EXPECT_EQ(tk->full_text(w.mc_label), "Minecraft: creating a new world... " + std::string(60, 'x'));
    EXPECT_EQ(dot(w.mc_dot), "#f0a500");
    for (const std::string& b : {w.connect_btn, w.server_btn, w.world_btn, w.next_btn})
        EXPECT_EQ(state(b), "disabled");
    EXPECT_EQ(state(w.disconnect_btn), "normal");  // follows TikTok alone
}

// Texts from outside (a player's name, another program's folder, a TikTok reason, a New World's
// progress, a pool error, a refusal) at 10 to 300 characters, in every status line: each keeps its
// room from the start and shows at most its lines, the whole text in its tip, so no control of the
// window moves and the window keeps its size.
TEST_F(TkStatus, AStatusOfAnyLengthMovesNoControl) {
    Json snap = base_snap();
    snap["pool"] = {{"active", "world_3"}, {"ready", 2},   {"generating", 0}, {"switching", false},
                    {"switch_status", ""}, {"status", ""}, {"error", ""}};
    tk::MainWindow& w = show(snap);
    const auto before = places();
    // Guards the comparisons that follow: an almost empty list of places would compare equal while
    // checking nothing.
    ASSERT_GE(before.size(), 18u);
    // Gives exactly n characters, mixing a piece that ends in a slash with words and spaces so
    // that the lines have places to wrap. The length decides the next piece: 0 gives "Velmora/", 8
    // and 13 give "word ", 18 starts over, so text(10) is "Velmora/wo".
    const auto text = [](std::size_t n) {
        std::string t;
        while (t.size() < n) t += t.size() % 3 ? "word " : "Velmora/";
        return t.substr(0, n);
    };
    // The total stays n: for 10 it is "/srv/" and five more characters. The test on n keeps the
    // unsigned subtraction from wrapping round for 5 or less.
    const auto folder = [&](std::size_t n) { return "/srv/" + text(n > 5 ? n - 5 : 1); };
    // label points at the window's own path string, which stays valid because the whole test keeps
    // one window and uses again, not show.
    struct Case {
        const char* where;
        std::function<void(Json&, std::size_t)> apply;
        std::string* label;
    };
    const std::vector<Case> cases{
        {"player", [](Json& j, std::size_t n) { j["mc"]["player"] = std::string(n, 'p'); }, &w.mc_label},
        {"server folder",
         [&](Json& j, std::size_t n) {
             // Replaces the whole mc object, so the player and the online flag of the base
             // snapshot cannot decide the line first.
             j["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server", {{"state", "other"}, {"text", "Port 25575 is taken by " + folder(n)}}},
                        {"server_running", false}};
         },
         &w.mc_label},
        {"start failure",
         [&](Json& j, std::size_t n) {
             j["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}, {"start_failure", text(n)}};
         },
         &w.mc_label},
        {"TikTok reason",
         [&](Json& j, std::size_t n) {
             j["tiktok"]["state"] = "RECONNECTING";
             j["tiktok"]["detail"] = text(n);
         },
         &w.tt_label},
        {"pool error", [&](Json& j, std::size_t n) { j["pool"]["error"] = text(n); }, &w.pool_detail},
        {"taken",
         [&](Json& j, std::size_t n) {
             // The long folder stands in the middle with the advice after it, and taken is set, so
             // the text reaches the label without the cut that plain pool errors get.
             j["pool"]["error"] = "Port 25577 is taken by " + folder(n) + ": Stop that server where it runs.";
             j["pool"]["taken"] = true;
         },
         &w.pool_detail},
        {"switch step",
         [&](Json& j, std::size_t n) {
             j["pool"]["switching"] = true;
             j["pool"]["switch_status"] = text(n);
         },
         &w.pool_label},
        {"block reason", [&](Json& j, std::size_t n) { j["block"] = text(n); }, &w.stats},
    };
    int cut = 0;
    for (const Case& c : cases) {
        for (const std::size_t n : {10u, 30u, 45u, 60u, 120u, 300u}) {
            SCOPED_TRACE(std::string(c.where) + " " + std::to_string(n));
            // A new copy each time: a key set by one case, such as taken or switching, must not
            // reach the next.
            Json j = snap;
            c.apply(j, n);
            again(w, j);
            EXPECT_EQ(places(), before) << tk->full_text(*c.label);
            const std::string shown = cget(*c.label, "-text");
            // The two differ only when the text did not fit. What is shown must then be the
            // beginning of the whole text followed by three dots.
            if (shown != tk->full_text(*c.label)) {
                // Below three characters the subtraction in the next line would wrap round, so the
                // test stops here instead.
                ASSERT_GE(shown.size(), 3u);
                EXPECT_EQ(shown.substr(shown.size() - 3), "...");
                EXPECT_EQ(tk->full_text(*c.label).rfind(shown.substr(0, shown.size() - 3), 0), 0u);
                // The pointer over the line shows the whole text, and leaving it takes the tip away.
                tk->call({"event", "generate", *c.label, "<Enter>"});
                ASSERT_TRUE(tk->exists(".ostrel_tip"));
                EXPECT_EQ(cget(".ostrel_tip.text", "-text"), tk->full_text(*c.label));
                tk->call({"event", "generate", *c.label, "<Leave>"});
                EXPECT_FALSE(tk->exists(".ostrel_tip"));
                ++cut;
            }
        }
    }
    EXPECT_GE(cut, 8);  // at least the 300 characters of each
    // A New World's progress of any length.
    for (const std::size_t n : {10u, 60u, 300u}) {
        // Each length is put on and taken off again, since a line that shrinks could move the
        // controls just as one that grows.
        w.resetting = true;
        w.reset_status = text(n);
        again(w, snap);
        EXPECT_EQ(places(), before) << n;
        w.resetting = false;
        again(w, snap);
        EXPECT_EQ(places(), before) << n;
    }
}

TEST_F(TkStatus, ThePoolLines) {
    Json snap = base_snap();
    tk::MainWindow& w = show(snap);
    // Written straight into the label as a marker. It is still there after the refresh, which
    // shows that a null pool leaves the detail line untouched.
    tk->call({w.pool_detail, "configure", "-text", "kept"});
    again(w, snap);
    EXPECT_EQ(cget(w.pool_label, "-text"), "World pool: off");
    EXPECT_EQ(state(w.next_btn), "disabled");
    EXPECT_EQ(cget(w.pool_detail, "-text"), "kept");

    Json pool = {{"active", "world_3"}, {"ready", 2},        {"generating", 1}, {"switching", false},
                 {"switch_status", ""}, {"status", "ready"}, {"error", ""}};
    snap["pool"] = pool;
    again(w, snap);
    EXPECT_EQ(
        cget(w.pool_label, "-text"),
        "Active world: world_3  |  2 fresh world(s) ready - generating a replacement in the background");
    EXPECT_EQ(cget(w.pool_detail, "-text"), "ready");
    EXPECT_EQ(state(w.next_btn), "normal");
    // The pool's plain count is not said twice, one line under the other.
    for (const char* counted : {"2 world(s) ready", "generating a new world (2 ready)"}) {
        snap["pool"]["status"] = counted;
        again(w, snap);
        EXPECT_EQ(cget(w.pool_detail, "-text"), "") << counted;
    }
    snap["pool"]["status"] = "ready";

    snap["pool"]["switching"] = true;
    snap["pool"]["switch_status"] = "moving you";
    again(w, snap);
    EXPECT_EQ(cget(w.pool_label, "-text"), "Switching worlds: moving you...");
    EXPECT_EQ(cget(w.pool_detail, "-text"), "moving you");
    // With no step to name, the line drops the colon as well and ends in plain dots.
    snap["pool"]["switch_status"] = "";
    again(w, snap);
    EXPECT_EQ(cget(w.pool_label, "-text"), "Switching worlds...");
    // Changes only the snapshot: the button checked next still shows the refresh before, in which
    // the switch was running. The text matters for the error below, which has to win over it.
    snap["pool"]["switch_status"] = "moving you";
    EXPECT_EQ(state(w.next_btn), "disabled");

    // Ten characters over the limit: 140 are kept and three dots added, which makes 143. The
    // switch is still on, so the error also takes the detail line from "moving you".
    snap["pool"]["error"] = std::string(150, 'e');
    again(w, snap);
    EXPECT_EQ(tk->full_text(w.pool_detail), std::string(140, 'e') + "...");
    EXPECT_EQ(cget(w.pool_detail, "-foreground"), "#c62828");
    // The generator's "taken" text is not cut at 140: its holder and advice come last.
    const std::string taken =
        "The background world generator cannot start: Port 25577 is taken by java (process 48213) working in "
        "/home/anna/Velmora-old/genserver: Velmora neither plays on it nor stops it. Stop that server where it runs, or give genserver/ other "
        "ports (server-port and rcon.port in genserver/server.properties).";
    snap["pool"]["error"] = taken;
    snap["pool"]["taken"] = true;
    again(w, snap);
    // Its room is four lines at most: the whole text is in the line's tip.
    EXPECT_EQ(tk->full_text(w.pool_detail), taken);
    // Both keys go together, so the next refresh sees no error at all and the colour has to return
    // from red to grey.
    snap["pool"].erase("taken");
    snap["pool"]["error"] = "";
    again(w, snap);
    EXPECT_EQ(cget(w.pool_detail, "-foreground"), "#555555");

    // Next World needs a player, a ready world, no switch and no New World.
    snap["pool"] = pool;
    snap["mc"]["player"] = nullptr;
    again(w, snap);
    EXPECT_EQ(state(w.next_btn), "disabled");
    snap["mc"]["player"] = "Streamer";
    snap["pool"]["ready"] = 0;
    again(w, snap);
    EXPECT_EQ(state(w.next_btn), "disabled");
}

TEST_F(TkStatus, CountersPauseAndTheSimulatedLive) {
    Json snap = base_snap();
    tk::MainWindow& w = show(snap);
    // The queue is shown as give plus boss, here 2 and 1, and not as their sum; the mobs stand
    // against their maximum, 3 of 40.
    EXPECT_EQ(cget(w.stats, "-text"), "Interactions ACTIVE | mobs 3/40 bosses 1 | queued gifts 2+1");
    EXPECT_EQ(cget(w.pause_btn, "-text"), "Pause spawning and gifts");
    EXPECT_EQ(cget(w.sim_live_btn, "-text"), "Go LIVE");
    // A reason in block turns ACTIVE into "inactive:" with that reason, while the counters after
    // it stay as they were. The pause button follows paused, not block.
    snap["block"] = "no player online";
    snap["paused"] = true;
    snap["sim_live"] = true;
    again(w, snap);
    EXPECT_EQ(cget(w.stats, "-text"),
              "Interactions inactive: no player online | mobs 3/40 bosses 1 | queued gifts 2+1");
    EXPECT_EQ(cget(w.pause_btn, "-text"), "Resume spawning and gifts");
    EXPECT_EQ(cget(w.sim_live_btn, "-text"), "End sim LIVE (offline)");
}

// Connect, Disconnect, Pause and Resume change the status lines above the Simulated TikTok panel
// ("Interactions inactive: TikTok disconnected | ..." takes two lines, "Interactions ACTIVE | ..."
// one): a line that wraps onto another line, or back, moves none of the panel's controls (Send
// gift included) under the pointer.
TEST_F(TkStatus, AStatusChangeMovesNoSimulatedTikTokControl) {
    // press only names the step in a failure message. No button is clicked: the step's snapshot
    // stands for what the click would lead to.
    struct Step {
        const char* press;
        const char* state;
        const char* detail;
        bool paused;
        const char* block;
    };
    // The first entry is the starting point and the loop begins at index 1. The order makes the
    // counters line change between its long and its short form in both directions, with TikTok
    // connected and not.
    const std::vector<Step> steps{
        {"start", "DISCONNECTED", "", false, "TikTok disconnected"},
        {"Connect", "CONNECTING", "@anna", false, "TikTok disconnected"},
        {"Disconnect", "DISCONNECTED", "", false, "TikTok disconnected"},
        {"Pause", "DISCONNECTED", "", true, "paused"},
        {"Resume", "DISCONNECTED", "", false, "TikTok disconnected"},
        {"Connect", "CONNECTING", "@anna", false, "TikTok disconnected"},
        {"connected", "CONNECTED", "room 7", false, nullptr},
        {"Pause", "CONNECTED", "room 7", true, "paused"},
        {"Resume", "CONNECTED", "room 7", false, nullptr},
        {"Disconnect", "DISCONNECTED", "", false, "TikTok disconnected"},
    };
    Json snap = base_snap();
    const auto apply = [&](const Step& st) {
        snap["tiktok"]["state"] = st.state;
        snap["tiktok"]["detail"] = st.detail;
        snap["paused"] = st.paused;
        // A null pointer cannot become a JSON string, so a missing reason is turned into JSON
        // null, which the window shows as ACTIVE.
        snap["block"] = st.block ? Json(st.block) : Json();
    };
    apply(steps.front());
    tk::MainWindow& w = show(snap);
    // The panel is found through one of its buttons, so the test does not depend on the panel's
    // own path.
    const std::string panel = tk->call({"winfo", "parent", w.sim_live_btn});
    // Stands in front of the fixture's places and covers just the panel's direct children. The
    // coordinates are those of the screen, so a shift of the whole panel is noticed too, which
    // positions inside the panel would hide.
    const auto places = [&] {
        tk->update();
        tk->update();  // the wraps follow the labels' new widths
        std::vector<std::string> out;
        for (const std::string& c : tk->call_list({"winfo", "children", panel}))
            out.push_back(c + " " + tk->call({"winfo", "rootx", c}) + "," + tk->call({"winfo", "rooty", c}));
        return out;
    };
    const auto before = places();
    // An exact count, so a control added to the panel or lost from it is noticed here before the
    // positions are compared.
    ASSERT_EQ(before.size(), 8u);  // four buttons, the comment, Send comment, the gift, Send gift
    for (std::size_t i = 1; i < steps.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + steps[i].press);
        apply(steps[i]);
        again(w, snap);
        // Compared with the places at the start and not with the step before, so small shifts
        // cannot add up unseen.
        EXPECT_EQ(places(), before) << cget(w.tt_label, "-text") << " | " << cget(w.stats, "-text");
    }
}

}  // namespace
}  // namespace ostrel::testing
