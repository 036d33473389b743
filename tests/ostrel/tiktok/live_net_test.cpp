// The real TikTok LIVE client against a local fake TikTok (fake_tiktok.hpp): real TLS, real HTTP
// and a real WebSocket on 127.0.0.1. Waits run the client's loop for real time, each bounded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_tiktok.hpp"
#include "live_fixture.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/client.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/tiktok/push.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using testing::add;
using testing::control;
using testing::FakeTikTok;
using ::testing::HasSubstr;
using ::testing::Not;
using tiktok::TikTokLiveClient;

constexpr std::int64_t ROOM = 7001;
constexpr double WAIT = 20.0;  // generous for a loaded 2-core machine
// The tests look for this text in request targets, error texts, the push cookie and log messages,
// where it must not appear. The signing request's x-api-key header is where it is expected.
const std::string KEY = "KEY-s3cr3t-4711";

using testing::Recorder;

// ---- webcast messages ----

std::string chat(std::int64_t user, const std::string& nickname, const std::string& text) {
    // Fills the user and the text alone; the message id travels outside this payload, as an
    // argument of add().
    webcast::WebcastChatMessage m;
    m.mutable_user()->set_id(user);
    m.mutable_user()->set_nickname(nickname);
    m.set_content(text);
    return m.SerializeAsString();
}

// Builds one message of a streak. Message id, group and gift type are the same for every call, so
// the repeat count and the end flag are what tell the steps of one user's streak apart.
std::string gift(std::int64_t user, const std::string& nickname, int repeat_count, bool repeat_end) {
    webcast::WebcastGiftMessage m;
    m.mutable_common()->set_msg_id(900);
    m.set_gift_id(5655);
    m.set_repeat_count(repeat_count);
    m.set_repeat_end(repeat_end ? 1 : 0);
    m.set_group_id(42);
    m.mutable_user()->set_id(user);
    m.mutable_user()->set_nickname(nickname);
    m.mutable_gift()->set_id(5655);
    m.mutable_gift()->set_name("Rose");
    m.mutable_gift()->set_type(1);
    return m.SerializeAsString();
}

// The flag sets the compression header and does not compress anything. A caller that wants a valid
// frame passes bytes already packed, and one that wants a damaged frame passes other bytes under
// the same header.
std::string msg_frame(const std::string& payload, bool gzip_header) {
    webcast::WebcastPushFrame frame;
    frame.set_payload_type("msg");
    if (gzip_header) (*frame.mutable_headers())["compress_type"] = "gzip";
    frame.set_payload(payload);
    return frame.SerializeAsString();
}

const std::string GARBAGE(12, '\xff');  // an over-long varint: no protobuf parser accepts it

// Both strings are empty when there was no error.
struct Failure {
    std::string type;
    std::string text;
};

// A null pointer gives an empty Failure, so comparing text with "" is how the tests check for a
// normal end.
Failure failure_of(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return {tiktok::error_type_name(x), x.what()};
    }
}

// ---- the fixture ----

class LiveNetTest : public ::testing::Test {
protected:
    // The state of one connect call, shared between the test and the coroutine. done is set last,
    // so once it is true error has its final value.
    struct Run {
        bool done = false;
        std::exception_ptr error;
        TaskHandle task;
    };

    // The settings and the key are process-wide and not tied to a client, so a test that needs
    // other settings installs them before it opens its session.
    void SetUp() override {
        fake = std::make_unique<FakeTikTok>();
        fake->add_user("streamer", ROOM, true);
        tiktok::set_network_settings(fake->settings());
        tiktok::set_sign_api_key(KEY);
    }

    void TearDown() override {
        // Clients disconnect first, while the loop and the fake server still exist. An error or a
        // time-out of one client is swallowed so that the remaining ones are still disconnected.
        for (auto& c : clients) {
            try {
                run_sync(ctx, c->disconnect(), WAIT);
            } catch (...) {
            }
        }
        tasks.cancel();
        // A cancelled task needs the loop to run before it can finish, so the group is drained
        // before the clients are released.
        until([&] { return tasks.size() == 0; });
        clients.clear();
        for (const auto& m : cap.messages()) EXPECT_THAT(m, Not(HasSubstr(KEY))) << "the key was logged";
    }

    // Recorders live as long as the test's clients, which may still emit while the test ends.
    Recorder& recorder() { return recorders.emplace_back(); }

    // The recorder is attached before any connect, so no event can be missed. The fixture keeps a
    // reference to the client so that TearDown can disconnect it even when a test stops early at a
    // failed assertion.
    std::shared_ptr<TikTokLiveClient> make_client(const std::string& name, Recorder& rec) {
        auto client = std::make_shared<TikTokLiveClient>(ctx.get_executor(), default_clock(), name);
        rec.attach(*client);
        clients.push_back(client);
        return client;
    }

    // Spawns the attempt and hands back its Run without waiting for the outcome; the caller has to
    // run the loop, usually with until(). The coroutine holds its own references to the client and
    // the Run, so both live as long as it does.
    std::shared_ptr<Run> connect(std::shared_ptr<TikTokLiveClient> client,
                                 tiktok::StartOptions options = {}) {
        auto run = std::make_shared<Run>();
        run->task = tasks.spawn(co_invoke([client, options, run]() -> Awaitable<void> {
                                    try {
                                        co_await client->connect(options);
                                    } catch (...) {
                                        // Catches a cancellation as well as ordinary errors, which
                                        // lets the tests that cancel the task check for it with
                                        // is_cancellation.
                                        run->error = std::current_exception();
                                    }
                                    run->done = true;
                                }),
                                "connect");
        return run;
    }

    // Runs the loop until pred() holds; false when `seconds` passed first.
    bool until(const std::function<bool()>& pred, double seconds = WAIT) {
        // The time limit shows up as a runtime_error from drive. The answer comes from pred()
        // alone, so a condition that became true at the last moment still counts.
        try {
            detail::drive(ctx, pred, seconds);
        } catch (const std::runtime_error&) {
        }
        return pred();
    }

    // A connected session of "streamer".
    std::shared_ptr<TikTokLiveClient> open_session(Recorder& rec, std::shared_ptr<Run>& run) {
        auto client = make_client("streamer", rec);
        run = connect(client);
        // Also stops when the attempt has ended, so a failed connection is reported with its text
        // right away instead of after the full wait.
        EXPECT_TRUE(until([&] { return rec.has<tiktok::ConnectEvent>() || run->done; }));
        // The client's event does not show that the server side has its socket ready, and the
        // tests push through that socket straight after this call.
        EXPECT_TRUE(until([&] { return fake->push_socket_open(); }));
        EXPECT_FALSE(run->done) << failure_of(run->error).text;
        return client;
    }

    // Declared first and so destroyed last, because the task group and the clients hold its
    // executor.
    boost::asio::io_context ctx;
    std::unique_ptr<FakeTikTok> fake;
    TaskGroup tasks{ctx.get_executor(), default_clock()};
    // A deque keeps references to its elements valid while more are appended. The handlers hold
    // the address of their Recorder, so a vector that reallocates would leave them dangling.
    std::deque<Recorder> recorders;
    // Declared after the recorders, so the clients' remaining references are released before the
    // recorders go.
    std::vector<std::shared_ptr<TikTokLiveClient>> clients;
    log::Capture cap;
};

TEST_F(LiveNetTest, ConnectsAndDeliversAGiftStreakAndCommentsAsEvents) {
    webcast::ProtoMessageFetchResult initial;
    initial.set_cursor("c-1");
    // A message in the initial fetch result has to be delivered like a pushed one, and ahead of
    // every push.
    add(initial, "WebcastChatMessage", chat(1, "Early", "hello"), 10);
    fake->set_initial(initial);

    Recorder& rec = recorder();
    std::shared_ptr<Run> run;
    auto client = open_session(rec, run);
    auto connects = rec.of<tiktok::ConnectEvent>();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].unique_id, "streamer");
    EXPECT_EQ(connects[0].room_id, ROOM);
    EXPECT_EQ(client->room_id(), ROOM);

    webcast::ProtoMessageFetchResult push;
    // Gives message ids 21, 22 and 23 with repeat counts 1, 2 and 3; the end flag is set for the
    // third.
    for (int n = 1; n <= 3; ++n) add(push, "WebcastGiftMessage", gift(2001, "Gifter", n, n == 3), 20 + n);
    add(push, "WebcastChatMessage", chat(1001, "Anna", "zombie"), 30);
    fake->push(push, true, 77);
    webcast::ProtoMessageFetchResult plain;
    add(plain, "WebcastChatMessage", chat(1002, "Ben", "creeper"), 31);
    fake->push(plain, false, 78);
    // The third comment is the last message sent, so once it has arrived everything before it has
    // been recorded too.
    ASSERT_TRUE(until([&] { return rec.of<tiktok::CommentEvent>().size() == 3; }));

    // Each message yields its raw event directly followed by its typed event. One initial and five
    // pushed messages make six such pairs after ConnectEvent, thirteen names in all.
    EXPECT_THAT(
        rec.names(),
        ElementsAre("ConnectEvent", "WebcastResponseEvent", "CommentEvent", "WebcastResponseEvent",
                    "GiftEvent", "WebcastResponseEvent", "GiftEvent", "WebcastResponseEvent", "GiftEvent",
                    "WebcastResponseEvent", "CommentEvent", "WebcastResponseEvent", "CommentEvent"));
    auto gifts = rec.of<tiktok::GiftEvent>();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(gifts[n].msg.repeat_count(), n + 1);
        EXPECT_EQ(gifts[n].msg.repeat_end(), n == 2 ? 1 : 0);
        EXPECT_EQ(gifts[n].msg.group_id(), 42);
        EXPECT_EQ(gifts[n].msg.user().nickname(), "Gifter");
        EXPECT_EQ(gifts[n].msg.gift().name(), "Rose");
        EXPECT_EQ(gifts[n].msg.gift().type(), 1);
    }
    std::vector<std::string> texts;
    for (const auto& c : rec.of<tiktok::CommentEvent>())
        texts.push_back(c.msg.user().nickname() + ": " + c.msg.content());
    EXPECT_THAT(texts, ElementsAre("Early: hello", "Anna: zombie", "Ben: creeper"));
    EXPECT_FALSE(run->done);

    run_sync(ctx, client->disconnect(), WAIT);
    // The disconnect being finished does not mean that connect has returned in its own task, so
    // the loop runs on until it has.
    ASSERT_TRUE(until([&] { return run->done; }));
    EXPECT_EQ(failure_of(run->error).text, "");
    EXPECT_EQ(rec.names().back(), "DisconnectEvent");
    EXPECT_FALSE(client->room_id());
    // The server learns of the closed socket on its own side, somewhat later, hence a wait instead
    // of a direct check.
    EXPECT_TRUE(until([&] { return !fake->push_socket_open(); }));
}

TEST_F(LiveNetTest, RequestsCarryTheirParametersAndTheConnectionAcknowledgesAndBeats) {
    webcast::ProtoMessageFetchResult initial;
    initial.set_cursor("c-1");
    initial.set_internal_ext("ie-1");
    (*initial.mutable_route_params_map())["wrss"] = "W1";
    fake->set_initial(initial);
    // The push server's own heartbeat interval wins over the setting.
    auto settings = fake->settings();
    // At 60 s between beats the three heartbeats awaited below would not fit into the 20 s wait.
    // They arrive in time just because the handshake asks for an interval of 0.1 s.
    settings.heartbeat_s = 60;
    tiktok::set_network_settings(settings);
    fake->set_handshake_options("ping-interval=0.1; other=x");

    Recorder& rec = recorder();
    std::shared_ptr<Run> run;
    open_session(rec, run);
    webcast::ProtoMessageFetchResult needs_ack;
    needs_ack.set_needs_ack(true);
    needs_ack.set_internal_ext("ext-77");
    fake->push(needs_ack, true, 77);

    auto count = [](const std::vector<webcast::WebcastPushFrame>& frames, const std::string& type) {
        return std::count_if(frames.begin(), frames.end(),
                             [&](const auto& f) { return f.payload_type() == type; });
    };
    // One push asked for an acknowledgement, so exactly one must come back. The number of
    // heartbeats depends on timing, so it has a lower bound alone.
    ASSERT_TRUE(until([&] {
        auto frames = fake->frames();
        return count(frames, "ack") == 1 && count(frames, "hb") >= 3;
    }));
    auto frames = fake->frames();
    // Entering the room has to be the first thing sent on the socket, before any acknowledgement
    // or heartbeat.
    ASSERT_EQ(frames[0].payload_type(), "im_enter_room");
    webcast::WebcastImEnterRoomMessage enter;
    ASSERT_TRUE(enter.ParseFromString(frames[0].payload()));
    EXPECT_EQ(enter.room_id(), ROOM);
    EXPECT_EQ(enter.identity(), "audience");
    for (const auto& f : frames) {
        if (f.payload_type() == "ack") {
            // An acknowledgement repeats the log id of the push it answers and carries that push's
            // internal_ext as its payload.
            EXPECT_EQ(f.log_id(), 77u);
            EXPECT_EQ(f.payload(), "ext-77");
        } else if (f.payload_type() == "hb") {
            webcast::HeartbeatMessage hb;
            ASSERT_TRUE(hb.ParseFromString(f.payload()));
            // The message field is unsigned while ROOM is signed; the cast avoids a comparison of
            // mixed signs.
            EXPECT_EQ(hb.room_id(), static_cast<std::uint64_t>(ROOM));
        }
    }

    auto room = fake->requests("/api-live/user/room/");
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(room[0].query["uniqueId"], "streamer");
    EXPECT_EQ(room[0].query["aid"], "1988");
    auto alive = fake->requests("/webcast/room/check_alive/");
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0].query["room_ids"], std::to_string(ROOM));
    auto sign = fake->requests("/webcast/fetch/");
    ASSERT_EQ(sign.size(), 1u);
    EXPECT_EQ(sign[0].headers["x-api-key"], KEY);
    EXPECT_EQ(sign[0].query["room_id"], std::to_string(ROOM));
    EXPECT_FALSE(sign[0].query["client"].empty());
    // The key belongs in a header. The raw target holds path and query as they were sent, so a key
    // put into a URL would show here.
    for (const auto& r : fake->requests()) EXPECT_THAT(r.raw_target, Not(HasSubstr(KEY)));

    auto ws = fake->requests("/webcast/im/push/v2/");
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].query["room_id"], std::to_string(ROOM));
    EXPECT_EQ(ws[0].query["compress"], "gzip");
    // The cursor, the internal_ext and the route parameters of the initial fetch result must
    // reappear in the push URL, each route parameter under its own name.
    EXPECT_EQ(ws[0].query["cursor"], "c-1");
    EXPECT_EQ(ws[0].query["internal_ext"], "ie-1");
    EXPECT_EQ(ws[0].query["wrss"], "W1");
    EXPECT_EQ(ws[0].headers["sec-websocket-protocol"], "echo-protocol");
    EXPECT_FALSE(ws[0].headers["user-agent"].empty());
    const std::string cookie = ws[0].headers["cookie"];
    EXPECT_THAT(cookie, HasSubstr("ttwid=TESTWID"));
    EXPECT_THAT(cookie, HasSubstr("tt_csrf_token=CSRF"));
    EXPECT_THAT(cookie, HasSubstr("tt-target-idc=useast2a"));
    // A cookie header holds name=value pairs. Attributes of a Set-Cookie answer, such as Path, are
    // meant for the client and must not be sent back.
    EXPECT_THAT(cookie, Not(HasSubstr("Path")));
    EXPECT_THAT(cookie, Not(HasSubstr(KEY)));
}

TEST_F(LiveNetTest, AConnectionThatCannotOpenFailsWithItsReasonAndNoEvents) {
    using Reply = FakeTikTok::Reply;
    // text is matched as a part of the error message, not as the whole. live_check comes last with
    // a default so that one row alone has to mention it.
    struct Case {
        const char* what;
        std::string user;
        // May change the fake server, the settings or both; null leaves them as the loop prepared
        // them.
        std::function<void(FakeTikTok&, tiktok::NetSettings&)> setup;
        const char* type;  // nullptr: it connects
        const char* text;
        bool live_check = true;
    };
    const std::vector<Case> cases = {
        {"unknown user", "nobody", nullptr, "UserNotFoundError", "TikTok has no user @nobody"},
        {"offline user", "sleepy", [](FakeTikTok& f, auto&) { f.add_user("sleepy", 7002, false); },
         "UserOfflineError", "@sleepy is not LIVE"},
        {"offline user, no live check", "sleepy",
         [](FakeTikTok& f, auto&) { f.add_user("sleepy", 7002, false); }, nullptr, "", false},
        {"never LIVE", "newbie", [](FakeTikTok& f, auto&) { f.add_user("newbie", 0, false); },
         "UserOfflineError", "@newbie has no LIVE room"},
        {"look-up blocked", "streamer",
         [](FakeTikTok& f, auto&) {
             // The status is a success, so the body has to be recognised as something other than
             // JSON. That counts as a TikTokError, not as a ConnectionError.
             f.set_room_reply(Reply{200, "<html>verify you are human</html>", {}});
         },
         "TikTokError", "not the expected JSON"},
        {"signing refused", "streamer",
         [](FakeTikTok& f, auto&) {
             // The answer quotes the key back. The service's message is worth showing to the user,
             // but the expected text has *** where the key stood.
             f.set_sign_reply(Reply{429, R"({"message":"limit reached for )" + KEY + R"("})", {}});
         },
         "ConnectionError",
         "the signing service refused: too many connections (HTTP 429): limit reached for ***"},
        {"signing redirected elsewhere", "streamer",
         [](FakeTikTok& f, auto&) {
             // The target is on the same fake server, so a client that followed the redirect would
             // leave a request there, which the end of the loop looks for.
             f.set_sign_reply(Reply{302, "", {{"Location", f.base_url() + "/elsewhere/"}}});
         },
         "ConnectionError", "the signing service answered HTTP 302"},
        {"signing failed", "streamer",
         [](FakeTikTok& f, auto&) {
             f.set_sign_reply(Reply{500, "{}", {}});
         },
         "ConnectionError", "the signing service answered HTTP 500"},
        {"signing empty", "streamer",
         [](FakeTikTok& f, auto&) {
             f.set_sign_reply(Reply{200, "", {}});
         },
         "ConnectionError", "empty answer"},
        {"signing unreadable", "streamer",
         [](FakeTikTok& f, auto&) {
             // Unlike the empty answer in the row before, this one has a body that does not parse,
             // and it is reported under a different error type.
             f.set_sign_reply(Reply{200, GARBAGE, {}});
         },
         "TikTokError", "could not be read"},
        {"push refused", "streamer", [](FakeTikTok& f, auto&) { f.refuse_push(403, "room closed"); },
         "ConnectionError", "TikTok refused the push connection (HTTP 403: room closed)"},
        {"certificate not trusted", "streamer",
         [](FakeTikTok&, tiktok::NetSettings& s) { s.ca_file.clear(); }, "ConnectionError", "certificate"},
        {"push server name does not match its certificate", "streamer",
         [](FakeTikTok& f, auto&) {
             webcast::ProtoMessageFetchResult initial;
             std::string url = f.push_url();
             // The 9 is the length of the loopback address being replaced. The new name leads to
             // the same machine, but the certificate was not issued for it, so the handshake has
             // to fail on the name.
             initial.set_push_server(url.replace(url.find("127.0.0.1"), 9, "localhost"));
             f.set_initial(initial);
         },
         "ConnectionError", "TLS handshake failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each row keeps canned replies, added users and recorded requests of one
        // row out of the next.
        fake = std::make_unique<FakeTikTok>();
        fake->add_user("streamer", ROOM, true);
        auto settings = fake->settings();
        // Runs before the settings are installed, because a row may change the copy, as the one
        // that clears ca_file does.
        if (c.setup) c.setup(*fake, settings);
        tiktok::set_network_settings(settings);

        Recorder& rec = recorder();
        auto client = make_client(c.user, rec);
        tiktok::StartOptions options;
        options.fetch_live_check = c.live_check;
        auto run = connect(client, options);
        // A row without an error type is expected to connect. Its connect call would run on, so
        // the session is ended here before the next row.
        if (!c.type) {
            EXPECT_TRUE(until([&] { return rec.has<tiktok::ConnectEvent>(); }));
            run_sync(ctx, client->disconnect(), WAIT);
            EXPECT_TRUE(until([&] { return run->done; }));
            EXPECT_EQ(failure_of(run->error).text, "");
            continue;
        }
        ASSERT_TRUE(until([&] { return run->done; }));
        Failure f = failure_of(run->error);
        EXPECT_EQ(f.type, c.type) << f.text;
        EXPECT_THAT(f.text, HasSubstr(c.text));
        EXPECT_THAT(f.text, Not(HasSubstr(KEY)));
        // An attempt that never connected emits nothing at all, not even a DisconnectEvent.
        EXPECT_TRUE(rec.events.empty());
        EXPECT_FALSE(client->room_id());
        EXPECT_FALSE(fake->push_socket_open());
        EXPECT_TRUE(fake->requests("/elsewhere/").empty()) << "the key followed a redirect";
    }
}

TEST_F(LiveNetTest, APushConnectionEndsByDropCloseLiveEndOrDisconnect) {
    struct Case {
        const char* what;
        // Null means that the client ends the session itself through disconnect().
        std::function<void(FakeTikTok&, TikTokLiveClient&)> end;
        const char* error;  // empty: a normal end
        bool live_end = false;
    };
    // A socket that breaks off without a closing handshake is the one row that ends in an error.
    // An orderly close, the end of the LIVE and the client's own disconnect let connect return
    // normally.
    const std::vector<Case> cases = {
        {"socket dropped", [](FakeTikTok& f, auto&) { f.drop(); }, "the push connection broke"},
        {"server closes", [](FakeTikTok& f, auto&) { f.close(); }, ""},
        {"LIVE ends",
         [](FakeTikTok& f, auto&) {
             webcast::ProtoMessageFetchResult end;
             add(end, "WebcastControlMessage", control(webcast::CONTROL_ACTION_STREAM_ENDED));
             // The row closes nothing itself: the client has to end the session because of what
             // the message says.
             f.push(end);
         },
         "", true},
        {"client disconnects", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder& rec = recorder();
        std::shared_ptr<Run> run;
        auto client = open_session(rec, run);
        if (c.end)
            c.end(*fake, *client);
        else
            run_sync(ctx, client->disconnect(), WAIT);
        ASSERT_TRUE(until([&] { return run->done; }));
        Failure f = failure_of(run->error);
        if (*c.error) {
            EXPECT_EQ(f.type, "ConnectionError");
            EXPECT_THAT(f.text, HasSubstr(c.error));
        } else {
            EXPECT_EQ(f.text, "");
        }
        auto names = rec.names();
        EXPECT_EQ(names.back(), "DisconnectEvent");
        // Whatever ended the session, DisconnectEvent comes last and exactly once, so a listener
        // can rely on it for cleaning up.
        EXPECT_EQ(std::count(names.begin(), names.end(), "DisconnectEvent"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "LiveEndEvent"), c.live_end ? 1 : 0);
        // Waits for the old socket to go before the next row. open_session waits for an open
        // socket and could otherwise be satisfied by the previous one.
        EXPECT_TRUE(until([&] { return !fake->push_socket_open(); }));
    }
    // Every session after a drop or an end is a new connection that works as the first did.
    Recorder& rec = recorder();
    std::shared_ptr<Run> run;
    open_session(rec, run);
    // Four rows and the session just opened, with one socket each.
    EXPECT_EQ(fake->push_sockets(), 5);
}

TEST_F(LiveNetTest, AFramingFailureClosesTheConnectionWithAnError) {
    webcast::ProtoMessageFetchResult big_chat;
    // The text is 102400 characters long, so the serialized message exceeds the 65536-byte frame
    // bound set below when it is sent uncompressed.
    add(big_chat, "WebcastChatMessage", chat(1, "Big", std::string(100 << 10, 'x')));
    const std::string packed = testing::gzip(big_chat.SerializeAsString());
    struct Case {
        const char* what;
        std::string frame;
        const char* text;
    };
    // Each row has to fail at a different stage: reading the frame, unpacking it, or parsing what
    // was unpacked. The 3 MiB of zero bytes pack down to a small frame that passes the frame
    // bound, so the bound on the unpacked size is what stops it.
    const std::vector<Case> cases = {
        {"not a push frame", GARBAGE, "a push frame did not parse"},
        {"bad gzip", msg_frame("this is no gzip data", true), "gzip data is damaged"},
        {"truncated gzip", msg_frame(packed.substr(0, packed.size() / 2), true), "gzip data is damaged"},
        {"gzip over the payload bound", msg_frame(testing::gzip(std::string(3 << 20, '\0')), true),
         "unpacks to over 1048576 bytes"},
        {"frame over the size bound", msg_frame(big_chat.SerializeAsString(), false),
         "a push frame is larger than 65536 bytes"},
        {"payload not a fetch result", msg_frame(GARBAGE, false), "a push did not parse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = fake->settings();
        // These two bounds are the numbers quoted in the expected texts: 64 << 10 is 65536 and 1
        // << 20 is 1048576.
        settings.max_frame_bytes = 64 << 10;
        settings.max_payload_bytes = 1 << 20;
        tiktok::set_network_settings(settings);
        // Without this, a log line from an earlier row could satisfy the check for the error
        // below.
        cap.clear();
        Recorder& rec = recorder();
        std::shared_ptr<Run> run;
        open_session(rec, run);
        // Sends the bytes as one frame without wrapping them, which push() could not do for a
        // malformed frame.
        fake->send(c.frame);
        ASSERT_TRUE(until([&] { return run->done; }));
        Failure f = failure_of(run->error);
        EXPECT_EQ(f.type, "ConnectionError");
        EXPECT_THAT(f.text, HasSubstr(c.text));
        // The reason raised by connect and the one in the log must be the same text.
        EXPECT_TRUE(cap.contains(log::Level::ERROR, "Closing the TikTok push connection: " + f.text));
        EXPECT_EQ(rec.names().back(), "DisconnectEvent");
        EXPECT_TRUE(until([&] { return !fake->push_socket_open(); }));
    }
}

TEST_F(LiveNetTest, UnknownAndUnreadableMessagesAreSkippedAndTheConnectionGoesOn) {
    Recorder& rec = recorder();
    std::shared_ptr<Run> run;
    open_session(rec, run);
    webcast::ProtoMessageFetchResult push;
    // Two messages without a typed event stand before a readable one in the same push, so giving
    // up on the whole push at either of them would lose the comment "first".
    add(push, "WebcastLikeMessage", "\x08\x01");
    add(push, "WebcastChatMessage", GARBAGE);
    add(push, "WebcastChatMessage", chat(1, "Anna", "first"));
    fake->push(push);
    webcast::WebcastPushFrame hb;
    // A frame of a type other than "msg" has to be skipped without ending the session.
    hb.set_payload_type("hb");
    fake->send(hb.SerializeAsString());
    webcast::ProtoMessageFetchResult later;
    add(later, "WebcastChatMessage", chat(2, "Ben", "second"));
    fake->push(later);

    // The second condition ends the wait early if the connection closed, which the next check then
    // reports.
    ASSERT_TRUE(until([&] { return rec.of<tiktok::CommentEvent>().size() == 2 || run->done; }));
    EXPECT_FALSE(run->done);
    // The raw event is emitted even for messages that are not used or do not parse: four messages
    // arrived in the two pushes but two became comments. The "hb" frame holds no message and adds
    // none.
    EXPECT_EQ(rec.of<tiktok::WebcastResponseEvent>().size(), 4u);
    EXPECT_EQ(rec.of<tiktok::CommentEvent>()[1].msg.content(), "second");
    EXPECT_TRUE(cap.contains(log::Level::DEBUG, "Skipped a WebcastLikeMessage message: not used"));
    EXPECT_TRUE(cap.contains(log::Level::DEBUG, "Push frame of type 'hb' skipped"));
    bool parse_noted = false;
    // Searches for a part of the text, so whatever the log line says after it does not matter.
    for (const auto& m : cap.messages(log::Level::DEBUG))
        parse_noted =
            parse_noted || m.find("Could not parse a WebcastChatMessage message") != std::string::npos;
    EXPECT_TRUE(parse_noted);
    EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
}

TEST_F(LiveNetTest, TheSimulatedLivesMessagesDecodeIdenticallyOverTheNetwork) {
    // The simulated LIVE's session: its messages are what the real service will send.
    FakeLive sim(ctx.get_executor(), default_clock());
    sim.set_live(true);
    Recorder& sim_rec = recorder();
    auto sim_client = sim.client_factory("teststreamer");
    sim_rec.attach(*sim_client);
    auto sim_run = connect(sim_client);
    ASSERT_TRUE(until([&] { return sim_rec.has<tiktok::ConnectEvent>(); }));
    // The messages are injected after the connection is open, because the simulated LIVE queues
    // nothing without a session.
    sim.comment(1001, "SimViewer1", "zombie");
    for (int n = 1; n <= 3; ++n) sim.gift(2001, "SimGifter1", "Rose", 900001, n, n == 3, true, 555, 9);
    sim.gift(2002, "SimGifter2", "GG", 900002);
    // Ends the simulated session and also puts the closing control message into the recording,
    // which later ends the second session in the same way.
    sim.end_live();
    ASSERT_TRUE(until([&] { return sim_run->done; }));

    // The same user name and room id as in the simulation, so that the two ConnectEvents can be
    // compared field by field.
    fake->add_user("teststreamer", FakeLive::ROOM_ID, true);
    Recorder& rec = recorder();
    auto client = make_client("teststreamer", rec);
    auto run = connect(client);
    ASSERT_TRUE(until([&] { return rec.has<tiktok::ConnectEvent>() && fake->push_socket_open(); }));
    // Replays the recorded raw messages in order, one push for each, with method, payload and id
    // unchanged.
    for (const auto& raw : sim_rec.of<tiktok::WebcastResponseEvent>()) {
        webcast::ProtoMessageFetchResult push;
        add(push, raw.method, raw.payload, raw.msg_id);
        fake->push(push);
    }
    // No disconnect is needed here: the replayed control message makes the client end the session.
    ASSERT_TRUE(until([&] { return run->done; }));
    EXPECT_EQ(failure_of(run->error).text, "");
    EXPECT_EQ(failure_of(sim_run->error).text, "");

    // The loop below uses one index for both recordings, and std::get throws when the kinds
    // differ, so the test must stop here if the sequences are not the same.
    ASSERT_EQ(rec.names(), sim_rec.names());
    for (std::size_t i = 0; i < rec.events.size(); ++i) {
        const auto& a = rec.events[i];
        const auto& b = sim_rec.events[i];
        if (auto* x = std::get_if<tiktok::ConnectEvent>(&a)) {
            EXPECT_EQ(x->unique_id, std::get<tiktok::ConnectEvent>(b).unique_id);
            EXPECT_EQ(x->room_id, std::get<tiktok::ConnectEvent>(b).room_id);
        } else if (auto* x = std::get_if<tiktok::WebcastResponseEvent>(&a)) {
            const auto& y = std::get<tiktok::WebcastResponseEvent>(b);
            EXPECT_EQ(std::tie(x->method, x->payload, x->msg_id), std::tie(y.method, y.payload, y.msg_id));
        } else if (auto* x = std::get_if<tiktok::CommentEvent>(&a)) {
            // Generated protobuf messages have no equality operator, so their serialized bytes are
            // compared.
            EXPECT_EQ(x->msg.SerializeAsString(), std::get<tiktok::CommentEvent>(b).msg.SerializeAsString());
        } else if (auto* x = std::get_if<tiktok::GiftEvent>(&a)) {
            EXPECT_EQ(x->msg.SerializeAsString(), std::get<tiktok::GiftEvent>(b).msg.SerializeAsString());
        } else if (auto* x = std::get_if<tiktok::ControlEvent>(&a)) {
            EXPECT_EQ(x->msg.SerializeAsString(), std::get<tiktok::ControlEvent>(b).msg.SerializeAsString());
        }
    }
    // Two recordings that both lacked something would still agree, so the ending and the number of
    // gifts, three of the streak and one single, are checked on their own.
    EXPECT_THAT(rec.names(), ::testing::Contains("LiveEndEvent"));
    EXPECT_EQ(rec.of<tiktok::GiftEvent>().size(), 4u);
}

TEST_F(LiveNetTest, ADisconnectWhileTheSigningServiceIsSlowEndsTheAttemptAtOnce) {
    // The answer is held back well beyond the limits below, so an attempt that simply waited for
    // it would fail the test.
    fake->set_sign_delay(15);
    Recorder& rec = recorder();
    auto client = make_client("streamer", rec);
    auto run = connect(client);
    // The request has to have reached the server first; a cancellation before that would not test
    // the wait for the answer.
    ASSERT_TRUE(until([&] { return !fake->requests("/webcast/fetch/").empty(); }));
    const auto t0 = std::chrono::steady_clock::now();
    run->task.cancel();  // what the connection does after the client's own disconnect
    ASSERT_TRUE(until([&] { return run->done; }, 5.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 3.0);
    // The cancellation must come out of connect as such, not turned into a ConnectionError.
    EXPECT_TRUE(is_cancellation(run->error));
    EXPECT_TRUE(rec.events.empty());
}

// The push server's name look-up stalls until the test lets it go; never through the machine's
// own name service.
struct StalledLookUp {
    static inline std::mutex mu;
    static inline std::condition_variable cv;
    static inline bool released = false;
    static inline int calls = 0;
    // Blocks its caller until it is released or 60 s have passed. It has to run away from the
    // loop's thread, since the test goes on running the loop meanwhile.
    static void hook(const std::string&) {
        std::unique_lock lock(mu);
        ++calls;
        // Waiting gives up the mutex, so started() can read the count while a look-up is stalled.
        // The predicate guards against spurious wake-ups and a release that came before the wait.
        cv.wait_for(lock, std::chrono::seconds(60), [] { return released; });
    }
    static int started() {
        std::lock_guard lock(mu);
        return calls;
    }
    // The values are reset before the hook is installed, so no look-up can see what an earlier
    // test left behind.
    StalledLookUp() {
        released = false;
        calls = 0;
        tiktok::detail::push_lookup_hook = hook;
    }
    // The hook is removed first so that new look-ups do not stall. Then those still waiting are
    // released, as their attempts are long over and they would otherwise sit out the 60 s.
    ~StalledLookUp() {
        tiktok::detail::push_lookup_hook = nullptr;
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

TEST_F(LiveNetTest, AStalledPushLookUpEndsAtTheConnectTimeOutOrAtADisconnect) {
    // Lives until the test body ends, so stalled look-ups are released before TearDown runs.
    StalledLookUp stall;
    auto seconds_since = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    auto settings = fake->settings();
    settings.connect_timeout_s = 1.0;
    tiktok::set_network_settings(settings);
    {
        Recorder& rec = recorder();
        auto run = connect(make_client("streamer", rec));
        // Starts the measurement once the look-up is known to hang, so the time below is spent
        // waiting for it and not on the requests before it.
        ASSERT_TRUE(until([&] { return StalledLookUp::started() == 1; }));
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(until([&] { return run->done; }, 5.0));
        // The limit is 1 s and the attempt has used part of it already; the second on top leaves
        // room for a busy machine.
        EXPECT_LT(seconds_since(t0), 2.0);
        Failure f = failure_of(run->error);
        EXPECT_EQ(f.type, "ConnectionError");
        EXPECT_THAT(f.text, HasSubstr("the push connection was not open within 1 s"));
        EXPECT_TRUE(rec.events.empty());
    }
    // Now the time-out lies beyond the 8 s and 10 s checked below, so nothing but the cancellation
    // can end the attempt in time.
    settings.connect_timeout_s = 25.0;
    tiktok::set_network_settings(settings);
    {
        Recorder& rec = recorder();
        auto run = connect(make_client("streamer", rec));
        // The count goes on from the first block: its look-up was the first, this one is the
        // second.
        ASSERT_TRUE(until([&] { return StalledLookUp::started() == 2; }));
        const auto t0 = std::chrono::steady_clock::now();
        run->task.cancel();  // what the source's Disconnect does to an attempt
        ASSERT_TRUE(until([&] { return run->done; }, 10.0));
        EXPECT_LT(seconds_since(t0), 8.0);
        EXPECT_TRUE(is_cancellation(run->error))
            << failure_of(run->error).type << ": " << failure_of(run->error).text;
        EXPECT_TRUE(rec.events.empty());
    }
}

TEST_F(LiveNetTest, TheGiftListComesWithoutALiveOrFailsWithAClearError) {
    using Reply = FakeTikTok::Reply;
    struct Case {
        const char* what;
        // Without a value the fake server answers with its own list.
        std::optional<Reply> reply;
        const char* error;  // empty: the list
    };
    const std::vector<Case> cases = {
        {"the list", std::nullopt, ""},
        {"server error", Reply{500, "oops", {}}, "TikTok's gift list request failed: HTTP 500"},
        {"not JSON", Reply{200, "<html></html>", {}}, "not the expected JSON"},
        {"no data", Reply{200, R"({"status_code":10011,"message":"region blocked"})", {}},
         "TikTok's gift list answer holds no gift data (region blocked)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake->set_gift_reply(c.reply);
        Recorder& rec = recorder();
        // This name was never added to the fake server, which shows that the list needs neither a
        // known user nor a room.
        auto client = make_client("tiktok", rec);
        nlohmann::ordered_json data;
        std::string error;
        run_sync(ctx, co_invoke([&]() -> Awaitable<void> {
                     try {
                         data = co_await client->web().fetch_gift_list();
                     } catch (const tiktok::TikTokError& e) {
                         error = e.what();
                     }
                     // Stands after the catch so that the web side is closed after a failed
                     // request too.
                     co_await client->web().close();
                 }),
                 WAIT);
        if (*c.error) {
            EXPECT_THAT(error, HasSubstr(c.error));
        } else {
            EXPECT_EQ(error, "");
            ASSERT_TRUE(data["gifts"].is_array());
            EXPECT_EQ(data["gifts"][0]["name"], "Rose");
            // The list is handed on as parsed JSON, so the test reads the fields by the names used
            // in the answer.
            EXPECT_EQ(data["gifts"][0]["diamond_count"], 1);
        }
    }
    auto requests = fake->requests("/webcast/gift/list/");
    // One request for each row, so a failed answer is not followed by a second try.
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(requests[0].query["aid"], "1988");
    EXPECT_TRUE(fake->requests("/webcast/fetch/").empty());  // no signing, no LIVE
}

TEST(NetSettingsTest, AddressesComeFromTheTikTokSectionAndBadOnesAreIgnored) {
    log::Capture cap;
    const auto defaults = tiktok::NetSettings{};
    auto s = tiktok::network_settings_from(nlohmann::ordered_json::parse(R"({
        "username": "streamer",
        "web_url": "https://127.0.0.1:8443/",
        "webcast_url": "http://insecure.example/webcast",
        "sign_url": 12
    })"));
    // The slash at the end is removed from an accepted address.
    EXPECT_EQ(s.web_url, "https://127.0.0.1:8443");
    EXPECT_EQ(s.webcast_url, defaults.webcast_url);
    EXPECT_EQ(s.sign_url, defaults.sign_url);
    EXPECT_TRUE(cap.contains(log::Level::WARNING,
                             "Ignoring the setting tiktok.webcast_url: it is not an https:// "
                             "address; using " +
                                 defaults.webcast_url));
    EXPECT_TRUE(cap.contains(log::Level::WARNING,
                             "Ignoring the setting tiktok.sign_url: it is not an https:// "
                             "address; using " +
                                 defaults.sign_url));

    auto none = tiktok::network_settings_from(nlohmann::ordered_json::parse(R"({"sign_url": null})"));
    EXPECT_EQ(none.sign_url, defaults.sign_url);
    EXPECT_EQ(none.web_url, defaults.web_url);
    // Still the two warnings from the first call: a null counts as not set and falls back to the
    // default silently.
    EXPECT_EQ(cap.messages(log::Level::WARNING).size(), 2u);
}

}  // namespace
}  // namespace ostrel
