/*
 * Runs clients of a simulated LIVE on a loop with a manual clock, so no test waits in real time. A
 * test sets the live's state, opens sessions as tasks, injects messages or an ending, runs the
 * loop until it is idle and compares the recorded events with the expected ones. Injected messages
 * are queued, so they reach a recorder once the loop has run. The connecting task and the
 * recorder's handlers point into the Session object, which must therefore stay alive until its
 * task has ended.
 */
#include "ostrel/sim/fake_live.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live_fixture.hpp"

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using testing::LiveLoop;
using testing::Recorder;

// One client's session as the session code runs it: connect with its options, until it returns.
struct Session {
    std::shared_ptr<FakeLiveClient> client;
    Recorder rec;
    std::optional<std::string> error;  // "TypeName: text" when connect raised
    bool returned = false;             // connect returned: the session ended
};

class FakeLiveTest : public LiveLoop {
protected:
    // On return the attempt has been settled: start() runs the task until it waits for the clock,
    // and the step lets the connection delay pass, after which the session is open or error is
    // filled. The task keeps a raw pointer to the Session, which stays valid when the unique_ptr
    // moves to the caller because the heap object does not move.
    std::unique_ptr<Session> open(const std::string& name, bool live_check = true) {
        auto s = std::make_unique<Session>();
        s->client = fake.client_factory(name);
        s->rec.attach(*s->client);
        start(co_invoke([s = s.get(), live_check]() -> Awaitable<void> {
            try {
                tiktok::StartOptions options;
                options.fetch_live_check = live_check;
                co_await s->client->connect(options);
                s->returned = true;
            } catch (const std::exception& e) {
                s->error = tiktok::error_type_name(e) + ": " + e.what();
            }
        }));
        step(0.05);  // the simulated connection takes 0.05 s
        return s;
    }
    // The coroutine refers to the caller's Session, so that object has to outlive the disconnect.
    // start() already runs the loop to idle once.
    void end(Session& s) {
        start(co_invoke([&s]() -> Awaitable<void> { co_await s.client->disconnect(); }));
    }

    // Uses the loop and clock of the base class, which are built before this member and destroyed
    // after it.
    FakeLive fake{ctx.get_executor(), clock};
};

TEST_F(FakeLiveTest, WithoutAnOpenSessionNothingIsQueuedAndEndLiveStillEndsTheLive) {
    fake.set_live(true);
    // The result is the number of open sessions the message was queued for: zero here, two when
    // two clients are connected.
    EXPECT_EQ(fake.comment(1, "a", "hi"), 0);
    EXPECT_EQ(fake.gift(1, "a", "Rose", 5655), 0);
    fake.drop();
    fake.end_live();
    EXPECT_FALSE(fake.live());
    EXPECT_EQ(fake.attempts(), 0);
}

TEST_F(FakeLiveTest, HeaderAndDeliveryIdsComeFromOneCounter) {
    fake.set_live(true);
    auto s = open("teststreamer");
    ASSERT_FALSE(s->error) << *s->error;
    // The first comment takes message id 1 and delivery id 2, the second takes 3 and 4. The gift
    // brings its own message id, 777, so it draws just delivery id 5.
    EXPECT_EQ(fake.comment(1001, "SimViewer1", "zombie"), 1);
    EXPECT_EQ(fake.comment(1002, "SimViewer2", "pig"), 1);
    EXPECT_EQ(fake.gift(2001, "SimGifter1", "Rose", 900001, 1, true, false, 777), 1);
    idle();

    auto connect = s->rec.of<tiktok::ConnectEvent>();
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0].unique_id, "teststreamer");
    EXPECT_EQ(connect[0].room_id, 7000000000000000001);

    auto comments = s->rec.of<tiktok::CommentEvent>();
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].msg.common().msg_id(), 1);
    EXPECT_EQ(comments[1].msg.common().msg_id(), 3);
    EXPECT_EQ(comments[0].msg.user().id(), 1001);
    EXPECT_EQ(comments[0].msg.user().nickname(), "SimViewer1");
    EXPECT_EQ(comments[0].msg.content(), "zombie");
    EXPECT_EQ(s->rec.of<tiktok::GiftEvent>().at(0).msg.common().msg_id(), 777);

    std::vector<std::int64_t> delivery;
    for (const auto& raw : s->rec.of<tiktok::WebcastResponseEvent>()) delivery.push_back(raw.msg_id);
    EXPECT_THAT(delivery, ElementsAre(2, 4, 5));
    end(*s);
}

TEST_F(FakeLiveTest, TwoOpenSessionsEachGetTheSamePayloadUnderTheirOwnDeliveryId) {
    fake.set_live(true);
    auto a = open("teststreamer");
    auto b = open("teststreamer");
    EXPECT_EQ(fake.max_sessions(), 2);
    EXPECT_EQ(fake.comment(5001, "Flood", "lol"), 2);
    idle();
    auto ra = a->rec.of<tiktok::WebcastResponseEvent>().at(0);
    auto rb = b->rec.of<tiktok::WebcastResponseEvent>().at(0);
    EXPECT_EQ(ra.payload, rb.payload);
    // The comment's message id was drawn once, as 1, and is part of the shared payload. Then each
    // session draws its own delivery id, 2 and 3.
    EXPECT_EQ(ra.msg_id, 2);
    EXPECT_EQ(rb.msg_id, 3);
    end(*a);
    end(*b);
    EXPECT_EQ(fake.sessions(), 0);
}

TEST_F(FakeLiveTest, AttemptsAreJudgedByFailuresThenNameThenLive) {
    struct Case {
        const char* name;
        bool live;
        bool live_check;
        const char* error;  // empty: connected
    };
    // The first row connects although its capitals differ from the other rows, so case does not
    // matter in a name. The last two rows differ in live_check alone, which decides whether an
    // offline user is refused.
    for (auto c : std::vector<Case>{
             {"TestStreamer", true, true, ""},
             {"someoneelse", true, true, "UserNotFoundError: simulated: user not found"},
             {"teststreamer", false, true, "UserOfflineError: simulated: user is offline"},
             {"teststreamer", false, false, ""},
         }) {
        fake.set_live(c.live);
        auto s = open(c.name, c.live_check);
        EXPECT_EQ(s->error.value_or(""), c.error) << c.name << " live=" << c.live;
        EXPECT_EQ(s->client->room_id().has_value(), *c.error == '\0');
        end(*s);
        EXPECT_FALSE(s->client->room_id());
    }
    EXPECT_EQ(fake.attempts(), 4);
    // This is the highest number of sessions open at once, not a total: each row ended its session
    // before the next began.
    EXPECT_EQ(fake.max_sessions(), 1);

    fake.set_live(true);
    fake.set_exists(false);
    EXPECT_EQ(open("teststreamer")->error.value_or(""), "UserNotFoundError: simulated: user not found");
    fake.set_exists(true);

    // Two failures are armed while the user is offline. "nobody" would fail by its name and
    // "teststreamer" by being offline, yet both get the network error, so pending failures are
    // judged first. The third attempt finds none left and reaches the offline check.
    fake.set_fail_next(2);
    fake.set_live(false);
    EXPECT_EQ(open("nobody")->error.value_or(""), "ConnectionError: simulated network error");
    EXPECT_EQ(open("teststreamer")->error.value_or(""), "ConnectionError: simulated network error");
    EXPECT_EQ(open("teststreamer")->error.value_or(""), "UserOfflineError: simulated: user is offline");
    EXPECT_EQ(fake.fail_next(), 0);
    // Refused attempts count too: four rows, one with the user missing, and three here.
    EXPECT_EQ(fake.attempts(), 8);
}

TEST_F(FakeLiveTest, EndLiveEndsTheSessionWithLiveEndThenDisconnect) {
    fake.set_live(true);
    auto s = open("teststreamer");
    // The live flag falls at once, but the session hears of it when the loop runs, hence idle()
    // before the events are checked.
    fake.end_live();
    EXPECT_FALSE(fake.live());
    idle();
    EXPECT_TRUE(s->returned);
    EXPECT_THAT(s->rec.names(), ElementsAre("ConnectEvent", "WebcastResponseEvent", "ControlEvent",
                                            "LiveEndEvent", "DisconnectEvent"));
    EXPECT_EQ(s->rec.of<tiktok::ControlEvent>().at(0).msg.action(),
              FakeLive::Action::CONTROL_ACTION_STREAM_ENDED);
    EXPECT_EQ(fake.sessions(), 0);
    EXPECT_FALSE(s->client->room_id());  // the client's own disconnect ran
    EXPECT_EQ(open("teststreamer")->error.value_or(""), "UserOfflineError: simulated: user is offline");
}

TEST_F(FakeLiveTest, DropEndsTheSessionWithoutLiveEndAndTheNextAttemptSucceeds) {
    fake.set_live(true);
    auto s = open("teststreamer");
    fake.drop();
    idle();
    EXPECT_TRUE(s->returned);
    EXPECT_THAT(s->rec.names(), ElementsAre("ConnectEvent", "DisconnectEvent"));
    EXPECT_TRUE(fake.active().empty());
    end(*s);

    auto next = open("teststreamer");
    EXPECT_FALSE(next->error);
    EXPECT_NE(next->client, s->client);
    EXPECT_EQ(next->client->room_id(), FakeLive::ROOM_ID);
    EXPECT_EQ(fake.clients().size(), 1u);  // the ended session's client is not kept
    end(*next);
}

// Every simulated event walks the clients: one whose session or attempt ended is dropped, so a
// long rehearsal with many reconnects keeps only the client of the session now open.
TEST_F(FakeLiveTest, AClientLeavesWhenItsSessionOrAttemptEnds) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(open("teststreamer")->error);  // offline
    EXPECT_TRUE(fake.clients().empty());
    fake.set_live(true);
    for (int i = 0; i < 3; ++i) {
        auto s = open("teststreamer");
        ASSERT_FALSE(s->error);
        EXPECT_EQ(fake.clients().size(), 1u);
        fake.drop();
        // The drop takes effect in the session's own task, so the loop must run before the client
        // can leave the list.
        idle();
        end(*s);
        idle();
    }
    EXPECT_TRUE(fake.clients().empty());
    EXPECT_EQ(fake.attempts(), 6);
}

TEST_F(FakeLiveTest, StreakGiftsCarryTypeRepeatEndAndTheirSharedMessageId) {
    fake.set_live(true);
    auto s = open("teststreamer");
    // One streak: the counts go 1, 2, 3 under the same message id and group, and the end flag is
    // set on the last gift alone.
    fake.gift(7, "Gifter", "Rose", 5655, 1, false, true, 4242, 9);
    fake.gift(7, "Gifter", "Rose", 5655, 2, false, true, 4242, 9);
    fake.gift(7, "Gifter", "Rose", 5655, 3, true, true, 4242, 9);
    idle();
    auto gifts = s->rec.of<tiktok::GiftEvent>();
    ASSERT_EQ(gifts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& m = gifts[i].msg;
        EXPECT_EQ(m.common().msg_id(), 4242);
        EXPECT_EQ(m.gift().type(), 1);
        EXPECT_EQ(m.gift().id(), 5655);
        EXPECT_EQ(m.gift_id(), 5655);
        EXPECT_EQ(m.gift().name(), "Rose");
        EXPECT_EQ(m.repeat_count(), i + 1);
        EXPECT_EQ(m.repeat_end(), i == 2 ? 1 : 0);
        EXPECT_EQ(m.group_id(), 9);
        EXPECT_EQ(m.user().id(), 7);
    }
    end(*s);
}

TEST_F(FakeLiveTest, DisconnectOfAFailedOrEndedClientOnlyClearsTheRoomId) {
    auto failed = open("teststreamer");  // not LIVE
    ASSERT_TRUE(failed->error);
    end(*failed);
    fake.set_live(true);
    auto s = open("teststreamer");
    end(*s);
    // The repeated disconnect is intended: it must leave the same state as the first one.
    end(*s);
    EXPECT_FALSE(s->client->room_id());
    EXPECT_EQ(fake.sessions(), 0);
    // A disconnect by the client lets connect return normally instead of raising.
    EXPECT_TRUE(s->returned);
}

}  // namespace
}  // namespace ostrel
