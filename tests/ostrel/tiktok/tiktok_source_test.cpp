/*
 * Drives a TikTokSource through connecting, dropping, backing off, disconnecting and destruction,
 * and checks the status texts, warnings and translated events it hands to a controller. The source
 * gets its clients from a factory: a simulated LIVE, a scripted client that hangs or ignores
 * disconnect on demand, or the real client pointed at local ports. The config object is shared
 * with the source, so a test changes settings in place and the next connect sees them. Simulated
 * sessions run on the fixture's clock through step() and idle(); tests with real sockets use
 * drive_real_time. The last part checks event translation by itself, without a loop.
 */
#include "ostrel/tiktok/source.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "live_fixture.hpp"
#include "ostrel/sim/fake_live.hpp"

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LiveLoop;
using tiktok::TikTokLiveClient;

// The controller side, as the connection sees it.
struct FakeController : TikTokListener {
    explicit FakeController(Clock& c) : clock(c) {}
    void on_comment(const std::string& id, const std::string& nick, const std::string& text,
                    double t) override {
        comments.emplace_back(id, nick, text, t);
    }
    void on_gift(const GiftInput& gift) override {
        // Thrown before the gift is stored, so a failed gift leaves no entry in gifts.
        if (gift_error) throw std::runtime_error("controller failed");
        gifts.push_back(gift);
    }
    void on_follow(const std::string& id, const std::string& nick) override {
        follows.emplace_back(id, nick);
    }
    void on_tiktok_status(const std::string& text) override {
        statuses.push_back(text);
        times.push_back(clock.monotonic());
    }
    // The waits announced by "RECONNECTING (retry in Xs)", in order.
    std::vector<std::string> waits() const {
        std::vector<std::string> out;
        for (const auto& s : statuses) {
            // The prefix has 23 characters and the ending "s)" has two, so size - 25 is the length
            // of the number. "RECONNECTING (retry in 16s)" has 27 characters, which leaves the two
            // of "16". Texts such as "RECONNECTING (@teststreamer)" do not match the prefix.
            if (s.rfind("RECONNECTING (retry in ", 0) == 0) out.push_back(s.substr(23, s.size() - 25));
        }
        return out;
    }

    Clock& clock;
    // Makes on_gift throw, to see how the source copes with a failing controller.
    bool gift_error = false;
    std::vector<std::tuple<std::string, std::string, std::string, double>> comments;
    std::vector<GiftInput> gifts;
    std::vector<std::pair<std::string, std::string>> follows;
    std::vector<std::string> statuses;
    // Runs parallel to statuses: times[i] is the clock's value when statuses[i] was told. A test
    // that looks up a time has to clear both lists together.
    std::vector<double> times;
};

// Base of the simulated-session tests. Members are declared in the order they depend on each
// other: src is built from config, ctl and fake, and being last it is destroyed first, while they
// still exist.
class SourceTest : public LiveLoop {
protected:
    void TearDown() override {
        // stop() is asked for ahead of the base class's own teardown, so the source's session is
        // told to end before the fixture finishes.
        start(src->stop());
        LiveLoop::TearDown();
    }

    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& r : cap.records()) {
            // Filters on the source's own logger name; the client logs under "tiktoklive", so its
            // records do not show up here.
            if (r.name == "tiktok" && r.level == log::Level::WARNING) out.push_back(r.message());
        }
        return out;
    }
    void disconnect() { start(src->disconnect()); }
    // Connects to the simulated LIVE, which is LIVE, and lets the connection open.
    void go_live_and_connect() {
        fake.set_live(true);
        // These ASSERTs leave only this helper, not the test that called it. A test that needs the
        // connection will then fail at its own checks.
        ASSERT_TRUE(src->connect("teststreamer"));
        // A simulated attempt takes 0.05 s, the figure that the back-off tests add for each
        // attempt.
        step(0.05);
        ASSERT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 7000000000000000001)");
    }
    Json& tiktok_cfg() { return config["tiktok"]; }
    // Points the real client's every address at a local port (where nothing listens, port 1 and 2
    // refuse at once): no test reaches the internet.
    void point_tiktok_at(const std::string& port) {
        const std::string base = "https://127.0.0.1:" + port;
        tiktok_cfg()["web_url"] = base;
        tiktok_cfg()["webcast_url"] = base + "/webcast";
        tiktok_cfg()["sign_url"] = base;
    }

    // Read by the source at each connection and not copied once: tests edit it through
    // tiktok_cfg() after src exists and rely on the change taking effect.
    Json config = parse_json(R"({"tiktok": {"username": "teststreamer"}, "voting": {}})");
    FakeController ctl{clock};
    FakeLive fake{ctx.get_executor(), clock};
    std::unique_ptr<TikTokSource> src =
        std::make_unique<TikTokSource>(ctx.get_executor(), clock, config, ctl, fake.factory());
};

// ---- connect and its refusals

TEST_F(SourceTest, AFirstAttemptWhileNotLiveEndsDisconnectedWithOneWarningAndNoRetry) {
    EXPECT_TRUE(src->connect("teststreamer"));
    EXPECT_TRUE(src->busy());
    step(0.05);
    // The text appears twice because connect() tells it at once, before the loop has run, and the
    // attempt tells it again when it begins.
    EXPECT_THAT(ctl.statuses, ElementsAre("CONNECTING (@teststreamer)", "CONNECTING (@teststreamer)",
                                          "DISCONNECTED (@teststreamer is not LIVE)"));
    EXPECT_THAT(
        warnings(),
        ElementsAre(
            "TikTok: could not connect: @teststreamer is not LIVE. Click Connect again when you are LIVE."));
    EXPECT_FALSE(src->busy());
    // Far longer than any back-off used here, so a retry that was wrongly planned would show up as
    // a second attempt.
    step(120);
    EXPECT_EQ(fake.attempts(), 1);
    EXPECT_EQ(src->stats().attempts, 1);

    // Disconnect clears the reason with the bare text.
    disconnect();
    EXPECT_EQ(ctl.statuses.back(), "DISCONNECTED");
    EXPECT_TRUE(cap.contains(log::Level::INFO,
                             "TikTok disconnected by you; it stays disconnected until you click Connect"));
    // A second disconnect (the close after it) has nothing left to tell.
    const auto told = cap.messages(log::Level::INFO).size();
    disconnect();
    EXPECT_EQ(cap.messages(log::Level::INFO).size(), told);
}

// A front without a Connect button says what to do in its own words.
TEST_F(SourceTest, AFailedAttemptSaysTheFrontsOwnRetry) {
    // Replaces the advice at the end of the warning; the reason before it stays the same.
    src->set_retry_hint("Type connect again when you are LIVE");
    EXPECT_TRUE(src->connect("teststreamer"));
    step(0.05);
    EXPECT_THAT(warnings(), ElementsAre("TikTok: could not connect: @teststreamer is not LIVE. Type connect "
                                        "again when you are LIVE."));
}

TEST_F(SourceTest, AnUnknownUserIsReportedAsNotFound) {
    fake.set_live(true);
    EXPECT_TRUE(src->connect("someoneelse"));
    step(0.05);
    EXPECT_EQ(ctl.statuses.back(), "DISCONNECTED (TikTok user @someoneelse not found (check the username))");
    EXPECT_THAT(warnings(),
                ElementsAre("TikTok: could not connect: TikTok user @someoneelse not found (check the "
                            "username). Click Connect again when you are LIVE."));
}

TEST_F(SourceTest, ANameWithATrailingNoBreakSpaceJoinsTheLive) {
    fake.set_live(true);
    // Without trimming the no-break space the simulated LIVE would see another name and answer
    // "not found", as in the test above.
    ASSERT_TRUE(src->connect("teststreamer\u00a0"));
    step(0.05);
    EXPECT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 7000000000000000001)");
}

TEST_F(SourceTest, NamesAreTakenWithoutLeadingAtAndBlanksAndThePlaceholderIsRefused) {
    struct Case {
        std::optional<std::string> given;
        const char* setting;
        const char* taken;  // empty: refused
    };
    // Leading "@" signs go first and blanks after them. "@@ teststreamer" therefore becomes
    // "teststreamer", but in " @teststreamer" the blank shields the "@", which stays. The
    // placeholder is compared by exact case, so its lower-case form is taken as a name. The
    // setting is used only when no name is given at all: an empty string is refused even though
    // the setting holds a usable name.
    for (const auto& c : std::vector<Case>{
             {"@teststreamer  ", "x", "teststreamer"},
             {"@teststreamer\u00a0\u2003", "x", "teststreamer"},
             {"@@ teststreamer", "x", "teststreamer"},
             {" @teststreamer", "x", "@teststreamer"},
             {"@YOUR_TIKTOK_USERNAME", "x", ""},
             {"your_tiktok_username", "x", "your_tiktok_username"},
             {"", "teststreamer", ""},
             {std::nullopt, "@configured", "configured"},
             {std::nullopt, "YOUR_TIKTOK_USERNAME", ""},
         }) {
        tiktok_cfg()["username"] = c.setting;
        // A refused connect must leave the earlier name in place, so it is noted before the call.
        const std::string before = src->username();
        ctl.statuses.clear();
        bool accepted = src->connect(c.given);
        EXPECT_EQ(accepted, *c.taken != '\0') << c.given.value_or("(none)");
        if (accepted) {
            EXPECT_EQ(src->username(), c.taken);
            // Checked before the loop runs, which shows that connect() itself announces the name
            // it took.
            EXPECT_EQ(ctl.statuses.back(), std::string("CONNECTING (@") + c.taken + ")");
            // The attempt must be over before the next case, or that connect would be ignored as
            // one made while busy.
            step(0.05);  // fails (not LIVE or not found) and ends
        } else {
            EXPECT_EQ(src->username(), before);
            EXPECT_THAT(ctl.statuses, ElementsAre("DISCONNECTED (enter your TikTok username first)"));
        }
    }
    // With the setting missing altogether, connect() refuses too and does not throw.
    tiktok_cfg().erase("username");
    EXPECT_FALSE(src->connect());
}

TEST_F(SourceTest, AConnectWhileBusyIsIgnoredWithAnInfoRecordOnly) {
    EXPECT_TRUE(src->connect("teststreamer"));
    // A copy, so that the comparison below shows the ignored call added no status.
    const auto statuses = ctl.statuses;
    EXPECT_FALSE(src->connect("other"));
    EXPECT_EQ(ctl.statuses, statuses);
    EXPECT_EQ(src->username(), "teststreamer");
    EXPECT_TRUE(cap.contains(log::Level::INFO, "TikTok is already connecting; ignoring the extra Connect"));
}

TEST_F(SourceTest, WithoutASimulatedLiveTheRealClientReportsItsConnectionErrorAtTheConfiguredAddress) {
    testing::NetworkSettingsGuard guard;
    TikTokSource real(ctx.get_executor(), clock, config, ctl);
    // Each connection takes the addresses of the settings as they are then.
    for (const std::string port : {"1", "2"}) {
        point_tiktok_at(port);
        ctl.statuses.clear();
        ASSERT_TRUE(real.connect("teststreamer"));
        ASSERT_TRUE(testing::drive_real_time(ctx, [&] { return !real.busy(); })) << "still connecting";
        // Plain words for the refused connection, not libcurl's "Failed to connect to ...".
        const std::string reason =
            "Can't reach TikTok (127.0.0.1:" + port + ": the connection was refused or could not be made). ";
        // Two CONNECTING texts and the final DISCONNECTED one. An ASSERT, as index 2 is read next.
        ASSERT_EQ(ctl.statuses.size(), 3u);
        EXPECT_THAT(ctl.statuses[2], ::testing::StartsWith("DISCONNECTED (" + reason));
        EXPECT_EQ(real.status_text(), ctl.statuses[2]);
        EXPECT_THAT(warnings().back(), ::testing::StartsWith("TikTok: could not connect: " + reason));
        EXPECT_THAT(warnings().back(), ::testing::EndsWith(". Click Connect again when you are LIVE."));
        // Attempts add up over the life of a source; a new connect() does not start the count
        // again.
        EXPECT_EQ(real.stats().attempts, port == "1" ? 1 : 2);
    }
}

// ---- reconnects and back-off

TEST_F(SourceTest, ADropIsRetriedWithDoublingBackOffUpToTheCap) {
    go_live_and_connect();
    // Five failures and then a success: the waits are 2, 4, 8, 16, then 30 in place of 32, and 30
    // again before the attempt that connects. They come to 90 s, which with six attempts of 0.05 s
    // fits into the 100 s step.
    fake.set_fail_next(5);
    fake.drop();
    idle();
    EXPECT_EQ(ctl.statuses.back(), "RECONNECTING (retry in 2s)");
    step(100);
    EXPECT_THAT(ctl.waits(), ElementsAre("2", "4", "8", "16", "30", "30"));
    EXPECT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 7000000000000000001)");
    // The first warning has no reason, as the session just broke off. Each later one follows a
    // failed attempt and names its error.
    const std::string lost =
        "TikTok connection lost (Can't reach TikTok (simulated network error). Check the internet connection)";
    EXPECT_THAT(warnings(),
                ElementsAre("TikTok connection lost; reconnecting in 2s (click Disconnect to stop)",
                            lost + "; reconnecting in 4s (click Disconnect to stop)",
                            lost + "; reconnecting in 8s (click Disconnect to stop)",
                            lost + "; reconnecting in 16s (click Disconnect to stop)",
                            lost + "; reconnecting in 30s (click Disconnect to stop)",
                            lost + "; reconnecting in 30s (click Disconnect to stop)"));
    // Each retry is announced as RECONNECTING with the name, then fails or connects.
    EXPECT_EQ(std::count(ctl.statuses.begin(), ctl.statuses.end(), "RECONNECTING (@teststreamer)"), 6);
    // The first connection, five failed retries and the one that succeeded: 1 + 5 + 1 = 7, of
    // which two connected.
    EXPECT_EQ(src->stats().attempts, 7);
    EXPECT_EQ(src->stats().connects, 2);
    // At no moment were two sessions open, so each retry began after the former session had ended.
    EXPECT_EQ(fake.max_sessions(), 1);
}

TEST_F(SourceTest, OnlyASessionOfMoreThanSixtySecondsResetsTheNextBackOff) {
    // One value on the limit and one just past it: exactly 60 s does not count as a long session.
    for (double lasted : {60.0, 60.1}) {
        ctl.statuses.clear();
        ctl.times.clear();
        go_live_and_connect();
        fake.set_fail_next(4);
        fake.drop();
        // Waits of 60 s in all, five attempts of 0.05 s and a margin of 0.005 s make 60.255 s, so
        // the step ends just after the fifth attempt has connected.
        step(2 + 4 + 8 + 16 + 30 + 5 * 0.05 +
             0.005);  // 2, 4, 8, 16, then 30 before the attempt that connects
        ASSERT_EQ(src->state(), "CONNECTED");
        ASSERT_THAT(ctl.waits(), ElementsAre("2", "4", "8", "16", "30"));
        // The connected attempt began at its "RECONNECTING (@teststreamer)".
        auto it = std::find(ctl.statuses.rbegin(), ctl.statuses.rend(), "RECONNECTING (@teststreamer)");
        // Turns the reverse iterator into a forward index: it is n places from the end, so the
        // entry is size - 1 - n. Searching from the end finds the latest attempt and not one of
        // the four failed ones.
        const double began = ctl.times[ctl.statuses.size() - 1 - (it - ctl.statuses.rbegin())];
        // Moves to an absolute time and not by a step, so that the session is exactly as old as
        // the case says, whatever margin was used before.
        clock.advance_to(began + lasted);
        idle();
        fake.set_fail_next(1);
        fake.drop();
        // Passes the 30 s wait and the one attempt that fails, so that the following wait,
        // waits[6], has been announced.
        step(30 + 0.05 + 0.01);
        auto waits = ctl.waits();
        EXPECT_EQ(waits[5], "30") << lasted;  // its own wait was fixed when it began
        // After a long session the doubling starts afresh: the failed attempt is followed by 4 s,
        // the successor of 2 s. After a short one it stays at the cap of 30 s.
        EXPECT_EQ(waits[6], lasted > 60.0 ? "4" : "30") << lasted;
        disconnect();
    }
}

TEST_F(SourceTest, TheEndOfTheLiveIsRetriedEveryFifteenSecondsUntilTheStreamerIsBack) {
    go_live_and_connect();
    step(61);
    fake.end_live();
    idle();
    EXPECT_EQ(ctl.statuses.back(), "RECONNECTING (retry in 2s)");
    // The 2 s wait, an attempt of 0.05 s and a margin of 0.01 s. The attempt finds the streamer
    // not LIVE, and that answer brings a flat wait of 15 s where a network error would have led to
    // 4 s.
    step(2.06);
    step(15.06);
    EXPECT_THAT(ctl.waits(), ElementsAre("2", "15", "15"));
    const std::string offline =
        "TikTok connection lost (@teststreamer is not LIVE); reconnecting in 15s (click Disconnect to stop)";
    EXPECT_THAT(warnings(),
                ElementsAre("TikTok says the LIVE ended or was suspended",
                            "TikTok connection lost; reconnecting in 2s (click Disconnect to stop)", offline,
                            offline));
    // The change is noticed only at the next retry, so the running 15 s wait has to pass first.
    fake.set_live(true);
    step(15.06);
    EXPECT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 7000000000000000001)");
}

TEST_F(SourceTest, DisconnectDuringABackOffEndsTheWaitAtOnce) {
    go_live_and_connect();
    fake.set_fail_next(4);
    fake.drop();
    // Four waits of 30 s in all and four failed attempts of 0.05 s lead into the fifth wait; 0.005
    // s later the source is at the start of its 30 s pause.
    step(2 + 4 + 8 + 16 + 4 * 0.05 + 0.005);
    ASSERT_EQ(ctl.statuses.back(), "RECONNECTING (retry in 30s)");
    const double now = clock.monotonic();
    disconnect();
    // The clock has not moved, so the disconnect did not sit out the rest of the wait.
    EXPECT_EQ(clock.monotonic(), now);
    EXPECT_FALSE(src->busy());
    EXPECT_EQ(src->state(), "DISCONNECTED");
    EXPECT_EQ(ctl.statuses.back(), "DISCONNECTED");
    step(60);
    // The first connection and four failed retries. The 60 s step above is twice the pause that
    // was cut short, so a surviving retry would have raised the count.
    EXPECT_EQ(fake.attempts(), 5);  // no attempt after the disconnect
    // Disconnected already: no status text and no second "disconnected by you" line.
    const auto n = ctl.statuses.size();
    disconnect();
    EXPECT_EQ(ctl.statuses.size(), n);
    EXPECT_EQ(cap.messages(log::Level::INFO).size(), 1u);
}

TEST_F(SourceTest, BackOffSettingsThatWouldSpinAreRaisedToOneSecond) {
    struct Case {
        Json value;
        const char* first_wait;
    };
    // Zero, negative and NaN values give 1 s, and values that are not numbers fall back to the
    // default of 2 s. A positive fraction is kept: 0.5 stays 0.5 and is not raised.
    for (const auto& c : std::vector<Case>{{0, "1"},
                                           {-3, "1"},
                                           {std::nan(""), "1"},
                                           {"fast", "2"},
                                           {nullptr, "2"},
                                           {0.5, "0.5"},
                                           {7, "7"}}) {
        tiktok_cfg()["reconnect_min_s"] = c.value;
        ctl.statuses.clear();
        go_live_and_connect();
        fake.drop();
        // Only runs what is ready. Letting time pass would start the retry and could add further
        // waits to the single one expected.
        idle();
        EXPECT_THAT(ctl.waits(), ElementsAre(c.first_wait)) << c.value.dump();
        disconnect();
    }
}

// ---- the session's events

TEST_F(SourceTest, SimulatedCommentsGiftsAndFollowsArriveInTheEnginesTerms) {
    std::vector<std::string> new_gifts;
    // Called with a null pointer when the message has no gift part, so a handler must test the
    // pointer before use.
    src->on_new_gift = [&](const webcast::Gift* gift) {
        new_gifts.push_back(gift ? gift->name() : "(none)");
    };
    go_live_and_connect();

    // Noted before the comment is sent; no time passes until idle() delivers it, so the comment's
    // time must be exactly this value.
    const double t = clock.monotonic();
    fake.comment(1001, "SimViewer1", "zombie");
    // One streak seen as three messages: the same message id 4242 and group id 77, with counts 1,
    // 2 and 3, and the end mark on the last alone. Each of them reaches the controller; none is
    // merged by the source.
    for (int n = 1; n <= 3; ++n) fake.gift(2001, "SimGifter1", "Rose", 900001, n, n == 3, true, 4242, 77);
    webcast::WebcastSocialMessage follow;
    follow.mutable_common()->mutable_display_text()->set_key("pm_mt_msg_viewer_follow");
    // Neither a numeric id nor a nickname is set, so the handle has to stand in for both in the
    // pair checked below.
    follow.mutable_user()->set_unique_id("fan_44");
    fake.send("WebcastSocialMessage", follow.SerializeAsString());
    fake.send("WebcastGiftMessage", "");  // parses, but carries no field at all
    idle();

    ASSERT_EQ(ctl.comments.size(), 1u);
    EXPECT_EQ(ctl.comments[0], std::make_tuple("1001", "SimViewer1", "zombie", t));
    ASSERT_EQ(ctl.gifts.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const GiftInput& g = ctl.gifts[i];
        EXPECT_EQ(g.msg_id, "4242");
        EXPECT_EQ(g.user_id, "2001");
        EXPECT_EQ(g.nickname, "SimGifter1");
        EXPECT_EQ(g.gift_id, 900001);
        EXPECT_EQ(g.gift_name, "Rose");
        EXPECT_EQ(g.repeat_count, i + 1);
        EXPECT_EQ(g.repeat_end, i == 2);
        EXPECT_TRUE(g.streakable);
        EXPECT_EQ(g.group_id, 77);
    }
    const GiftInput& bare = ctl.gifts[3];
    // For a gift without any field the message id is empty and not "0", the viewer is "?" with a
    // general nickname, and the count is 1, so the gift is not lost by being counted as nothing.
    EXPECT_EQ(bare.msg_id, "");
    EXPECT_EQ(bare.user_id, "?");
    EXPECT_EQ(bare.nickname, "viewer");
    EXPECT_EQ(bare.gift_id, 0);
    EXPECT_EQ(bare.repeat_count, 1);
    EXPECT_FALSE(bare.streakable);
    EXPECT_THAT(ctl.follows, ElementsAre(std::pair<std::string, std::string>("fan_44", "fan_44")));
    EXPECT_THAT(new_gifts, ElementsAre("Rose", "Rose", "Rose", "(none)"));
    EXPECT_EQ(src->stats().comments, 1);
    EXPECT_EQ(src->stats().gifts, 4);
}

TEST_F(SourceTest, EventsOfAnOldSessionOrWhileNotConnectedAreDropped) {
    go_live_and_connect();
    // Keeps the first session's client alive after the drop, so that the test can let it speak up
    // late.
    auto old_client = fake.clients().at(0);
    fake.drop();
    idle();
    ASSERT_EQ(src->state(), "RECONNECTING");
    // No session is open at this point, so these are turned away because of the state.
    old_client->emit(tiktok::CommentEvent{});
    old_client->emit(tiktok::GiftEvent{});
    old_client->emit(tiktok::FollowEvent{});
    step(2.05);
    ASSERT_EQ(src->state(), "CONNECTED");
    old_client->emit(tiktok::CommentEvent{});  // connected again, but not its session
    old_client->emit(tiktok::LiveEndEvent{});
    old_client->emit(tiktok::ConnectEvent{"teststreamer", 1});  // told to disconnect; nothing counted
    idle();
    EXPECT_TRUE(ctl.comments.empty());
    EXPECT_TRUE(ctl.gifts.empty());
    EXPECT_TRUE(ctl.follows.empty());
    // The old client emitted six events, but the counter shows three: not every kind of late event
    // is counted, though none reached the controller.
    EXPECT_EQ(src->stats().dropped_after_disconnect, 3);
    EXPECT_EQ(src->stats().connects, 2);
    EXPECT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 7000000000000000001)");
    EXPECT_TRUE(warnings().size() == 1u);  // the drop's only

    // After Disconnect the current session's late events are dropped as well.
    auto current = fake.clients().back();
    disconnect();
    current->emit(tiktok::GiftEvent{});
    current->emit(tiktok::LiveEndEvent{});
    // Two more late events raise the counter by one, and the late end of the LIVE gives no warning
    // either.
    EXPECT_EQ(src->stats().dropped_after_disconnect, 4);
    EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(SourceTest, AFailingControllerIsLoggedAndTheGiftStillReachesTheCatalogue) {
    int offered = 0;
    // Fails as well, so two separate guards are tested: the controller's error must not keep the
    // gift from this callback, and this callback's error must not end the session.
    src->on_new_gift = [&](const webcast::Gift*) {
        ++offered;
        throw std::runtime_error("catalogue full");
    };
    ctl.gift_error = true;
    go_live_and_connect();
    fake.gift(1, "a", "Rose", 5655);
    idle();
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(cap.contains(log::Level::ERROR, "Error handling gift event"));
    EXPECT_TRUE(cap.contains(log::Level::ERROR, "Could not add a received gift to the gift list"));
    // Both errors were contained in the event handling; the session goes on.
    EXPECT_EQ(src->state(), "CONNECTED");
}

TEST_F(SourceTest, TheSigningKeyIsSetForLaterClientsAndNeverShown) {
    testing::NetworkSettingsGuard guard;
    const std::string key = "sk-test-0123456789-secret";
    tiktok_cfg()["sign_api_key"] = key;
    go_live_and_connect();
    // Connecting hands the key from the settings over to the client library, here even though the
    // session itself is a simulated one.
    EXPECT_TRUE(tiktok::has_sign_api_key());
    // A drop and a disconnect add their status texts and log records, so the search below covers
    // those paths too.
    fake.drop();
    idle();
    disconnect();
    // A real session with the key set fails at the unreachable address without showing it.
    point_tiktok_at("1");
    TikTokSource real(ctx.get_executor(), clock, config, ctl);
    ASSERT_TRUE(real.connect("teststreamer"));
    ASSERT_TRUE(testing::drive_real_time(ctx, [&] { return !real.busy(); })) << "still connecting";
    EXPECT_THAT(real.status_text(), HasSubstr("Can't reach TikTok (127.0.0.1:1: "));
    // Looks through every captured record, whatever its level, and through the exception text as
    // well as the message, because an error could carry the key there.
    for (const auto& r : cap.records()) {
        EXPECT_EQ(r.message().find(key), std::string::npos) << r.message();
        EXPECT_EQ(r.exc_text.find(key), std::string::npos);
    }
    for (const auto& s : ctl.statuses) EXPECT_EQ(s.find(key), std::string::npos) << s;
}

// ---- a client that does not end when asked

// Connects at once; its push loop ends only when disconnect() says so (or never, when deaf), and
// its first disconnect() can hang.
class ScriptedClient : public TikTokLiveClient {
public:
    ScriptedClient(Executor loop, Clock& clock, std::string_view name)
        : TikTokLiveClient(loop, clock, name) {}
    // When set, disconnect() leaves the push loop running, and just a cancellation can end it.
    bool deaf = false;
    bool hangs_connecting = false;  // start() never gets anywhere
    // Applies to the first call of disconnect() alone, so a clean-up that asks a second time gets
    // through at once.
    double first_disconnect_hangs_s = 0;
    int disconnects = 0;
    // Outlives the client: how often disconnect() ran.
    std::shared_ptr<int> disconnect_count = std::make_shared<int>(0);

    // The connection breaks: the push loop ends.
    void drop() { end_.set(); }

    Awaitable<tiktok::LoopTask> start(tiktok::StartOptions) override {
        // Nothing in this class sets never_, so start() stays here until its task is cancelled.
        if (hangs_connecting) co_await never_.wait();
        room_id_ = 42;
        // The coroutine holds the client itself, so the client lives at least as long as its push
        // loop. A test that expects the client to be released therefore also shows that the loop
        // has ended.
        auto self = std::static_pointer_cast<ScriptedClient>(shared_from_this());
        event_loop_task_ = tiktok::LoopTask::spawn(tasks_, co_invoke([self]() -> Awaitable<void> {
                                                       // An empty first push is enough to raise
                                                       // ConnectEvent, which takes the source to CONNECTED.
                                                       // After that the loop merely waits for end_.
                                                       webcast::ProtoMessageFetchResult first;
                                                       first.set_is_first(true);
                                                       self->handle_webcast_response(first);
                                                       co_await self->end_.wait();
                                                   }),
                                                   "scripted");
        co_return *event_loop_task_;
    }
    Awaitable<void> disconnect(bool) override {
        ++disconnects;
        ++*disconnect_count;
        // Set before the possible sleep, so the push loop can end while this call is still
        // hanging; the test of a connect during a waiting disconnect needs exactly that.
        if (!deaf) end_.set();
        if (disconnects == 1 && first_disconnect_hangs_s > 0) co_await clock_.sleep(first_disconnect_hangs_s);
        room_id_.reset();
    }

private:
    Event end_;
    Event never_;
};

// Swaps the simulated LIVE for scripted clients. The factory reads deaf and hang at the time it
// makes a client, so a test sets them before connect(), and a later change affects just the
// clients made afterwards.
class ScriptedSourceTest : public SourceTest {
protected:
    std::vector<std::shared_ptr<ScriptedClient>> made;
    bool deaf = false;
    double hang = 0;
    void SetUp() override {
        src = std::make_unique<TikTokSource>(
            ctx.get_executor(), clock, config, ctl, [this](const std::string& name) {
                auto c = std::make_shared<ScriptedClient>(ctx.get_executor(), clock, name);
                c->deaf = deaf;
                c->first_disconnect_hangs_s = hang;
                made.push_back(c);
                return c;
            });
    }
};

TEST_F(ScriptedSourceTest, ATaskThatOutlivesEightSecondsIsCancelledAndStillCleansUp) {
    deaf = true;
    ASSERT_TRUE(src->connect("teststreamer"));
    idle();
    ASSERT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 42)");
    start(src->disconnect());
    // Just under the 8 s that the source grants its task; the next 0.2 s crosses that limit and
    // the cancellation follows.
    step(7.9);
    EXPECT_TRUE(src->busy());
    step(0.2);
    EXPECT_FALSE(src->busy());
    EXPECT_EQ(src->status_text(), "DISCONNECTED");
    // The second call shows that a cancelled session still runs its clean-up.
    EXPECT_EQ(made.at(0)->disconnects, 2);  // asked by disconnect, then by the session's clean-up
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ScriptedSourceTest, AConnectAcceptedWhileDisconnectWaitsKeepsItsTaskAndState) {
    hang = 10;  // the first client's disconnect hangs; the session itself ends at once
    ASSERT_TRUE(src->connect("teststreamer"));
    idle();
    start(src->disconnect());
    EXPECT_FALSE(src->busy());  // the task ended; disconnect still waits for the client
    // The second client is made without the hang. The first one took its copy of the value when it
    // was made and sleeps on.
    hang = 0;
    EXPECT_TRUE(src->connect("teststreamer"));
    idle();
    ASSERT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 42)");
    // Shorter than the client's 10 s sleep, so the INFO line below shows that the source stopped
    // waiting by itself.
    step(5);  // disconnect gives the hanging client up and ends
    EXPECT_TRUE(cap.contains(log::Level::INFO,
                             "TikTok disconnected by you; it stays disconnected until you click Connect"));
    // The old disconnect has now finished and must not touch what belongs to the newer connection:
    // its task, its state and its last status.
    EXPECT_TRUE(src->busy());
    EXPECT_EQ(src->status_text(), "CONNECTED to @teststreamer (room 42)");
    EXPECT_EQ(ctl.statuses.back(), "CONNECTED to @teststreamer (room 42)");
}

// ---- destroying a source at any moment

// Callbacks for a source that is about to be destroyed: any call after `source_gone` is counted.
struct LateCalls {
    bool source_gone = false;
    int count = 0;
    void note() {
        // Calls made while the source is still being destroyed are not counted, as the flag is set
        // after the reset.
        if (source_gone) ++count;
    }
};

// Uses the constructor that takes single callbacks and no listener. Each callback owns a share of
// late, so a call that comes too late still finds a valid object and is counted, where a dangling
// reference would be undefined behaviour.
std::unique_ptr<TikTokSource> source_with(boost::asio::io_context& ctx, Clock& clock, Json& cfg,
                                          const std::shared_ptr<LateCalls>& late, ClientFactory factory) {
    auto src = std::make_unique<TikTokSource>(
        ctx.get_executor(), clock, cfg,
        [late](const std::string&, const std::string&, const std::string&, double) { late->note(); },
        [late](const GiftInput&) { late->note(); }, [late](const std::string&) { late->note(); },
        std::move(factory));
    src->on_follow = [late](const std::string&, const std::string&) { late->note(); };
    src->on_new_gift = [late](const webcast::Gift*) { late->note(); };
    return src;
}

class SourceLifetimeTest : public LiveLoop {};

// Each case destroys the source and its configuration at one moment of its life, then lets the
// loop run: the task must unwind without calling back or reading the settings (ASan watches the
// debug build), end its session and let its client go.
TEST_F(SourceLifetimeTest, DestroyingASourceAtAnyMomentEndsItsTaskQuietly) {
    enum class Moment { BeforeTheTaskRan, Connecting, Connected, WaitingToReconnect, WhileDisconnectWaits };
    struct Case {
        const char* what;
        Moment moment;
        int disconnects;  // of the one client: the session's clean-up (and the disconnect)
    };
    for (const auto& c : std::vector<Case>{{"before the task ran", Moment::BeforeTheTaskRan, 0},
                                           {"connecting", Moment::Connecting, 1},
                                           {"connected", Moment::Connected, 1},
                                           {"waiting to reconnect", Moment::WaitingToReconnect, 1},
                                           {"while disconnect waits", Moment::WhileDisconnectWaits, 2}}) {
        auto cfg = std::make_unique<Json>(parse_json(R"({"tiktok": {"reconnect_min_s": 2}})"));
        auto late = std::make_shared<LateCalls>();
        // Weak pointers, so that this list does not itself keep the clients alive. The disconnect
        // counters are shared separately because they are read after the clients are gone.
        std::vector<std::weak_ptr<ScriptedClient>> made;
        std::vector<std::shared_ptr<int>> disconnects;
        std::shared_ptr<ScriptedClient> first;
        auto src = source_with(ctx, clock, *cfg, late, [&](const std::string& name) {
            auto client = std::make_shared<ScriptedClient>(ctx.get_executor(), clock, name);
            client->hangs_connecting = c.moment == Moment::Connecting;
            client->deaf = c.moment == Moment::WhileDisconnectWaits;
            made.push_back(client);
            disconnects.push_back(client->disconnect_count);
            // A strong pointer to the first client, needed to drop it and to emit late events; it
            // has to be released before the final check.
            if (!first) first = client;
            return client;
        });

        ASSERT_TRUE(src->connect("teststreamer")) << c.what;
        TaskHandle disconnecting;
        // Left out for the first case, so the source is destroyed before its task has made a
        // client: that case expects no client and no disconnect count.
        if (c.moment != Moment::BeforeTheTaskRan) idle();
        if (c.moment == Moment::Connecting) {
            ASSERT_EQ(src->state(), "CONNECTING") << c.what;
        }
        if (c.moment == Moment::Connected || c.moment == Moment::WhileDisconnectWaits) {
            ASSERT_EQ(src->state(), "CONNECTED") << c.what;
        }
        if (c.moment == Moment::WaitingToReconnect) {
            first->drop();
            idle();
            ASSERT_EQ(src->status_text(), "RECONNECTING (retry in 2s)") << c.what;
        }
        if (c.moment == Moment::WhileDisconnectWaits) {
            disconnecting = start(src->disconnect());
            step(3);
            ASSERT_TRUE(src->busy()) << c.what;  // the deaf client keeps the task up to 8 s
        }

        // The order matters: the source goes first, then calls begin to count as late, then the
        // settings are freed. Work still on the loop from here on has neither the source nor its
        // configuration to fall back on.
        src.reset();
        late->source_gone = true;
        cfg.reset();
        if (first) {
            // Late events of the client, after the source is gone, go nowhere.
            first->emit(tiktok::FollowEvent{});
            first->emit(tiktok::GiftEvent{});
            first->emit(tiktok::ConnectEvent{"teststreamer", 42});
        }
        // Without this the test itself would hold the client, and expired() below could not become
        // true.
        first.reset();
        // Well past the 2 s back-off and the 8 s limit of a disconnect, so a task that had
        // survived would have retried and made a second client.
        step(30);

        EXPECT_EQ(late->count, 0) << c.what;
        EXPECT_EQ(made.size(), c.moment == Moment::BeforeTheTaskRan ? 0u : 1u) << c.what;
        for (const auto& client : made)
            EXPECT_TRUE(client.expired()) << c.what << ": the client is still held";
        // Two for the waiting disconnect, one call from it and one from the clean-up; one for the
        // other cases that made a client.
        for (const auto& n : disconnects) EXPECT_EQ(*n, c.disconnects) << c.what;
        // Also expected of the empty handle in the cases that start no disconnect.
        EXPECT_TRUE(disconnecting.done()) << c.what;
    }
}

// A port that takes connections and never says a word: a TLS handshake there hangs.
class SilentPort {
public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads back
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // After listen() the system completes incoming connections by itself, so a client can
        // connect and send before accept4 is called here.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no local port to listen on");
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPort() {
        if (conn_ >= 0) ::close(conn_);
        ::close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int port() const { return port_; }
    // The client connected and began its TLS handshake.
    bool greeted() {
        poll();
        return greeted_;
    }
    // The client closed its end again.
    bool closed() {
        poll();
        return closed_;
    }

private:
    // Takes at most one connection and reads it until nothing is left, without blocking. Both
    // flags stay set once raised. Any received byte counts as the greeting, recv's 0 means the
    // peer closed, and a negative result, such as no data yet, means trying again at the next
    // call.
    void poll() {
        if (conn_ < 0) conn_ = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
        if (conn_ < 0 || closed_) return;
        char buf[4096];
        for (;;) {
            const auto n = ::recv(conn_, buf, sizeof buf, 0);
            if (n > 0) {
                greeted_ = true;
            } else {
                if (n == 0) closed_ = true;
                return;
            }
        }
    }

    int fd_ = -1;
    int conn_ = -1;
    int port_ = 0;
    bool greeted_ = false;
    bool closed_ = false;
};

TEST_F(SourceTest, ARealSourceDestroyedWhileItsFirstRequestHangsLetsGoOfItsClient) {
    testing::NetworkSettingsGuard guard;
    SilentPort silent;
    point_tiktok_at(std::to_string(silent.port()));
    auto late = std::make_shared<LateCalls>();
    std::weak_ptr<TikTokLiveClient> client;
    auto real = source_with(ctx, clock, config, late, [&](const std::string& name) {
        auto c = std::make_shared<TikTokLiveClient>(ctx.get_executor(), clock, name);
        // A weak pointer, so the source and the running request are the ones that decide how long
        // the client lives.
        client = c;
        return c;
    });
    ASSERT_TRUE(real->connect("teststreamer"));
    // Makes sure that the request is really under way; destroying the source earlier would test
    // another moment.
    ASSERT_TRUE(testing::drive_real_time(ctx, [&] { return silent.greeted(); })) << "no request came";
    ASSERT_EQ(real->state(), "CONNECTING");
    real.reset();
    late->source_gone = true;
    // The port never answers, so the request cannot end by itself: the client is released because
    // the source's task was cancelled.
    EXPECT_TRUE(testing::drive_real_time(ctx, [&] { return client.expired(); }))
        << "the client is still held";
    EXPECT_EQ(late->count, 0);
    // The abandoned transfer notices on its worker thread within about a second and hangs up; no
    // transfer may still be running when the test ends.
    EXPECT_TRUE(testing::drive_real_time(ctx, [&] { return silent.closed(); })) << "the request goes on";
}

// ---- event translation

TEST(EventTranslation, MissingPartsAndFieldsGetTheirDefaults) {
    struct Case {
        const char* what;
        std::function<void(webcast::WebcastGiftMessage&)> build;
        GiftInput want;
    };
    auto user = [](std::int64_t id, const char* handle, const char* nick) {
        webcast::User u;
        u.set_id(id);
        u.set_unique_id(handle);
        u.set_nickname(nick);
        return u;
    };
    // The wanted values are in the order message id, user id, nickname, gift id, gift name, count,
    // end mark, streakable and group id. "full user" leaves out the last three, which then take
    // the defaults of GiftInput.
    std::vector<Case> cases = {
        {"nothing at all", [](auto&) {}, {"", "?", "viewer", 0, "", 1, false, false, 0}},
        {"user with only a handle",
         [&](auto& m) { *m.mutable_user() = user(0, "anna_1", ""); },
         {"", "anna_1", "anna_1", 0, "", 1, false, false, 0}},
        {"full user",
         [&](auto& m) { *m.mutable_user() = user(7, "anna_1", "Anna"); },
         {"", "7", "Anna", 0, "", 1}},
        {"no gift part: the event's own id",
         [](auto& m) {
             m.set_gift_id(5655);
             m.set_repeat_count(4);
             m.set_repeat_end(1);
             m.set_group_id(3);
             m.mutable_common()->set_msg_id(99);
         },
         {"99", "?", "viewer", 5655, "", 4, true, false, 3}},
        {"gift id 0 falls back, type 2 is not a streak",
         [](auto& m) {
             // Only the event's own id is set while the gift part is present with id 0, so 11 is
             // expected. Presence of the part is not enough; its id must be non-zero to win.
             m.set_gift_id(11);
             m.mutable_gift()->set_name("Cap");
             m.mutable_gift()->set_type(2);
         },
         {"", "?", "viewer", 11, "Cap", 1, false, false, 0}},
        {"type 1 is a streak",
         [](auto& m) {
             m.mutable_gift()->set_id(5);
             m.mutable_gift()->set_type(1);
             // An id of 0 in a header that exists is treated like a missing header: the text is
             // empty and not "0".
             m.mutable_common();  // header present, msg id 0
         },
         {"", "?", "viewer", 5, "", 1, false, true, 0}},
    };
    for (const auto& c : cases) {
        tiktok::GiftEvent e;
        c.build(e.msg);
        GiftInput g = gift_input_from_event(e);
        EXPECT_EQ(g.msg_id, c.want.msg_id) << c.what;
        EXPECT_EQ(g.user_id, c.want.user_id) << c.what;
        EXPECT_EQ(g.nickname, c.want.nickname) << c.what;
        EXPECT_EQ(g.gift_id, c.want.gift_id) << c.what;
        EXPECT_EQ(g.gift_name, c.want.gift_name) << c.what;
        EXPECT_EQ(g.repeat_count, c.want.repeat_count) << c.what;
        EXPECT_EQ(g.repeat_end, c.want.repeat_end) << c.what;
        EXPECT_EQ(g.streakable, c.want.streakable) << c.what;
        EXPECT_EQ(g.group_id, c.want.group_id) << c.what;
    }

    tiktok::CommentEvent bare;
    auto c = comment_from_event(bare);
    // A comment without a user has an empty id, where a gift without one has "?".
    EXPECT_EQ(c.user_id, "");
    EXPECT_EQ(c.nickname, "viewer");
    EXPECT_EQ(c.text, "");
    // The nickname is set but neither id nor handle, and the blanks around it must survive:
    // trimming, if wanted, is up to the receiver.
    bare.msg.mutable_user()->set_nickname("  Spaced  ");
    bare.msg.set_content("  iron golem ");
    c = comment_from_event(bare);
    EXPECT_EQ(c.nickname, "  Spaced  ");  // texts pass unchanged
    EXPECT_EQ(c.text, "  iron golem ");
}

}  // namespace
}  // namespace ostrel
