#pragma once

// Our TikTok LIVE client: one client per TikTok user name, handlers per event kind, the webcast
// parser and the emitter. The simulated LIVE derives from the client and replaces only its network
// side (start and disconnect), so simulated and real messages take the same road.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ostrel/util/async.hpp"
#include "proto/webcast.pb.h"

namespace ostrel::tiktok {

// ---- tasks ----

// A coroutine running as a task of a TaskGroup whose end can be awaited with its outcome: join()
// gives back the error it ended with. Copies share one task; an empty LoopTask is done.
class LoopTask {
public:
    LoopTask() = default;
    static LoopTask spawn(TaskGroup& group, Awaitable<void> body, std::string name);

    bool done() const;
    void cancel();
    bool same(const LoopTask& other) const { return state_ == other.state_; }
    // Waits for the end and rethrows the error the task ended with (its cancellation included).
    // When the waiting coroutine is cancelled, the task is cancelled with it.
    Awaitable<void> join();
    // True when the task ended within `seconds`; never cancels the task and never throws its error.
    Awaitable<bool> wait_for(Clock& clock, double seconds);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// ---- errors ----

// Base of the client's errors; type_name() is the name the connection shows in its reasons.
class TikTokError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* type_name() const noexcept { return "TikTokError"; }
};

// The user exists but is not LIVE (the live check of connect).
class UserOfflineError : public TikTokError {
public:
    using TikTokError::TikTokError;
    const char* type_name() const noexcept override { return "UserOfflineError"; }
};

// TikTok knows no such user.
class UserNotFoundError : public TikTokError {
public:
    using TikTokError::TikTokError;
    const char* type_name() const noexcept override { return "UserNotFoundError"; }
};

// The connection could not be opened or broke (network, refused).
class ConnectionError : public TikTokError {
public:
    using TikTokError::TikTokError;
    const char* type_name() const noexcept override { return "ConnectionError"; }
};

// The HTTP side has no network road (the base WebClient; every client gets the real one).
class NotAvailableError : public TikTokError {
public:
    using TikTokError::TikTokError;
    const char* type_name() const noexcept override { return "NotAvailableError"; }
};

// The name of an error's type as a reason shows it: a TikTokError's own name, else the class name
// without its namespaces ("runtime_error", "bad_alloc").
std::string error_type_name(const std::exception& e);

// ---- events ----

enum class EventKind {
    Connect,
    Disconnect,
    LiveEnd,
    WebsocketResponse,
    Comment,
    Gift,
    Social,
    Follow,
    Control,
};

// The connection is open: the first push of the webcast service arrived.
struct ConnectEvent {
    std::string unique_id;
    std::int64_t room_id = 0;
};
// The connection ended.
struct DisconnectEvent {};
// The streamer ended the LIVE or TikTok suspended it.
struct LiveEndEvent {};
// Every webcast message as it came, before it is decoded.
struct WebcastResponseEvent {
    std::string method;
    std::string payload;
    std::int64_t msg_id = 0;
};
struct CommentEvent {
    webcast::WebcastChatMessage msg;
};
struct GiftEvent {
    webcast::WebcastGiftMessage msg;
};
struct SocialEvent {
    webcast::WebcastSocialMessage msg;
};
// A social message that is a follow.
struct FollowEvent {
    webcast::WebcastSocialMessage msg;
};
struct ControlEvent {
    webcast::WebcastControlMessage msg;
};

// In the order of EventKind.
using LiveEvent = std::variant<ConnectEvent, DisconnectEvent, LiveEndEvent, WebcastResponseEvent,
                               CommentEvent, GiftEvent, SocialEvent, FollowEvent, ControlEvent>;

inline EventKind kind_of(const LiveEvent& e) { return static_cast<EventKind>(e.index()); }

namespace detail {
template <class E, class V>
struct IndexIn;
template <class E, class... Ts>
struct IndexIn<E, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        std::size_t i = 0;
        bool found = false;
        ((found = found || std::is_same_v<E, Ts>, i += found ? 0 : 1), ...);
        return i;
    }();
};
}  // namespace detail

template <class E>
constexpr EventKind kind_for() {
    static_assert(detail::IndexIn<E, LiveEvent>::value < std::variant_size_v<LiveEvent>, "not an event type");
    return static_cast<EventKind>(detail::IndexIn<E, LiveEvent>::value);
}

// "ConnectEvent", "GiftEvent", ...
std::string_view event_name(EventKind kind);

// ---- the process-wide signing-service key ----

// The key of the signing service for every client made after this call. Safe from any thread. The
// key is a secret: it never appears in a log line, an error text or the snapshot.
void set_sign_api_key(std::string key);
bool has_sign_api_key();

// A TikTok user name as the client takes it: blanks around it, leading "@"s and a profile or LIVE
// address around it ("https://www.tiktok.com/@name/live") removed.
std::string clean_unique_id(std::string_view name);

// ---- the client ----

// The options of start(), with the names and defaults every client shares.
struct StartOptions {
    bool process_connect_events = true;
    bool compress_ws_events = true;
    bool fetch_room_info = false;
    bool fetch_gift_info = false;
    bool fetch_live_check = true;
    std::optional<std::int64_t> room_id;
};

// The HTTP side of a client: requests that need no LIVE.
class WebClient {
public:
    virtual ~WebClient() = default;
    // Ends the HTTP side; called after every session.
    virtual Awaitable<void> close();
    // TikTok's gift list (its JSON answer). The base throws NotAvailableError; the real HTTP side
    // (make_web_client, tiktok/net.hpp) asks TikTok at the configured address.
    virtual Awaitable<nlohmann::ordered_json> fetch_gift_list();
};

// Made with std::make_shared: its tasks keep it alive while they run.
class TikTokLiveClient : public std::enable_shared_from_this<TikTokLiveClient> {
public:
    using Handler = std::function<void(const LiveEvent&)>;

    // Makes no network request. `loop` is the program's loop, where handlers run.
    TikTokLiveClient(Executor loop, Clock& clock, std::string_view unique_id);
    virtual ~TikTokLiveClient();
    TikTokLiveClient(const TikTokLiveClient&) = delete;
    TikTokLiveClient& operator=(const TikTokLiveClient&) = delete;

    const std::string& unique_id() const { return unique_id_; }
    std::optional<std::int64_t> room_id() const { return room_id_; }
    const Executor& loop() const { return loop_; }
    Clock& clock() const { return clock_; }

    // Registers a handler for one event kind; handlers of a kind run in registration order.
    void on(EventKind kind, Handler handler);
    template <class E>
    void on(std::function<void(const E&)> handler) {
        on(kind_for<E>(), [h = std::move(handler)](const LiveEvent& e) { h(std::get<E>(e)); });
    }
    // Whether this client delivers events of `kind` (every kind, for this client).
    virtual bool offers(EventKind kind) const;

    // Opens the connection and returns when it has ended. Throws UserOfflineError,
    // UserNotFoundError or another error when it cannot be opened.
    Awaitable<void> connect(StartOptions options = {});
    // Opens the connection and returns its running push loop.
    virtual Awaitable<LoopTask> start(StartOptions options);
    // Ends the connection. Also called from a handler's task and after the connection ended.
    virtual Awaitable<void> disconnect(bool close_client = false);
    // Starts disconnect() as a task of its own and does not wait for it.
    void disconnect_later();

    WebClient& web() { return *web_; }

    // The parser entry: the events of one push, in order. A first push gives the connect event;
    // each message gives its raw event, its typed event (for the kinds this client knows) and the
    // event derived from it (follow, end of the LIVE). A payload that does not parse gives its raw
    // event only and a DEBUG record; an unknown method gives its raw event only.
    std::vector<LiveEvent> parse_webcast_response(const webcast::ProtoMessageFetchResult& response) const;
    // Calls the handlers of the event's kind at once. An error that leaves a handler is logged and
    // does not stop the other handlers.
    void emit(const LiveEvent& event);

    // What the push loop does with each push: parse, emit every event in order, and when the LIVE
    // ended, start this client's own disconnect as a separate task.
    void handle_webcast_response(const webcast::ProtoMessageFetchResult& response);
    // The same for the encoded push; bytes that do not parse give no event and a DEBUG record.
    void handle_webcast_bytes(std::string_view bytes);

protected:
    Executor loop_;
    Clock& clock_;
    TaskGroup tasks_;  // the push loop and the disconnects this client starts itself
    std::string unique_id_;
    std::optional<std::int64_t> room_id_;
    std::optional<LoopTask> event_loop_task_;

private:
    friend class LiveConnector;  // the network side (tiktok/push.hpp) opens the real connection
    std::string sign_api_key_;   // copied at construction; never logged
    std::map<EventKind, std::vector<Handler>> handlers_;
    std::unique_ptr<WebClient> web_;
};

}  // namespace ostrel::tiktok
