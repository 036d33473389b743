#pragma once

// The simulated LIVE: FakeLive plays TikTok's servers and turns a simulated comment, gift, drop or
// end of the LIVE into real webcast messages (protobuf bytes); FakeLiveClient is a TikTok LIVE client
// that takes its pushes from an in-memory feed instead of the network and runs them through the
// client's own parser and emitter. Nothing after the client can tell that the LIVE is simulated.
//
// Everything runs on the controller loop, except the LIVE flag: the window's toggle sets it from the
// GUI thread (set_live), and the other flags may be set from any thread as well.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/tiktok/client.hpp"

namespace ostrel {

class FakeLive;

// The simulated client of one session.
class FakeLiveClient final : public tiktok::TikTokLiveClient {
public:
    FakeLiveClient(FakeLive& fake, std::string_view unique_id);

    // The FakeLive that made it; null once that is gone or this client's session (or failed
    // attempt) has ended.
    FakeLive* fake() const { return fake_; }
    bool open() const { return open_; }

    // Opens a simulated session and returns the running feed loop. Only fetch_live_check is read.
    Awaitable<tiktok::LoopTask> start(tiktok::StartOptions options) override;
    // Ends the session: the feed loop ends with a disconnect event. `close_client` is not read.
    Awaitable<void> disconnect(bool close_client = false) override;

private:
    friend class FakeLive;
    using FeedItem = std::optional<webcast::ProtoMessageFetchResult>;  // empty: the drop marker

    void put(FeedItem item);
    Awaitable<void> fake_ws_loop();
    // Leaves the LIVE's list of clients: every simulated event walks that list.
    void leave();

    FakeLive* fake_;
    std::deque<FeedItem> feed_;
    Event feed_ready_;
    bool open_ = false;
};

class FakeLive {
public:
    // The schema types the simulated side builds: exactly the ones the client parses.
    using Common = webcast::Common;
    using User = webcast::User;
    using Gift = webcast::Gift;
    using Action = webcast::ControlAction;

    static constexpr std::int64_t ROOM_ID = 7000000000000000001;

    FakeLive(Executor loop, Clock& clock, std::string username = "teststreamer");
    // Sessions still open are cancelled; end them first (TikTokSource::stop) and destroy this
    // before the loop's io_context.
    ~FakeLive();
    FakeLive(const FakeLive&) = delete;
    FakeLive& operator=(const FakeLive&) = delete;

    const std::string& username() const { return username_; }
    const Executor& loop() const { return loop_; }
    Clock& clock() const { return clock_; }

    // Whether the streamer is LIVE; while false, an attempt with the live check fails as offline.
    bool live() const { return live_.load(); }
    void set_live(bool live) { live_.store(live); }
    void toggle_live() {
        bool v = live_.load();
        while (!live_.compare_exchange_weak(v, !v)) {
        }
    }
    // Whether the account exists; while false, every attempt fails as not found.
    bool exists() const { return exists_.load(); }
    void set_exists(bool exists) { exists_.store(exists); }
    // How many of the coming attempts fail with a network error.
    int fail_next() const { return fail_next_.load(); }
    void set_fail_next(int n) { fail_next_.store(n); }

    int attempts() const { return attempts_; }
    int sessions() const { return sessions_; }
    int max_sessions() const { return max_sessions_; }
    const std::vector<std::shared_ptr<FakeLiveClient>>& clients() const { return clients_; }

    // The client factory for TikTokSource: a new client for this LIVE, kept in clients() until its
    // session or its failed attempt ends.
    std::shared_ptr<FakeLiveClient> client_factory(std::string_view unique_id);
    std::function<std::shared_ptr<tiktok::TikTokLiveClient>(const std::string&)> factory();

    // The clients whose session is open, in order of creation.
    std::vector<std::shared_ptr<FakeLiveClient>> active() const;

    // Each delivers one message to every open session and returns how many received it.
    int comment(std::int64_t user_id, const std::string& nickname, const std::string& text);
    int gift(std::int64_t user_id, const std::string& nickname, const std::string& gift_name,
             std::int64_t gift_id, std::int32_t repeat_count = 1, bool repeat_end = true,
             bool streakable = false, std::optional<std::int64_t> msg_id = std::nullopt,
             std::int64_t group_id = 0);
    // One comment or gift as comment() and gift() sent it, with how many open sessions received it.
    struct Sent {
        std::string method;  // "WebcastChatMessage" or "WebcastGiftMessage"
        std::int64_t user_id = 0;
        std::string nickname;
        std::string content;  // the comment's text or the gift's name
        std::int64_t gift_id = 0;
        int receivers = 0;
    };
    // Told of every comment and gift sent (a rehearsal's record, tests); null: nobody. Loop only.
    void set_watcher(std::function<void(const Sent&)> watcher) { watcher_ = std::move(watcher); }
    // The network connection of every open session breaks (the LIVE goes on).
    void drop();
    // The streamer ends the LIVE.
    void end_live();
    // One push holding one message per open session, each with a delivery id of its own.
    int send(const std::string& method, const std::string& payload);

private:
    friend class FakeLiveClient;
    std::int64_t next_msg_id() { return next_msg_id_++; }
    bool take_failure();

    Executor loop_;
    Clock& clock_;
    std::string username_;
    std::atomic<bool> live_{false};
    std::atomic<bool> exists_{true};
    std::atomic<int> fail_next_{0};
    int attempts_ = 0;
    int sessions_ = 0;
    int max_sessions_ = 0;
    std::vector<std::shared_ptr<FakeLiveClient>> clients_;
    std::int64_t next_msg_id_ = 1;
    std::function<void(const Sent&)> watcher_;
};

}  // namespace ostrel
