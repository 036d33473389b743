/*
 * Keeps one TikTok LIVE connection going for a configured username and turns its events into plain
 * callbacks for comments, gifts, follows and status text. connect() starts a single task that runs
 * attempts(), which calls session() once per connection and waits between tries until wanted_
 * turns false. Before the first successful connection a failure ends the task; after it, failures
 * lead to another try. Each session gets a token, and the event handlers compare it with the
 * current one, so events of an earlier session are dropped. disconnect() clears wanted_, wakes the
 * waiting loop, closes the client and cancels the task if it does not end in time.
 */
#include "ostrel/tiktok_source.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel {

namespace {

const log::Logger log_("tiktok");

const std::string PLACEHOLDER = "YOUR_TIKTOK_USERNAME";

// Id 0 counts as "no id" and becomes an empty string, so first_of() can pass over it.
std::string id_text(std::int64_t id) { return id != 0 ? std::to_string(id) : std::string(); }

// The first non-empty of the candidates, else `fallback`.
std::string first_of(std::initializer_list<std::string> candidates, const std::string& fallback) {
    for (const auto& c : candidates) {
        if (!c.empty()) return c;
    }
    return fallback;
}

// Works with a null user too. A user with id 0, handle "fan1" and no nickname gives user_id "fan1"
// and nickname "fan1"; with no user at all the result is `no_id` and "viewer".
CommentFields viewer_of(const webcast::User* user, const std::string& no_id) {
    CommentFields out;
    std::string id = user ? id_text(user->id()) : "";
    std::string handle = user ? user->unique_id() : "";
    std::string nickname = user ? user->nickname() : "";
    out.user_id = first_of({id, handle}, no_id);
    out.nickname = first_of({nickname, handle}, "viewer");
    return out;
}

std::string strip_blanks(std::string_view s) {
    // The cast matters: std::isspace is undefined for negative values, which plain char can hold
    // for non-ASCII bytes of a name.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

GiftInput gift_input_from_event(const tiktok::GiftEvent& event) {
    const auto& m = event.msg;
    const webcast::User* user = m.has_user() ? &m.user() : nullptr;
    const webcast::Gift* gift = m.has_gift() ? &m.gift() : nullptr;
    // Gifts from an unknown sender carry the id "?", while comments and follows leave it empty.
    CommentFields viewer = viewer_of(user, "?");
    GiftInput in;
    in.msg_id = m.has_common() ? id_text(m.common().msg_id()) : "";
    in.user_id = viewer.user_id;
    in.nickname = viewer.nickname;
    // The id inside the gift details wins; the message's own gift_id is used when the details are
    // absent or hold 0.
    in.gift_id = gift && gift->id() != 0 ? gift->id() : m.gift_id();
    in.gift_name = gift ? gift->name() : "";
    // An unset protobuf number reads as 0, so a gift without a count is taken as one gift.
    in.repeat_count = m.repeat_count() != 0 ? m.repeat_count() : 1;
    in.repeat_end = m.repeat_end() != 0;
    in.streakable = gift && gift->type() == 1;
    in.group_id = m.group_id();
    return in;
}

CommentFields comment_from_event(const tiktok::CommentEvent& event) {
    const auto& m = event.msg;
    CommentFields out = viewer_of(m.has_user() ? &m.user() : nullptr, "");
    // TikTok's "content" (field 3) is what older schemas called "comment": one field.
    out.text = m.content();
    return out;
}

CommentFields follow_from_event(const tiktok::FollowEvent& event) {
    const auto& m = event.msg;
    return viewer_of(m.has_user() ? &m.user() : nullptr, "");
}

// ---- TikTokSource ----

TikTokSource::TikTokSource(Executor loop, Clock& clock, Json& config, CommentCb on_comment, GiftCb on_gift,
                           StatusCb on_status, ClientFactory client_factory)
    : loop_(loop),
      clock_(clock),
      config_(config),
      on_comment_(std::move(on_comment)),
      on_gift_(std::move(on_gift)),
      on_status_(std::move(on_status)),
      client_factory_(std::move(client_factory)),
      wake_(std::make_shared<Event>()),
      tasks_(loop, clock),
      life_(std::make_shared<int>(0)) {
    // An empty factory means the real client. The clock is captured by reference, here as in the
    // member, so it must outlive this object.
    if (!client_factory_) {
        client_factory_ = [loop, &clock](const std::string& unique_id) -> ClientPtr {
            return std::make_shared<tiktok::TikTokLiveClient>(loop, clock, unique_id);
        };
    }
}

// The listener is captured by reference in each callback and must outlive this object. Follows are
// assigned in the body because the main constructor takes no callback for them.
TikTokSource::TikTokSource(Executor loop, Clock& clock, Json& config, TikTokListener& listener,
                           ClientFactory client_factory)
    : TikTokSource(
          std::move(loop), clock, config,
          [&listener](const std::string& id, const std::string& nick, const std::string& text, double t) {
              listener.on_comment(id, nick, text, t);
          },
          [&listener](const GiftInput& gift) { listener.on_gift(gift); },
          [&listener](const std::string& text) { listener.on_tiktok_status(text); },
          std::move(client_factory)) {
    on_follow = [&listener](const std::string& id, const std::string& nick) { listener.on_follow(id, nick); };
}

TikTokSource::~TikTokSource() = default;

// A finished task may still sit in task_, so its presence alone does not mean a connection is
// under way.
bool TikTokSource::busy() const { return task_ && !task_->done(); }

std::string TikTokSource::status_text() const {
    std::string text = state_ == CONNECTED ? "CONNECTED to @" + username_ : state_;
    if (!detail_.empty()) text += " (" + detail_ + ")";
    return text;
}

// Both fields are stored before the callback runs, so a callback that asks for status_text() sees
// the new state, e.g. "CONNECTED to @fan1 (room 42)".
void TikTokSource::set(std::string_view state, std::string detail) {
    state_ = std::string(state);
    detail_ = std::move(detail);
    if (on_status_) on_status_(status_text());
}

// Returns a pointer into the live configuration, or null when the section is absent or not an
// object. Use it at once and don't keep it, since a change to the configuration can invalidate it.
const Json* TikTokSource::settings() const {
    if (!config_.is_object()) return nullptr;
    auto it = config_.find("tiktok");
    if (it == config_.end() || !it->is_object()) return nullptr;
    return &*it;
}

std::string TikTokSource::setting_text(const char* key) const {
    const Json* s = settings();
    if (!s) return "";
    auto it = s->find(key);
    if (it == s->end() || !it->is_string()) return "";
    return it->get<std::string>();
}

// A missing or non-numeric value gives `fallback`, but a number that is zero, negative or not
// finite gives 1 second: a setting of 0 with fallback 15 returns 1, not 15.
double TikTokSource::setting_seconds(const char* key, double fallback) const {
    double value = fallback;
    if (const Json* s = settings()) {
        auto it = s->find(key);
        if (it != s->end() && it->is_number()) value = it->get<double>();
    }
    // A wait of zero or less (or not finite) would make the retries spin without a pause.
    if (!std::isfinite(value) || value <= 0) value = 1.0;
    return value;
}

// Returns true only when a new task was started. Without an argument the username comes from the
// configuration.
bool TikTokSource::connect(std::optional<std::string> username) {
    if (busy()) {
        std::string state = state_;
        std::transform(state.begin(), state.end(), state.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        log_.info("TikTok is already %s; ignoring the extra Connect", state);
        return false;
    }
    std::string_view name_view;
    // Declared outside the branch because name_view points into it until the name has been copied
    // below.
    std::string configured;
    if (username) {
        name_view = *username;
    } else {
        configured = setting_text("username");
        name_view = configured;
    }
    while (!name_view.empty() && name_view.front() == '@') name_view.remove_prefix(1);
    std::string name = strip_blanks(name_view);
    if (name.empty() || name == PLACEHOLDER) {
        set(DISCONNECTED, "enter your TikTok username first");
        return false;
    }
    username_ = name;
    // Must be true before the task starts, as the loop in attempts() runs only while it is set.
    wanted_ = true;
    // A fresh event is needed: the old one may have been set by disconnect() and would end the
    // first retry wait at once.
    wake_ = std::make_shared<Event>();
    set(CONNECTING, "@" + name);
    task_ = tiktok::LoopTask::spawn(tasks_, run(), "tiktok");
    return true;
}

// The exception is kept and rethrown at the end, so the client is released and the state settled
// on every way out.
Awaitable<void> TikTokSource::run() {
    std::exception_ptr pending;
    try {
        co_await attempts();
    } catch (...) {
        pending = std::current_exception();
    }
    client_.reset();
    // When attempts() gave up by itself the state is already DISCONNECTED with a reason; skipping
    // it here keeps that reason visible.
    if (!wanted_ && state_ != DISCONNECTED) set(DISCONNECTED);
    if (pending) {
        // A cancellation is a normal end and is passed on without a log entry.
        if (!is_cancellation(pending)) {
            try {
                std::rethrow_exception(pending);
            } catch (...) {
                log_.exception("TikTok connection task failed");
            }
        }
        std::rethrow_exception(pending);
    }
}

Awaitable<void> TikTokSource::attempts() {
    if (std::string key = setting_text("sign_api_key"); !key.empty())
        tiktok::set_sign_api_key(std::move(key));
    const double rmin = setting_seconds("reconnect_min_s", 2.0);
    double delay = rmin;
    // Turns true once any session of this task has connected, and decides between giving up and
    // retrying.
    bool ever = false;
    while (wanted_) {
        set(ever ? RECONNECTING : CONNECTING, "@" + username_);
        const double started = clock_.monotonic();
        stats_.attempts += 1;
        std::optional<std::string> reason;
        // Offline and unknown users replace this wait with offline_retry_s; other endings use the
        // growing delay.
        double wait = delay;
        try {
            co_await session();
        } catch (const tiktok::UserOfflineError&) {
            reason = "@" + username_ + " is not LIVE";
            wait = setting_seconds("offline_retry_s", 15.0);
        } catch (const tiktok::UserNotFoundError&) {
            reason = "TikTok user @" + username_ + " not found (check the username)";
            wait = setting_seconds("offline_retry_s", 15.0);
        } catch (const std::exception& e) {
            // A cancellation also arrives as a std::exception. Taken for a connection error it
            // would start another retry instead of ending the task.
            if (is_cancellation(e)) throw;
            reason = "connection error: " + tiktok::error_type_name(e) + ": " + e.what();
        }
        // Checked after errors too: a session that connected and then failed still counts as
        // having connected.
        if (session_ok_) ever = true;
        // disconnect() may have run during the session; leaving here avoids announcing a retry
        // that will not happen.
        if (!wanted_) break;
        if (!ever) {
            wanted_ = false;
            // There is no reason when the session ended without an exception.
            std::string text = reason.value_or("connection closed");
            set(DISCONNECTED, text);
            log_.warning("TikTok: could not connect: %s. Click Connect again when you are LIVE.", text);
            co_return;
        }
        if (clock_.monotonic() - started > 60.0) delay = rmin;
        log_.warning("TikTok connection lost%s; reconnecting in %gs (click Disconnect to stop)",
                     reason ? " (" + *reason + ")" : std::string(), wait);
        set(RECONNECTING, "retry in " + py::format("%g", {wait}) + "s");
        // The event is the one disconnect() sets, so a Disconnect ends the wait early and the loop
        // condition then stops the task.
        auto wake = wake_;
        co_await wake->wait_for(clock_, wait);
        // With the defaults, repeated short sessions wait 2, 4, 8, 16 and then 30 seconds. The
        // limit is read again each time, so a changed setting applies to the running task.
        delay = std::min(delay * 2, setting_seconds("reconnect_max_s", 30.0));
    }
}

Awaitable<void> TikTokSource::session() {
    session_ok_ = false;
    ClientPtr client = client_factory_(username_);
    client_ = client;
    // The token must be current before the handlers are registered and connect() starts, or the
    // session's own events would be refused.
    const std::uint64_t token = ++last_token_;
    session_token_ = token;
    register_handlers(client, token);

    std::exception_ptr failure;
    try {
        tiktok::StartOptions options;
        options.fetch_live_check = true;
        co_await client->connect(options);
    } catch (...) {
        // Held back, not handled here, because a catch block cannot co_await and the clean-up
        // below has to.
        failure = std::current_exception();
    }
    // Cleared before the clean-up, so events that arrive while the client closes no longer pass
    // active().
    session_token_ = 0;
    // The clean-up runs also when the session was cancelled; the cancellation goes on after it.
    co_await boost::asio::this_coro::reset_cancellation_state();
    try {
        co_await client->disconnect();
    } catch (const std::exception& e) {
        // Ordinary errors while closing are dropped so they don't hide the session's own failure;
        // a new cancellation still gets through.
        if (is_cancellation(e)) throw;
    }
    try {
        co_await client->web().close();
    } catch (const std::exception& e) {
        if (is_cancellation(e)) throw;
    }
    if (failure) std::rethrow_exception(failure);
}

// The state check also holds back comments and gifts that arrive before this session's
// ConnectEvent.
bool TikTokSource::active(std::uint64_t token) const {
    return wanted_ && session_token_ == token && state_ == CONNECTED;
}

void TikTokSource::register_handlers(const ClientPtr& client, std::uint64_t token) {
    // Handlers hold the client weakly (the client holds them) and this object through `life`:
    // an old client's late events must not reach a connection object that is gone.
    std::weak_ptr<int> life = life_;
    std::weak_ptr<tiktok::TikTokLiveClient> weak_client = client;

    client->on<tiktok::ConnectEvent>([this, life, weak_client, token](const tiktok::ConnectEvent& e) {
        if (life.expired()) return;
        if (!wanted_ || session_token_ != token) {
            // A connection that completes after a Disconnect, or for an older session, is closed
            // again. The handler is a plain function and cannot await disconnect().
            if (auto c = weak_client.lock()) c->disconnect_later();
            return;
        }
        // Tells attempts() that this session really connected, however it ends later.
        session_ok_ = true;
        stats_.connects += 1;
        set(CONNECTED, "room " + std::to_string(e.room_id));
    });

    client->on<tiktok::CommentEvent>([this, life, token](const tiktok::CommentEvent& e) {
        // Taken first, so the time passed on does not include the handling below.
        const double arrival = clock_.monotonic();
        if (life.expired()) return;
        if (!active(token)) {
            stats_.dropped_after_disconnect += 1;
            return;
        }
        stats_.comments += 1;
        CommentFields c = comment_from_event(e);
        if (on_comment_) on_comment_(c.user_id, c.nickname, c.text, arrival);
    });

    client->on<tiktok::GiftEvent>([this, life, token](const tiktok::GiftEvent& e) {
        if (life.expired()) return;
        if (!active(token)) {
            stats_.dropped_after_disconnect += 1;
            return;
        }
        stats_.gifts += 1;
        // The two gift callbacks have separate try blocks, so a failure in one does not keep the
        // other from running.
        try {
            GiftInput gift = gift_input_from_event(e);
            if (on_gift_) on_gift_(gift);
        } catch (...) {
            log_.exception("Error handling gift event");
        }
        if (on_new_gift) {
            try {
                on_new_gift(e.msg.has_gift() ? &e.msg.gift() : nullptr);
            } catch (...) {
                log_.exception("Could not add a received gift to the gift list");
            }
        }
    });

    if (client->offers(tiktok::EventKind::Follow)) {
        client->on<tiktok::FollowEvent>([this, life, token](const tiktok::FollowEvent& e) {
            // Unlike comments and gifts, follows dropped here are not counted in the statistics.
            if (life.expired() || !active(token) || !on_follow) return;
            try {
                CommentFields f = follow_from_event(e);
                on_follow(f.user_id, f.nickname);
            } catch (...) {
                log_.exception("Error handling follow event");
            }
        });
    }

    client->on<tiktok::LiveEndEvent>([this, life, token](const tiktok::LiveEndEvent&) {
        if (life.expired()) return;
        if (session_token_ == token && wanted_) log_.warning("TikTok says the LIVE ended or was suspended");
    });

    // The end of the connection is seen when connect() returns.
    client->on<tiktok::DisconnectEvent>([](const tiktok::DisconnectEvent&) {});
}

Awaitable<void> TikTokSource::disconnect() {
    // Cleared before the event is set, so the loop sees it as soon as it wakes.
    wanted_ = false;
    wake_->set();
    // Local copies, because run() resets client_ and a new connect() can replace task_ during the
    // waits below.
    ClientPtr client = client_;
    std::optional<tiktok::LoopTask> task = task_;

    if (client) {
        // Runs as its own task so that a client which hangs while closing can be abandoned.
        auto closing = tiktok::LoopTask::spawn(
            tasks_, co_invoke([client]() -> Awaitable<void> { co_await client->disconnect(); }),
            "tiktok-disconnect");
        // Given up after 5 seconds, without a message; its errors are of no interest.
        if (!co_await closing.wait_for(clock_, 5.0)) closing.cancel();
    }
    if (task && !task->done()) {
        bool ended = false;
        try {
            // The task normally ends by itself once its client is closed; cancelling is the
            // fallback after 8 seconds.
            ended = co_await task->wait_for(clock_, 8.0);
        } catch (...) {
            task->cancel();  // we were cancelled ourselves: the task goes with us
            throw;
        }
        if (!ended) {
            task->cancel();
            try {
                // Waits for the cancelled task to finish its clean-up before the state is settled
                // below.
                co_await task->join();
            } catch (...) {
                // Its error, if any, is the result of the cancellation, not ours to raise.
            }
        }
    }
    // A Connect accepted while we waited owns the connection now: leave its task and state alone.
    const bool superseded = task_ && !(task && task_->same(*task));
    if (!superseded) {
        task_.reset();
        // Also clears a leftover reason such as "enter your TikTok username first"; when there is
        // nothing to change, no status is sent.
        if (state_ != DISCONNECTED || !detail_.empty()) set(DISCONNECTED);
    }
    log_.info("TikTok disconnected by you; it stays disconnected until you click Connect");
}

Awaitable<void> TikTokSource::stop() { co_await disconnect(); }

}  // namespace ostrel
