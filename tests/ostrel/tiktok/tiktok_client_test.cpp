/*
 * Feeds hand-built protobuf pushes to a live client and checks which events come out and in what
 * order, then covers name cleaning, error and event names, and the cancelling of loop tasks.
 * Pushes enter through handle_webcast_bytes or handle_webcast_response, the recorder attached in
 * SetUp notes the resulting events, and the captured log shows what was skipped. Time belongs to
 * the fixture: idle() runs the work that is ready, while the test that opens real connections
 * waits with drive_real_time. Coroutines started here capture locals by reference, so a test must
 * see them finish before it returns.
 */
#include "ostrel/tiktok/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using testing::add;
using testing::control;
using testing::LiveLoop;
using testing::Recorder;
using tiktok::TikTokLiveClient;

// Builds the payload of a social message. The display text key decides what the client derives
// from it: the follow key gives a SocialEvent and then a FollowEvent, the share key a SocialEvent
// alone.
std::string social(const std::string& key, std::int64_t user_id, const std::string& nickname) {
    webcast::WebcastSocialMessage msg;
    msg.mutable_common()->mutable_display_text()->set_key(key);
    msg.mutable_user()->set_id(user_id);
    msg.mutable_user()->set_nickname(nickname);
    return msg.SerializeAsString();
}

class ClientTest : public LiveLoop {
protected:
    // Held by shared_ptr because the client calls shared_from_this() for its own tasks. The name
    // is given with its "@" on purpose; the ConnectEvent must carry it without.
    std::shared_ptr<TikTokLiveClient> client =
        std::make_shared<TikTokLiveClient>(ctx.get_executor(), clock, "@streamer");
    Recorder rec;
    void SetUp() override { rec.attach(*client); }
};

// Five messages make twelve events: one ConnectEvent for the first push, then a raw event before
// each typed one (5 + 5), and one FollowEvent derived from the follow message. The raw event comes
// first, so a handler of raw events sees a message before the handlers of its typed form.
TEST_F(ClientTest, APushBecomesRawTypedAndDerivedEventsInOrder) {
    webcast::WebcastChatMessage chat;
    chat.mutable_common()->set_msg_id(11);
    chat.mutable_user()->set_id(42);
    chat.mutable_user()->set_unique_id("anna_42");
    chat.mutable_user()->set_nickname("Anna");
    chat.set_content("zombie");

    webcast::WebcastGiftMessage gift;
    gift.mutable_common()->set_msg_id(12);
    gift.set_gift_id(5655);
    gift.set_repeat_count(3);
    gift.set_repeat_end(1);
    gift.set_group_id(99);
    gift.mutable_user()->set_id(43);
    auto* g = gift.mutable_gift();
    g->set_id(5655);
    g->set_name("Rose");
    g->set_type(1);
    g->set_diamond_count(1);
    g->mutable_image()->add_url_list("https://example.invalid/rose.png");

    webcast::ProtoMessageFetchResult push;
    // This flag is what makes the client emit ConnectEvent, ahead of the messages in the same
    // push.
    push.set_is_first(true);
    // The last argument is the id in the envelope, which the raw event reports. It differs from
    // the id in the message's own header (1 against 11 for the chat), so a mix-up of the two would
    // fail below.
    add(push, "WebcastChatMessage", chat.SerializeAsString(), 1);
    add(push, "WebcastGiftMessage", gift.SerializeAsString(), 2);
    add(push, "WebcastSocialMessage", social("pm_mt_msg_viewer_follow", 44, "Fan"), 3);
    add(push, "WebcastSocialMessage", social("pm_mt_guidance_share", 45, "Sharer"), 4);
    add(push, "WebcastControlMessage", control(webcast::CONTROL_ACTION_STREAM_PAUSED), 5);

    // Through the wire form, as a push arrives.
    client->handle_webcast_bytes(push.SerializeAsString());

    EXPECT_THAT(rec.names(),
                ElementsAre("ConnectEvent", "WebcastResponseEvent", "CommentEvent", "WebcastResponseEvent",
                            "GiftEvent", "WebcastResponseEvent", "SocialEvent", "FollowEvent",
                            "WebcastResponseEvent", "SocialEvent", "WebcastResponseEvent", "ControlEvent"));
    auto connect = rec.of<tiktok::ConnectEvent>().at(0);
    EXPECT_EQ(connect.unique_id, "streamer");

    auto raw = rec.of<tiktok::WebcastResponseEvent>();
    EXPECT_EQ(raw.at(0).method, "WebcastChatMessage");
    EXPECT_EQ(raw.at(0).msg_id, 1);

    auto c = rec.of<tiktok::CommentEvent>().at(0).msg;
    EXPECT_EQ(c.common().msg_id(), 11);
    EXPECT_EQ(c.user().id(), 42);
    EXPECT_EQ(c.user().unique_id(), "anna_42");
    EXPECT_EQ(c.user().nickname(), "Anna");
    EXPECT_EQ(c.content(), "zombie");

    auto gm = rec.of<tiktok::GiftEvent>().at(0).msg;
    EXPECT_EQ(gm.common().msg_id(), 12);
    EXPECT_EQ(gm.gift_id(), 5655);
    EXPECT_EQ(gm.repeat_count(), 3);
    EXPECT_EQ(gm.repeat_end(), 1);
    EXPECT_EQ(gm.group_id(), 99);
    EXPECT_EQ(gm.gift().name(), "Rose");
    EXPECT_EQ(gm.gift().type(), 1);
    EXPECT_EQ(gm.gift().diamond_count(), 1);
    EXPECT_THAT(gm.gift().image().url_list(), ElementsAre("https://example.invalid/rose.png"));

    EXPECT_EQ(rec.of<tiktok::FollowEvent>().at(0).msg.user().nickname(), "Fan");
    run_until_idle(ctx);  // a paused stream is not its end: no disconnect was started
}

TEST_F(ClientTest, BadBytesGiveNoEventAndADebugRecordUnknownMethodsOnlyTheirRawEvent) {
    const std::string garbage("\xff\xff\xff\xff", 4);  // a tag whose varint never ends
    // The push as a whole cannot be parsed, so not even a raw event may come out; the next part
    // damages just one message inside a sound push.
    client->handle_webcast_bytes(garbage);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(cap.contains(log::Level::DEBUG, "Could not parse a webcast push (4 bytes); skipped"));

    webcast::ProtoMessageFetchResult push;
    // The raw event is emitted whether or not the payload parses, so this gift still counts among
    // the three raw events but has no GiftEvent.
    add(push, "WebcastGiftMessage", garbage, 7);
    add(push, "WebcastLikeMessage", "\x10\x05", 8);
    add(push, "WebcastChatMessage", "", 9);  // parses: every field at its default
    client->handle_webcast_response(push);
    EXPECT_THAT(rec.names(), ElementsAre("WebcastResponseEvent", "WebcastResponseEvent",
                                         "WebcastResponseEvent", "CommentEvent"));
    EXPECT_TRUE(
        cap.contains(log::Level::DEBUG, "Could not parse a WebcastGiftMessage message (4 bytes); skipped"));
    // An absent submessage stays absent: handlers have to expect a comment without a user.
    EXPECT_FALSE(rec.of<tiktok::CommentEvent>().at(0).msg.has_user());
}

TEST_F(ClientTest, AHandlerErrorIsLoggedAndTheOtherHandlersStillRun) {
    int after = 0;
    auto c2 = std::make_shared<TikTokLiveClient>(ctx.get_executor(), clock, "x");
    // The throwing handler is registered first, so the count of 1 below shows that the one after
    // it was still reached. The recorder is not attached to this second client.
    c2->on<tiktok::CommentEvent>([](const tiktok::CommentEvent&) { throw std::runtime_error("boom"); });
    c2->on<tiktok::CommentEvent>([&](const tiktok::CommentEvent&) { ++after; });
    EXPECT_NO_THROW(c2->emit(tiktok::CommentEvent{}));
    EXPECT_EQ(after, 1);
    auto errors = cap.records();
    // An ASSERT, since errors[0] is read next and would be out of range on an empty list.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].name, "tiktoklive");
    EXPECT_EQ(errors[0].level, log::Level::ERROR);
    EXPECT_EQ(errors[0].message(), "Error in a CommentEvent handler");
}

TEST_F(ClientTest, TheEndOfTheLiveIsDeliveredAndTheClientDisconnectsItself) {
    webcast::ProtoMessageFetchResult push;
    add(push, "WebcastControlMessage", control(webcast::CONTROL_ACTION_STREAM_SUSPENDED));
    client->handle_webcast_response(push);
    // Checked before the loop runs: all three events are delivered inside the call above, and only
    // the disconnect is left to a task. Compare the paused stream in the first test, which yields
    // no LiveEndEvent.
    EXPECT_THAT(rec.names(), ElementsAre("WebcastResponseEvent", "ControlEvent", "LiveEndEvent"));
    idle();  // the client's own disconnect runs as a task and ends quietly
    EXPECT_FALSE(client->room_id());
}

TEST_F(ClientTest, AnUnreachableTikTokFailsTheLiveAndTheGiftListWithAConnectionError) {
    // Nothing listens on port 1: every request is refused at once, and no test reaches the internet.
    testing::NetworkSettingsGuard guard;
    // A free function, not a setting of this client, yet the client made earlier by the fixture
    // uses these addresses too.
    tiktok::configure_network(parse_json(R"({"web_url": "https://127.0.0.1:1",
        "webcast_url": "https://127.0.0.1:1/webcast", "sign_url": "https://127.0.0.1:1"})"));
    std::vector<std::string> errors;
    bool done = false;
    // Two separate try blocks, so that a failed connect() does not keep the gift list from being
    // asked for. The awaits stay outside the handlers, as C++ forbids co_await in a catch block.
    start(co_invoke([&]() -> Awaitable<void> {
        try {
            co_await client->connect();
        } catch (const tiktok::ConnectionError& e) {
            errors.push_back(e.what());
        }
        try {
            co_await client->web().fetch_gift_list();
        } catch (const tiktok::ConnectionError& e) {
            errors.push_back(e.what());
        }
        co_await client->disconnect();  // after a failed start: nothing to end
        co_await client->web().close();
        done = true;
    }));
    // The refusals come from real sockets, which the fixture's clock cannot hurry, so the loop is
    // driven in real time until the coroutine reports its end.
    testing::drive_real_time(ctx, [&] { return done; });
    ASSERT_TRUE(done);
    ASSERT_EQ(errors.size(), 2u);
    // Both texts open with host and port, which shows that the page and the gift list each went to
    // the configured address.
    for (const auto& e : errors) EXPECT_THAT(e, ::testing::StartsWith("127.0.0.1:1: "));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(client->room_id());
}

TEST(ClientNames, UserNamesAreCleanedLikeTheClientTakesThem) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Blanks include the Unicode ones, and may stand before the "@" signs. Of a link only the part
    // after "@" and before the next "/" or "?" is kept. An empty name stays empty and does not
    // throw.
    for (auto c : std::vector<Case>{{"streamer", "streamer"},
                                    {"  @@streamer ", "streamer"},
                                    {"\u00a0streamer\u3000\u2009", "streamer"},
                                    {"https://www.tiktok.com/@streamer/live", "streamer"},
                                    {"tiktok.com/@streamer?lang=en", "streamer"},
                                    {"", ""}}) {
        EXPECT_EQ(tiktok::clean_unique_id(c.in), c.out) << c.in;
    }
}

TEST(ClientNames, ErrorTypeNamesReadAsTheReasonsShowThem) {
    // Names come without their namespace, for the library's own types and for standard ones alike.
    EXPECT_EQ(tiktok::error_type_name(tiktok::ConnectionError("x")), "ConnectionError");
    EXPECT_EQ(tiktok::error_type_name(tiktok::UserOfflineError("x")), "UserOfflineError");
    EXPECT_EQ(tiktok::error_type_name(std::runtime_error("x")), "runtime_error");
    EXPECT_EQ(tiktok::error_type_name(std::out_of_range("x")), "out_of_range");
}

TEST(ClientNames, EventKindsMatchTheirTypes) {
    // kind_for maps a type to its enum value at the call site; event_name goes from the value to
    // the text used in logs, so LiveEnd reads "LiveEndEvent".
    EXPECT_EQ(tiktok::kind_for<tiktok::ConnectEvent>(), tiktok::EventKind::Connect);
    EXPECT_EQ(tiktok::kind_for<tiktok::FollowEvent>(), tiktok::EventKind::Follow);
    EXPECT_EQ(tiktok::kind_for<tiktok::ControlEvent>(), tiktok::EventKind::Control);
    EXPECT_EQ(tiktok::event_name(tiktok::EventKind::LiveEnd), "LiveEndEvent");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using LoopTaskTest = testing::LiveLoop;

// A task cancelled before its first turn never runs its body; waiting for it must still end, with
// the cancellation as its outcome.
TEST_F(LoopTaskTest, ATaskCancelledBeforeItsFirstTurnEndsAsCancelled) {
    TaskGroup group(ctx.get_executor(), clock);
    bool ran = false;
    auto task = tiktok::LoopTask::spawn(group, co_invoke([&ran]() -> Awaitable<void> {
                                            ran = true;
                                            co_return;
                                        }),
                                        "early");
    // Nothing has run the loop since spawn, so the cancellation arrives before the body's first
    // statement.
    task.cancel();
    bool joined = false;
    bool cancelled = false;
    start(co_invoke([&]() -> Awaitable<void> {
        // join() reports the outcome by throwing. The flag joined is set after the handler, so it
        // tells a join that ended from one that still hangs.
        try {
            co_await task.join();
        } catch (const std::exception& e) {
            cancelled = is_cancellation(e);
        }
        joined = true;
    }));
    idle();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(task.done());
    EXPECT_TRUE(joined);
    EXPECT_TRUE(cancelled);
}

TEST_F(LoopTaskTest, WaitForATaskThatNeverStartedAnswersAtOnce) {
    TaskGroup group(ctx.get_executor(), clock);
    // Cancelled before the spawn, so the group has no chance to start the task.
    group.cancel();
    auto task = tiktok::LoopTask::spawn(group, co_invoke([]() -> Awaitable<void> { co_return; }), "late");
    bool answer = false;
    start(co_invoke([&]() -> Awaitable<void> { answer = co_await task.wait_for(clock, 5.0); }));
    // idle() does not let the five seconds pass, so a true answer here must have come without
    // waiting for the limit.
    idle();
    EXPECT_TRUE(answer);
}

}  // namespace
}  // namespace ostrel
