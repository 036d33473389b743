/*
 * Plays a LIVE in memory: the send methods of FakeLive build webcast messages, serialise them and
 * queue them on the feed of each open client, whose loop passes them to handle_webcast_response. A
 * client enters the shared list when the factory makes it, opens in start, and leaves the list
 * when its loop ends or its attempt fails. An empty feed item ends a session, whether it comes
 * from a drop or from disconnect.
 */
#include "ostrel/sim/fake_live.hpp"

#include <algorithm>

#include "ostrel/util/text.hpp"

namespace ostrel {

// ---- FakeLiveClient ----

FakeLiveClient::FakeLiveClient(FakeLive& fake, std::string_view unique_id)
    : TikTokLiveClient(fake.loop(), fake.clock(), unique_id), fake_(&fake) {}

void FakeLiveClient::put(FeedItem item) {
    feed_.push_back(std::move(item));
    feed_ready_.set();
}

Awaitable<tiktok::LoopTask> FakeLiveClient::start(tiktok::StartOptions options) {
    if (!fake_) throw tiktok::ConnectionError("the simulated LIVE is gone");
    // Counted before any check, so failed attempts are included.
    fake_->attempts_ += 1;
    // An attempt that fails (or is cancelled) ends this client's part in the LIVE.
    struct LeaveUnlessOpen {
        FakeLiveClient& c;
        ~LeaveUnlessOpen() {
            if (!c.open_) c.leave();
        }
    } leave_unless_open{*this};
    co_await clock_.sleep(0.05);
    // The FakeLive may be destroyed during the sleep, which nulls fake_, so the pointer is read
    // again before use.
    FakeLive* fake = fake_;
    if (!fake) throw tiktok::ConnectionError("the simulated LIVE is gone");
    // A planned failure is used up before the name and LIVE checks: with one planned and the
    // streamer offline, the first attempt reports a network error and the next one reports
    // offline.
    if (fake->take_failure()) throw tiktok::ConnectionError("simulated network error");
    if (py_lower(unique_id_) != py_lower(fake->username()) || !fake->exists())
        throw tiktok::UserNotFoundError("simulated: user not found");
    if (options.fetch_live_check && !fake->live())
        throw tiktok::UserOfflineError("simulated: user is offline");
    room_id_ = FakeLive::ROOM_ID;
    // Set before the loop is spawned: the guard above then keeps the client listed, and messages
    // sent before the loop first runs wait in feed_.
    open_ = true;
    fake->sessions_ += 1;
    fake->max_sessions_ = std::max(fake->max_sessions_, fake->sessions_);
    // The closure owns the client, because leave() gives up the list's pointer while the loop is
    // still finishing.
    auto self = std::static_pointer_cast<FakeLiveClient>(shared_from_this());
    event_loop_task_ = tiktok::LoopTask::spawn(
        tasks_, co_invoke([self]() -> Awaitable<void> { co_await self->fake_ws_loop(); }), "fake-live-feed");
    co_return *event_loop_task_;
}

Awaitable<void> FakeLiveClient::fake_ws_loop() {
    bool dropped = false;
    std::exception_ptr error;
    try {
        webcast::ProtoMessageFetchResult first;
        first.set_is_first(true);
        handle_webcast_response(first);
        for (;;) {
            while (feed_.empty()) {
                // Cleared only when the feed is empty; with everything on one loop, no put can
                // slip in between this and the wait.
                feed_ready_.clear();
                co_await feed_ready_.wait();
            }
            FeedItem item = std::move(feed_.front());
            feed_.pop_front();
            // The marker queues behind earlier messages, so those are still handled before the
            // session ends.
            if (!item) {
                dropped = true;
                break;
            }
            handle_webcast_response(*item);
        }
    } catch (...) {
        // Kept and rethrown later, so that the clean-up below also runs after an error or a
        // cancellation.
        error = std::current_exception();
    }
    // The session is closed and uncounted before the disconnect event goes out, so a listener
    // already sees it as over.
    open_ = false;
    if (fake_) fake_->sessions_ -= 1;
    leave();
    if (error) std::rethrow_exception(error);
    if (dropped) emit(tiktok::DisconnectEvent{});
}

void FakeLiveClient::leave() {
    if (!fake_) return;
    // Erasing gives up the list's pointer, so someone else must own the client for the write to
    // fake_ that follows. A second call returns early on the null.
    std::erase_if(fake_->clients_, [this](const auto& c) { return c.get() == this; });
    fake_ = nullptr;
}

Awaitable<void> FakeLiveClient::disconnect(bool) {
    if (open_) put(std::nullopt);
    if (event_loop_task_) {
        // A copy, since the member may be replaced while join waits; the same() test below then
        // leaves a newer task in place.
        tiktok::LoopTask task = *event_loop_task_;
        try {
            co_await task.join();
        } catch (const std::exception& e) {
            // How the feed loop ended is of no interest, unless it was cancelled.
            if (is_cancellation(e)) throw;
        }
        if (event_loop_task_ && event_loop_task_->same(task)) event_loop_task_.reset();
    }
    room_id_.reset();
}

// ---- FakeLive ----

FakeLive::FakeLive(Executor loop, Clock& clock, std::string username)
    : loop_(std::move(loop)), clock_(clock), username_(std::move(username)) {}

FakeLive::~FakeLive() {
    // A client may outlive this object (its session still holds it): detach it, and end its feed.
    for (const auto& client : clients_) {
        // Nulled before the cancel, so the ending loop neither touches this object nor erases from
        // the list being walked.
        client->fake_ = nullptr;
        client->tasks_.cancel();
    }
}

bool FakeLive::take_failure() {
    int n = fail_next_.load();
    while (n > 0) {
        // A failed exchange reloads n, so a value set from another thread meanwhile is respected
        // and the count never goes below zero here.
        if (fail_next_.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

std::shared_ptr<FakeLiveClient> FakeLive::client_factory(std::string_view unique_id) {
    auto client = std::make_shared<FakeLiveClient>(*this, unique_id);
    clients_.push_back(client);
    return client;
}

std::function<std::shared_ptr<tiktok::TikTokLiveClient>(const std::string&)> FakeLive::factory() {
    // Captures this, so the returned function must not be called after the FakeLive is gone.
    return [this](const std::string& unique_id) -> std::shared_ptr<tiktok::TikTokLiveClient> {
        return client_factory(unique_id);
    };
}

std::vector<std::shared_ptr<FakeLiveClient>> FakeLive::active() const {
    std::vector<std::shared_ptr<FakeLiveClient>> out;
    for (const auto& c : clients_) {
        if (c->open()) out.push_back(c);
    }
    return out;
}

int FakeLive::send(const std::string& method, const std::string& payload) {
    int count = 0;
    for (const auto& client : active()) {
        webcast::ProtoMessageFetchResult result;
        auto* message = result.add_messages();
        message->set_method(method);
        message->set_payload(payload);
        // With two open sessions, a first comment takes id 1 for its payload and 2 and 3 for the
        // deliveries; the next comment gets 4.
        message->set_msg_id(next_msg_id());
        client->put(std::move(result));
        ++count;
    }
    return count;
}

int FakeLive::comment(std::int64_t user_id, const std::string& nickname, const std::string& text) {
    webcast::WebcastChatMessage msg;
    msg.mutable_common()->set_msg_id(next_msg_id());
    msg.set_content(text);
    msg.mutable_user()->set_id(user_id);
    msg.mutable_user()->set_nickname(nickname);
    const int count = send("WebcastChatMessage", msg.SerializeAsString());
    if (watcher_) watcher_(Sent{"WebcastChatMessage", user_id, nickname, text, 0, count});
    return count;
}

int FakeLive::gift(std::int64_t user_id, const std::string& nickname, const std::string& gift_name,
                   std::int64_t gift_id, std::int32_t repeat_count, bool repeat_end, bool streakable,
                   std::optional<std::int64_t> msg_id, std::int64_t group_id) {
    webcast::WebcastGiftMessage msg;
    // A missing or zero msg_id takes the next counter value; a given one is used as it is, so a
    // caller can repeat a gift under the same id.
    msg.mutable_common()->set_msg_id(msg_id && *msg_id != 0 ? *msg_id : next_msg_id());
    msg.set_gift_id(gift_id);
    msg.set_repeat_count(repeat_count);
    msg.set_repeat_end(repeat_end ? 1 : 0);
    msg.set_group_id(group_id);
    msg.mutable_user()->set_id(user_id);
    msg.mutable_user()->set_nickname(nickname);
    msg.mutable_gift()->set_id(gift_id);
    msg.mutable_gift()->set_name(gift_name);
    msg.mutable_gift()->set_type(streakable ? 1 : 0);
    const int count = send("WebcastGiftMessage", msg.SerializeAsString());
    if (watcher_) watcher_(Sent{"WebcastGiftMessage", user_id, nickname, gift_name, gift_id, count});
    return count;
}

void FakeLive::drop() {
    for (const auto& client : active()) client->put(std::nullopt);
}

void FakeLive::end_live() {
    webcast::WebcastControlMessage msg;
    msg.mutable_common()->set_msg_id(next_msg_id());
    msg.set_action(webcast::CONTROL_ACTION_STREAM_ENDED);
    send("WebcastControlMessage", msg.SerializeAsString());
    // Open sessions are not closed here; the flag only makes later attempts with the live check
    // fail.
    set_live(false);
}

}  // namespace ostrel
