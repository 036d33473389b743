#pragma once

// The program's one connection to the streamer's TikTok LIVE. Manual: nothing happens until
// connect(). A first attempt that fails goes back to DISCONNECTED with its reason and is not
// retried; once a session has succeeded, a drop is retried with back-off until disconnect(). Each
// session's events reach the controller only while that session is the current, wanted and
// connected one. Everything here runs on the controller loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/gifts/gifts.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"

// The client and its messages by name only: the generated webcast header is large, and the
// controller and every mode that includes this one need none of it.
namespace ostrel::webcast {
class Gift;
}
namespace ostrel::tiktok {
class TikTokLiveClient;
struct CommentEvent;
struct FollowEvent;
struct GiftEvent;
}  // namespace ostrel::tiktok

namespace ostrel {

// The connection states; each text is its own name.
inline constexpr std::string_view DISCONNECTED = "DISCONNECTED";
inline constexpr std::string_view CONNECTING = "CONNECTING";
inline constexpr std::string_view CONNECTED = "CONNECTED";
inline constexpr std::string_view RECONNECTING = "RECONNECTING";

// (viewer id, nickname, comment text, arrival time in seconds of the monotonic clock)
using CommentCb = std::function<void(const std::string&, const std::string&, const std::string&, double)>;
using GiftCb = std::function<void(const GiftInput&)>;
using StatusCb = std::function<void(const std::string&)>;
// (viewer id, nickname)
using FollowCb = std::function<void(const std::string&, const std::string&)>;
// The gift part of each gift event of the live session, or null when the event has none; the
// bridge turns it into a gift-catalogue entry for the live gift recorder.
using NewGiftCb = std::function<void(const webcast::Gift*)>;

using ClientPtr = std::shared_ptr<tiktok::TikTokLiveClient>;
using ClientFactory = std::function<ClientPtr(const std::string& unique_id)>;

// What the running controller offers the connection. Plain calls on the loop that never wait.
class TikTokListener {
public:
    virtual ~TikTokListener() = default;
    virtual void on_comment(const std::string& user_id, const std::string& nickname, const std::string& text,
                            double arrival) = 0;
    virtual void on_gift(const GiftInput& gift) = 0;
    virtual void on_follow(const std::string& user_id, const std::string& nickname) = 0;
    virtual void on_tiktok_status(const std::string& text) = 0;
};

// The engine's terms for a gift event: missing parts and fields get their defaults.
GiftInput gift_input_from_event(const tiktok::GiftEvent& event);

struct CommentFields {
    std::string user_id;
    std::string nickname;
    std::string text;
};
CommentFields comment_from_event(const tiktok::CommentEvent& event);
// Viewer id and nickname of a follow, read as a comment's are (text stays empty).
CommentFields follow_from_event(const tiktok::FollowEvent& event);

struct TikTokStats {
    std::int64_t attempts = 0;
    std::int64_t connects = 0;
    std::int64_t comments = 0;
    std::int64_t gifts = 0;
    std::int64_t dropped_after_disconnect = 0;
};

class TikTokSource {
    // What the connection task and the client handlers share with this object. It outlives the
    // object for as long as a task still unwinds; once the object is gone it calls no callback and
    // reads no setting (declared first: the callback members below refer into it).
    struct Core;
    std::shared_ptr<Core> core_;

public:
    // `config` is the whole configuration (kept by reference; its "tiktok" section is read at each
    // use, on the loop). Without a factory, sessions use the TikTok LIVE client.
    TikTokSource(Executor loop, Clock& clock, Json& config, CommentCb on_comment, GiftCb on_gift,
                 StatusCb on_status, ClientFactory client_factory = nullptr);
    // The same with the controller's four entries (on_follow included).
    TikTokSource(Executor loop, Clock& clock, Json& config, TikTokListener& listener,
                 ClientFactory client_factory = nullptr);
    // Safe at any moment; run stop() first for an orderly end. A connection task still running is
    // cancelled and finishes its clean-up (the client's disconnect) on its own, without calling
    // back; the clock must outlive that.
    ~TikTokSource();
    TikTokSource(const TikTokSource&) = delete;
    TikTokSource& operator=(const TikTokSource&) = delete;

    // Set from outside after construction; empty means none.
    FollowCb& on_follow;
    NewGiftCb& on_new_gift;

    const std::string& state() const;
    const std::string& detail() const;
    const std::string& username() const;
    const TikTokStats& stats() const;
    bool connected() const { return state() == CONNECTED; }
    // A connection task exists and has not finished.
    bool busy() const;
    // The status text of the current state, as on_status receives it.
    std::string status_text() const;

    // Starts a connection with `username` (else the configured name). Ignored (false) while a
    // session is active or connecting; refused (false) without a usable name. Never waits.
    bool connect(std::optional<std::string> username = std::nullopt);
    // Stops receiving events; no reconnect happens until connect() is called again. The stop takes
    // effect at the call; the returned coroutine waits for the connection to end.
    Awaitable<void> disconnect();
    Awaitable<void> stop();
    // How the disconnect's line says the connection comes back, in the words of the front that
    // holds this source: "until you click Connect" (the windows) unless set.
    void set_reconnect_hint(std::string hint);
    // What a connection that never came up tells the streamer to do next, in the same front's
    // words: "Click Connect again when you are LIVE" (the windows) unless set.
    void set_retry_hint(std::string hint);

private:
    TaskGroup tasks_;  // the connection task and the client disconnects it waits for
};

}  // namespace ostrel
