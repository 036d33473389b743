/*
 * Keeps a TikTok LIVE session going for its owner and turns the client's events into plain viewer,
 * comment, follow and gift values. connect() spawns one task: run() wraps attempts(), which loops
 * over session(), and each session builds a new client, registers its handlers and waits until the
 * connection ends. The task, the handlers and the public object meet in Core, where `wanted` holds
 * the owner's intent and `session_token` names the session whose events count. disconnect() clears
 * `wanted` and sets `wake`, which ends the loop or a back-off wait, and finish_disconnect() then
 * waits for the task and puts the state back to DISCONNECTED.
 */
#include "ostrel/tiktok/source.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/tiktok/net.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

const log::Logger log_("tiktok");

// connect() treats this exact text as no name at all, whether it was passed in or configured.
const std::string PLACEHOLDER = "YOUR_TIKTOK_USERNAME";

// Zero is what protobuf gives for an unset number, so it becomes empty text and lets first_of move
// on to the next candidate.
std::string id_text(std::int64_t id) { return id != 0 ? std::to_string(id) : std::string(); }

// The first non-empty of the candidates, else `fallback`.
std::string first_of(std::initializer_list<std::string> candidates, const std::string& fallback) {
    for (const auto& c : candidates) {
        if (!c.empty()) return c;
    }
    return fallback;
}

// Accepts a null `user`. With id 0, handle "anna" and no nickname the result is user_id "anna" and
// nickname "anna"; with no user at all it is `no_id` and "viewer". The text is left empty for the
// caller to fill.
CommentFields viewer_of(const webcast::User* user, const std::string& no_id) {
    CommentFields out;
    std::string id = user ? id_text(user->id()) : "";
    std::string handle = user ? user->unique_id() : "";
    std::string nickname = user ? user->nickname() : "";
    out.user_id = first_of({id, handle}, no_id);
    out.nickname = first_of({nickname, handle}, "viewer");
    return out;
}

}  // namespace

// Reads the message with presence checks, so a gift event lacking its user, gift or common part
// still gives a usable GiftInput. A viewer with neither id nor handle becomes "?" here, where
// comments and follows use empty text.
GiftInput gift_input_from_event(const tiktok::GiftEvent& event) {
    const auto& m = event.msg;
    const webcast::User* user = m.has_user() ? &m.user() : nullptr;
    const webcast::Gift* gift = m.has_gift() ? &m.gift() : nullptr;
    CommentFields viewer = viewer_of(user, "?");
    GiftInput in;
    in.msg_id = m.has_common() ? id_text(m.common().msg_id()) : "";
    in.user_id = viewer.user_id;
    in.nickname = viewer.nickname;
    // The id inside the gift part wins; the message's own gift_id serves when that part is absent
    // or its id is 0. A nested id of 0 with a gift_id of 12 gives 12.
    in.gift_id = gift && gift->id() != 0 ? gift->id() : m.gift_id();
    in.gift_name = gift ? gift->name() : "";
    // An unset count reads as 0, but the event still stands for one gift, so it counts as 1.
    in.repeat_count = m.repeat_count() != 0 ? m.repeat_count() : 1;
    in.repeat_end = m.repeat_end() != 0;
    // Without a gift part the type is unknown and the gift is taken as not streakable.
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

struct TikTokSource::Core : std::enable_shared_from_this<TikTokSource::Core> {
    // The clock and the configuration are held by reference. The core can outlive the source while
    // a task unwinds, which is why settings() checks `gone` before it touches the configuration,
    // while the clock is still used then.
    Core(Executor l, Clock& c, Json& cfg) : loop(std::move(l)), clock(c), config(cfg) {}

    Executor loop;
    Clock& clock;
    Json& config;
    CommentCb on_comment;
    GiftCb on_gift;
    StatusCb on_status;
    FollowCb on_follow;
    NewGiftCb on_new_gift;
    ClientFactory client_factory;

    // The source was destroyed: from here on no callback, no setting, no new attempt.
    bool gone = false;
    std::string state{DISCONNECTED};
    std::string detail;
    std::string username;
    std::optional<tiktok::LoopTask> task;
    // Set at the start of each session and dropped by run() at its end, so disconnect() can reach
    // the client that is connecting or connected.
    ClientPtr client;
    // True from an accepted connect() until disconnect(), the destructor or a failed first
    // connection clears it. The retry loop and the event handlers both test it, so clearing it
    // stops both.
    bool wanted = false;
    // Cleared when a session starts and set by its connect event. It tells attempts() whether the
    // session really came up, which a normal return from session() does not show.
    bool session_ok = false;
    std::string reconnect_hint = "until you click Connect";
    std::string retry_hint = "Click Connect again when you are LIVE";
    std::uint64_t session_token = 0;  // 0: no session
    // Raised before each use, so the first session gets 1 and 0 stays free to mean no session.
    // Numbers are not reused, so handlers of an earlier client cannot match a later session.
    std::uint64_t last_token = 0;
    std::shared_ptr<Event> wake = std::make_shared<Event>();
    TikTokStats stats;

    std::string status_text() const;
    void set(std::string_view new_state, std::string new_detail = "");
    const Json* settings() const;
    std::string setting_text(const char* key) const;
    double setting_seconds(const char* key, double fallback) const;

    // The connection task's body; the frame's reference keeps the core alive until it ends.
    static Awaitable<void> run(std::shared_ptr<Core> self);
    Awaitable<void> attempts();
    Awaitable<void> session();
    bool active(std::uint64_t token) const;
    void register_handlers(const ClientPtr& client, std::uint64_t token);
    // Static, with `self` passed by value, so that the coroutine's frame owns the core even if the
    // source is destroyed during the wait.
    static Awaitable<void> finish_disconnect(std::shared_ptr<Core> self,
                                             std::optional<tiktok::LoopTask> closing,
                                             std::optional<tiktok::LoopTask> task, bool tell);
};

// Connected as "anna" with the detail "room 7" this gives "CONNECTED to @anna (room 7)"; other
// states show their own name, followed by the detail if there is one.
std::string TikTokSource::Core::status_text() const {
    std::string text = state == CONNECTED ? "CONNECTED to @" + username : state;
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

// Stores both values before calling back, so a callback that reads the state sees the new one.
// Leaving out the detail clears the old one.
void TikTokSource::Core::set(std::string_view new_state, std::string new_detail) {
    state = std::string(new_state);
    detail = std::move(new_detail);
    if (!gone && on_status) on_status(status_text());
}

const Json* TikTokSource::Core::settings() const {
    // The configuration belongs to the owner of the source: not read once the source is gone.
    if (gone || !config.is_object()) return nullptr;
    // The result points into the configuration and holds only until that is changed, so callers
    // look it up anew and do not keep it across a wait.
    auto it = config.find("tiktok");
    if (it == config.end() || !it->is_object()) return nullptr;
    return &*it;
}

std::string TikTokSource::Core::setting_text(const char* key) const {
    const Json* s = settings();
    if (!s) return "";
    auto it = s->find(key);
    if (it == s->end() || !it->is_string()) return "";
    return it->get<std::string>();
}

double TikTokSource::Core::setting_seconds(const char* key, double fallback) const {
    // A missing or non-numeric setting leaves the fallback, while a number that is unusable does
    // not: "reconnect_min_s" of 0 or -3 gives 1.0, not the fallback of 2.0.
    double value = fallback;
    if (const Json* s = settings()) {
        auto it = s->find(key);
        if (it != s->end() && it->is_number()) value = it->get<double>();
    }
    // A wait of zero or less (or not finite) would make the retries spin without a pause.
    if (!std::isfinite(value) || value <= 0) value = 1.0;
    return value;
}

TikTokSource::TikTokSource(Executor loop, Clock& clock, Json& config, CommentCb on_comment, GiftCb on_gift,
                           StatusCb on_status, ClientFactory client_factory)
    : core_(std::make_shared<Core>(loop, clock, config)),
      on_follow(core_->on_follow),
      on_new_gift(core_->on_new_gift),
      tasks_(loop, clock) {
    // The callbacks live in the core and not in this object, since the handlers and the task reach
    // them through it. The public on_follow and on_new_gift are references to the core's members,
    // so assigning them later takes effect at the next event.
    core_->on_comment = std::move(on_comment);
    core_->on_gift = std::move(on_gift);
    core_->on_status = std::move(on_status);
    core_->client_factory = std::move(client_factory);
    if (!core_->client_factory) {
        // Captures the clock by reference: the factory stays in the core, so the clock has to last
        // as long as the core does.
        core_->client_factory = [loop, &clock](const std::string& unique_id) -> ClientPtr {
            return std::make_shared<tiktok::TikTokLiveClient>(loop, clock, unique_id);
        };
    }
}

// Wraps the listener's entries in lambdas that hold it by reference, so it must live at least as
// long as the source. on_follow is assigned in the body because the constructor delegated to has
// no parameter for it; on_new_gift stays empty until set from outside.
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

TikTokSource::~TikTokSource() {
    // The task may be anywhere between two steps: it sees `gone` and `wanted` when it resumes,
    // unwinds through its clean-up and lets go of the core.
    Core& c = *core_;
    // `gone` is set before anything is woken or cancelled, so the status changes made while the
    // task unwinds reach no callback.
    c.gone = true;
    c.wanted = false;
    c.wake->set();
    if (c.task) c.task->cancel();
    // tasks_ goes next and cancels the client disconnects that disconnect() started.
}

const std::string& TikTokSource::state() const { return core_->state; }
const std::string& TikTokSource::detail() const { return core_->detail; }
const std::string& TikTokSource::username() const { return core_->username; }
const TikTokStats& TikTokSource::stats() const { return core_->stats; }

// Stays true during a back-off wait and also after disconnect() until the task has really ended,
// so a connect() made in between is refused.
bool TikTokSource::busy() const { return core_->task && !core_->task->done(); }

std::string TikTokSource::status_text() const { return core_->status_text(); }

// Checks and prepares everything at once, then leaves the connecting to the spawned task. A true
// result means that an attempt was started, not that it succeeded; the outcome arrives through the
// status callback.
bool TikTokSource::connect(std::optional<std::string> username) {
    Core& c = *core_;
    if (busy()) {
        std::string state = c.state;
        std::transform(state.begin(), state.end(), state.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        log_.info("TikTok is already %s; ignoring the extra Connect", state);
        return false;
    }
    std::string_view name_view;
    std::string configured;
    if (username) {
        name_view = *username;
    } else {
        configured = c.setting_text("username");
        name_view = configured;
    }
    while (!name_view.empty() && name_view.front() == '@') name_view.remove_prefix(1);
    // Unicode white space too: a name pasted with a no-break space must still be found.
    std::string name = py_strip(name_view);
    if (name.empty() || name == PLACEHOLDER) {
        // Goes through set() so that the refusal also reaches the status callback; the previous
        // `username` is kept.
        c.set(DISCONNECTED, "enter your TikTok username first");
        return false;
    }
    c.username = name;
    c.wanted = true;
    // The old event may still be set from the last disconnect(), and reusing it would end the
    // first back-off wait at once. It has to be replaced before the task is spawned.
    c.wake = std::make_shared<Event>();
    c.set(CONNECTING, "@" + name);
    c.task = tiktok::LoopTask::spawn(tasks_, Core::run(core_), "tiktok");
    return true;
}

// Outer frame of the connection task: it runs the retry loop, then does the same clean-up whether
// that loop returned, failed or was cancelled. The exception is kept in `pending` so that it can
// be raised again after the clean-up.
Awaitable<void> TikTokSource::Core::run(std::shared_ptr<Core> self) {
    std::exception_ptr pending;
    try {
        co_await self->attempts();
    } catch (...) {
        pending = std::current_exception();
    }
    self->client.reset();
    // A failed first connection has already set DISCONNECTED with its reason, and the state check
    // keeps that reason from being wiped.
    if (!self->wanted && self->state != DISCONNECTED) self->set(DISCONNECTED);
    if (pending) {
        // A cancellation is passed on without a log record, as it is a requested end; other errors
        // are logged with their details first.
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

// Runs sessions one after another until `wanted` is cleared. The outcome of a session is read from
// `session_ok` and from the exception it threw, which becomes the reason text. The sign key, the
// network settings and the shortest wait are read once per connect(), the other waits when they
// are needed.
Awaitable<void> TikTokSource::Core::attempts() {
    if (std::string key = setting_text("sign_api_key"); !key.empty())
        tiktok::set_sign_api_key(std::move(key));
    if (const Json* s = settings()) tiktok::configure_network(*s);
    const double rmin = setting_seconds("reconnect_min_s", 2.0);
    double delay = rmin;
    // Becomes true with the first session that came up and stays so for this task. It decides
    // whether a failure is final or retried, so being offline ends a first attempt but not a later
    // one.
    bool ever = false;
    while (wanted) {
        set(ever ? RECONNECTING : CONNECTING, "@" + username);
        const double started = clock.monotonic();
        stats.attempts += 1;
        std::optional<std::string> reason;
        // Starts as the back-off delay; the offline and not-found cases below replace it with
        // their own, steadier wait.
        double wait = delay;
        try {
            co_await session();
        } catch (const tiktok::UserOfflineError&) {
            reason = "@" + username + " is not LIVE";
            wait = setting_seconds("offline_retry_s", 15.0);
        } catch (const tiktok::UserNotFoundError&) {
            reason = "TikTok user @" + username + " not found (check the username)";
            wait = setting_seconds("offline_retry_s", 15.0);
        } catch (const tiktok::ConnectionError& e) {
            // Said as the setup guide says a site it cannot reach: what, the system's reason, what to check.
            reason = "Can't reach TikTok (" + std::string(e.what()) + "). Check the internet connection";
        } catch (const std::exception& e) {
            // A cancellation can arrive as a std::exception too. It must leave the loop, or a
            // cancelled task would take it for a connection error and go on.
            if (is_cancellation(e)) throw;
            reason = "connection error: " + tiktok::error_type_name(e) + ": " + e.what();
        }
        if (session_ok) ever = true;
        // Comes before the failure handling, so an end asked for by disconnect() is not reported
        // as a lost connection. run() then sets the state.
        if (!wanted) break;
        if (!ever) {
            wanted = false;
            // Without an exception there is no reason: the connection ended normally, but before
            // its connect event came.
            std::string text = reason.value_or("connection closed");
            set(DISCONNECTED, text);
            log_.warning("TikTok: could not connect: %s. %s.", text, retry_hint);
            co_return;
        }
        if (clock.monotonic() - started > 60.0) delay = rmin;
        log_.warning("TikTok connection lost%s; reconnecting in %gs (click Disconnect to stop)",
                     reason ? " (" + *reason + ")" : std::string(), wait);
        set(RECONNECTING, "retry in " + py::format("%g", {wait}) + "s");
        // disconnect() and the destructor set this event, which cuts the wait short; the loop
        // condition then sees `wanted` cleared. The local copy keeps the event alive for the whole
        // wait.
        auto w = wake;
        co_await w->wait_for(clock, wait);
        // With the defaults of 2 and 30 seconds, a run of short-lived sessions waits 2, 4, 8, 16,
        // 30 and then 30 seconds each time.
        delay = std::min(delay * 2, setting_seconds("reconnect_max_s", 30.0));
    }
}

// One connection from start to end: a new client, its handlers, the wait in connect(), then the
// clean-up. It returns normally when the connection closed without an error and otherwise throws
// what connect() threw, once the clean-up is done.
Awaitable<void> TikTokSource::Core::session() {
    session_ok = false;
    ClientPtr c = client_factory(username);
    client = c;
    const std::uint64_t token = ++last_token;
    session_token = token;
    // Must come before connect(), or the connect event could fire with no handler and the session
    // would count as never having come up.
    register_handlers(c, token);

    // The error is carried out of the catch block because C++ does not allow co_await inside a
    // handler, and the clean-up has to wait.
    std::exception_ptr failure;
    try {
        tiktok::StartOptions options;
        options.fetch_live_check = true;
        co_await c->connect(options);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the clean-up, so events the client still delivers while closing fail the
    // token check.
    session_token = 0;
    // The clean-up runs also when the session was cancelled; the cancellation goes on after it.
    co_await boost::asio::this_coro::reset_cancellation_state();
    // The two closing steps have separate try blocks, so an ordinary error in the first does not
    // skip the second. Such errors are dropped in favour of `failure`; only a new cancellation
    // goes straight through.
    try {
        co_await c->disconnect();
    } catch (const std::exception& e) {
        if (is_cancellation(e)) throw;
    }
    try {
        co_await c->web().close();
    } catch (const std::exception& e) {
        if (is_cancellation(e)) throw;
    }
    if (failure) std::rethrow_exception(failure);
}

// The gate for comments, gifts and follows. Since it asks for CONNECTED, events that come before
// the session's connect event are turned away as well.
bool TikTokSource::Core::active(std::uint64_t token) const {
    return !gone && wanted && session_token == token && state == CONNECTED;
}

// Binds each handler to this session's token, which it compares with the core's current one when
// an event arrives. This is how events of a replaced or closing client are told from those of the
// live session.
void TikTokSource::Core::register_handlers(const ClientPtr& c, std::uint64_t token) {
    // Handlers hold the client weakly (the client holds them) and the core weakly as well: an old
    // client's late events must not reach a source that is gone.
    std::weak_ptr<Core> weak_core = weak_from_this();
    std::weak_ptr<tiktok::TikTokLiveClient> weak_client = c;

    c->on<tiktok::ConnectEvent>([weak_core, weak_client, token](const tiktok::ConnectEvent& e) {
        auto self = weak_core.lock();
        if (!self || self->gone) return;
        if (!self->wanted || self->session_token != token) {
            // The connection came up after it was given up. A handler is a plain function that
            // cannot wait, so it only asks the client to close later.
            if (auto cl = weak_client.lock()) cl->disconnect_later();
            return;
        }
        // From here on attempts() treats a drop of this connection as something to retry.
        self->session_ok = true;
        self->stats.connects += 1;
        self->set(CONNECTED, "room " + std::to_string(e.room_id));
    });

    c->on<tiktok::CommentEvent>([weak_core, token](const tiktok::CommentEvent& e) {
        auto self = weak_core.lock();
        if (!self || self->gone) return;
        // Taken before any other work, so the time passed on is that of the arrival and not of the
        // processing.
        const double arrival = self->clock.monotonic();
        if (!self->active(token)) {
            self->stats.dropped_after_disconnect += 1;
            return;
        }
        self->stats.comments += 1;
        CommentFields f = comment_from_event(e);
        if (self->on_comment) self->on_comment(f.user_id, f.nickname, f.text, arrival);
    });

    c->on<tiktok::GiftEvent>([weak_core, token](const tiktok::GiftEvent& e) {
        auto self = weak_core.lock();
        if (!self || self->gone) return;
        if (!self->active(token)) {
            self->stats.dropped_after_disconnect += 1;
            return;
        }
        self->stats.gifts += 1;
        // Errors are caught here so that a failing gift callback neither reaches the client nor
        // keeps the gift from on_new_gift below.
        try {
            GiftInput gift = gift_input_from_event(e);
            if (self->on_gift) self->on_gift(gift);
        } catch (...) {
            log_.exception("Error handling gift event");
        }
        if (self->on_new_gift) {
            try {
                self->on_new_gift(e.msg.has_gift() ? &e.msg.gift() : nullptr);
            } catch (...) {
                log_.exception("Could not add a received gift to the gift list");
            }
        }
    });

    if (c->offers(tiktok::EventKind::Follow)) {
        c->on<tiktok::FollowEvent>([weak_core, token](const tiktok::FollowEvent& e) {
            auto self = weak_core.lock();
            // Unlike comments and gifts, a follow turned away here is not counted in the
            // statistics.
            if (!self || !self->active(token) || !self->on_follow) return;
            try {
                CommentFields f = follow_from_event(e);
                self->on_follow(f.user_id, f.nickname);
            } catch (...) {
                log_.exception("Error handling follow event");
            }
        });
    }

    // Only logs. `wanted` stays true, so once the connection ends attempts() goes on retrying in
    // case the LIVE comes back.
    c->on<tiktok::LiveEndEvent>([weak_core, token](const tiktok::LiveEndEvent&) {
        auto self = weak_core.lock();
        if (!self || self->gone) return;
        if (self->session_token == token && self->wanted)
            log_.warning("TikTok says the LIVE ended or was suspended");
    });

    // The end of the connection is seen when connect() returns.
    c->on<tiktok::DisconnectEvent>([](const tiktok::DisconnectEvent&) {});
}

Awaitable<void> TikTokSource::disconnect() {
    // Everything up to the first wait happens now, while this object surely exists; the waiting
    // half holds only the core.
    Core& c = *core_;
    // Only a connection that was wanted, is still up or still shows its failure is "disconnected by
    // you": a second disconnect (the quit after a typed disconnect) has nothing to tell.
    const bool tell = c.wanted || c.state != DISCONNECTED || !c.detail.empty();
    // Cleared before the event is set, so that a task woken from its back-off wait finds the loop
    // condition false.
    c.wanted = false;
    c.wake->set();
    std::optional<tiktok::LoopTask> closing;
    if (ClientPtr client = c.client) {
        closing = tiktok::LoopTask::spawn(
            tasks_, co_invoke([client]() -> Awaitable<void> { co_await client->disconnect(); }),
            "tiktok-disconnect");
    }
    // Hands over a copy of the current task, which lets finish_disconnect() tell later whether a
    // new connect() has put another one in its place.
    return Core::finish_disconnect(core_, std::move(closing), c.task, tell);
}

// Waits in two stages: up to 5 seconds for the client's own disconnect, then up to 8 for the
// connection task, which is cancelled if it is still running after about 13 seconds in all.
Awaitable<void> TikTokSource::Core::finish_disconnect(std::shared_ptr<Core> self,
                                                      std::optional<tiktok::LoopTask> closing,
                                                      std::optional<tiktok::LoopTask> task, bool tell) {
    if (closing) {
        // Given up after 5 seconds, without a message; its errors are of no interest.
        if (!co_await closing->wait_for(self->clock, 5.0)) closing->cancel();
    }
    if (task && !task->done()) {
        bool ended = false;
        try {
            ended = co_await task->wait_for(self->clock, 8.0);
        } catch (...) {
            task->cancel();  // we were cancelled ourselves: the task goes with us
            throw;
        }
        if (!ended) {
            task->cancel();
            try {
                // Waits for the cancelled task to finish unwinding, so that its last status
                // changes come before the state is settled below.
                co_await task->join();
            } catch (...) {
                // Its error, if any, is the result of the cancellation, not ours to raise.
            }
        }
    }
    // A Connect accepted while we waited owns the connection now: leave its task and state alone.
    const bool superseded = self->task && !(task && self->task->same(*task));
    if (!superseded) {
        self->task.reset();
        // Also clears the reason left by a failed connection. When the state is already
        // DISCONNECTED without a detail, the status callback is not called again.
        if (self->state != DISCONNECTED || !self->detail.empty()) self->set(DISCONNECTED);
    }
    if (tell) log_.info("TikTok disconnected by you; it stays disconnected %s", self->reconnect_hint);
}

Awaitable<void> TikTokSource::stop() { return disconnect(); }

// The hint completes the sentence "it stays disconnected ...", so it should read as its ending.
void TikTokSource::set_reconnect_hint(std::string hint) { core_->reconnect_hint = std::move(hint); }

// The log line adds the full stop itself, so the hint should come without one.
void TikTokSource::set_retry_hint(std::string hint) { core_->retry_hint = std::move(hint); }

}  // namespace ostrel
