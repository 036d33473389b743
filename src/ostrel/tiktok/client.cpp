#include "ostrel/tiktok/client.hpp"

#include <cxxabi.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "ostrel/tiktok/client_log.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/tiktok/push.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::tiktok {

namespace {

// The client is an outside component to the program: its records go under a name of their own,
// which the program holds at WARNING ("tiktok" belongs to the connection).

std::mutex key_mutex;
std::string& process_key() {
    static std::string key;
    return key;
}

std::string current_key() {
    std::lock_guard lock(key_mutex);
    return process_key();
}

// Follows and shares share one message; the header's display text key tells them apart
// ("pm_mt_msg_viewer_follow", "pm_mt_guidance_share").
bool is_follow(const webcast::WebcastSocialMessage& m) {
    return m.common().display_text().key().find("follow") != std::string::npos;
}

bool is_live_end(const webcast::WebcastControlMessage& m) {
    return m.action() == webcast::CONTROL_ACTION_STREAM_ENDED ||
           m.action() == webcast::CONTROL_ACTION_STREAM_SUSPENDED;
}

template <class M>
bool parse_payload(M& out, const webcast::ProtoMessageFetchResultBaseProtoMessage& m) {
    if (out.ParseFromString(m.payload())) return true;
    client_log.debug("Could not parse a %s message (%d bytes); skipped", m.method(),
                     static_cast<std::int64_t>(m.payload().size()));
    return false;
}

}  // namespace

std::string error_type_name(const std::exception& e) {
    if (const auto* t = dynamic_cast<const TikTokError*>(&e)) return t->type_name();
    const char* mangled = typeid(e).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    // The class name alone: "std::__cxx11::runtime_error" reads "runtime_error".
    auto template_start = name.find('<');
    auto last = name.rfind("::", template_start);
    if (last != std::string::npos) name = name.substr(last + 2);
    return name;
}

std::string_view event_name(EventKind kind) {
    switch (kind) {
        case EventKind::Connect:
            return "ConnectEvent";
        case EventKind::Disconnect:
            return "DisconnectEvent";
        case EventKind::LiveEnd:
            return "LiveEndEvent";
        case EventKind::WebsocketResponse:
            return "WebcastResponseEvent";
        case EventKind::Comment:
            return "CommentEvent";
        case EventKind::Gift:
            return "GiftEvent";
        case EventKind::Social:
            return "SocialEvent";
        case EventKind::Follow:
            return "FollowEvent";
        case EventKind::Control:
            return "ControlEvent";
    }
    return "Event";
}

void set_sign_api_key(std::string key) {
    std::lock_guard lock(key_mutex);
    process_key() = std::move(key);
}

bool has_sign_api_key() {
    std::lock_guard lock(key_mutex);
    return !process_key().empty();
}

std::string clean_unique_id(std::string_view raw) {
    const std::string stripped = py_strip(raw);  // Unicode white space, as Python's strip()
    std::string_view name = stripped;
    // A profile or LIVE address: the name is what follows "/@", up to the next "/" or "?".
    if (auto at = name.find("/@"); at != std::string_view::npos) {
        name.remove_prefix(at + 2);
        name = name.substr(0, name.find_first_of("/?"));
    }
    while (!name.empty() && name.front() == '@') name.remove_prefix(1);
    return std::string(name);
}

// ---- LoopTask ----

struct LoopTask::State {
    TaskHandle handle;
    ostrel::Event finished;
    std::exception_ptr error;
    bool done = false;

    // The outcome of a task whose handle ended without the wrapper running: it was cancelled
    // before its first step.
    void settle_unstarted() {
        if (done) return;
        try {
            throw_cancelled();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        finished.set();
    }
};

LoopTask LoopTask::spawn(TaskGroup& group, Awaitable<void> body, std::string name) {
    LoopTask task;
    task.state_ = std::make_shared<State>();
    // The wrapper keeps the outcome for join(); nothing escapes it, so the group logs nothing.
    auto run = [](std::shared_ptr<State> st, Awaitable<void> body) -> Awaitable<void> {
        try {
            co_await std::move(body);
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
        st->finished.set();
    };
    task.state_->handle = group.spawn(run(task.state_, std::move(body)), std::move(name));
    return task;
}

// A task cancelled before its first turn never runs the wrapper: its handle tells that it ended.
bool LoopTask::done() const { return !state_ || state_->done || state_->handle.done(); }

void LoopTask::cancel() {
    if (state_ && !state_->done) state_->handle.cancel();
}

Awaitable<void> LoopTask::join() {
    auto st = state_;  // this object may go away while we wait
    if (!st) co_return;
    if (!st->done) {
        try {
            co_await st->handle.wait();
            st->settle_unstarted();
        } catch (...) {
            // The waiter was cancelled: a task nobody waits for any more goes with it.
            st->handle.cancel();
            throw;
        }
    }
    if (st->error) std::rethrow_exception(st->error);
}

Awaitable<bool> LoopTask::wait_for(Clock& clock, double seconds) {
    auto st = state_;
    if (!st || st->done) co_return true;
    if (st->handle.done()) {
        st->settle_unstarted();
        co_return true;
    }
    using namespace boost::asio::experimental::awaitable_operators;
    co_await (st->handle.wait() || clock.sleep(seconds));
    if (st->handle.done()) st->settle_unstarted();
    co_return st->done;
}

// ---- WebClient ----

Awaitable<void> WebClient::close() { co_return; }

Awaitable<nlohmann::ordered_json> WebClient::fetch_gift_list() {
    throw NotAvailableError("TikTok's gift list is not available: this client has no network side");
    co_return nlohmann::ordered_json{};
}

// ---- TikTokLiveClient ----

TikTokLiveClient::TikTokLiveClient(Executor loop, Clock& clock, std::string_view unique_id)
    : loop_(loop),
      clock_(clock),
      tasks_(loop, clock),
      unique_id_(clean_unique_id(unique_id)),
      sign_api_key_(current_key()),
      web_(make_web_client()) {}

TikTokLiveClient::~TikTokLiveClient() = default;

void TikTokLiveClient::on(EventKind kind, Handler handler) { handlers_[kind].push_back(std::move(handler)); }

bool TikTokLiveClient::offers(EventKind) const { return true; }

Awaitable<void> TikTokLiveClient::connect(StartOptions options) {
    LoopTask task = co_await start(std::move(options));
    co_await task.join();
}

Awaitable<LoopTask> TikTokLiveClient::start(StartOptions options) {
    co_return co_await LiveConnector::start(*this, std::move(options));
}

Awaitable<void> TikTokLiveClient::disconnect(bool) {
    if (event_loop_task_) {
        LoopTask task = *event_loop_task_;
        task.cancel();
        try {
            co_await task.join();
        } catch (const std::exception& e) {
            // The push loop was cancelled just now; only our own cancellation goes on.
            if (is_cancellation(e) && !task.done()) throw;
        }
        if (event_loop_task_ && event_loop_task_->same(task)) event_loop_task_.reset();
    }
    room_id_.reset();
}

void TikTokLiveClient::disconnect_later() {
    auto self = shared_from_this();
    tasks_.spawn(co_invoke([self]() -> Awaitable<void> {
                     try {
                         co_await self->disconnect();
                     } catch (...) {
                         // A disconnect's errors are of no interest: the connection is going anyway.
                     }
                 }),
                 "tiktok-disconnect");
}

std::vector<LiveEvent> TikTokLiveClient::parse_webcast_response(
    const webcast::ProtoMessageFetchResult& response) const {
    std::vector<LiveEvent> events;
    if (response.is_first()) events.emplace_back(ConnectEvent{unique_id_, room_id_.value_or(0)});
    for (const auto& m : response.messages()) {
        events.emplace_back(WebcastResponseEvent{m.method(), m.payload(), m.msg_id()});
        const std::string& method = m.method();
        if (method == "WebcastChatMessage") {
            CommentEvent e;
            if (parse_payload(e.msg, m)) events.emplace_back(std::move(e));
        } else if (method == "WebcastGiftMessage") {
            GiftEvent e;
            if (parse_payload(e.msg, m)) events.emplace_back(std::move(e));
        } else if (method == "WebcastSocialMessage") {
            SocialEvent e;
            if (parse_payload(e.msg, m)) {
                bool follow = is_follow(e.msg);
                FollowEvent f;
                if (follow) f.msg = e.msg;
                events.emplace_back(std::move(e));
                if (follow) events.emplace_back(std::move(f));
            }
        } else if (method == "WebcastControlMessage") {
            ControlEvent e;
            if (parse_payload(e.msg, m)) {
                bool ended = is_live_end(e.msg);
                events.emplace_back(std::move(e));
                if (ended) events.emplace_back(LiveEndEvent{});
            }
        }
        // Every other method (likes, joins, viewer counts, ...) is not used: its raw event is all.
    }
    return events;
}

void TikTokLiveClient::emit(const LiveEvent& event) {
    auto it = handlers_.find(kind_of(event));
    if (it == handlers_.end()) return;
    // A handler may register further handlers; walk a copy so the list can grow safely.
    const std::vector<Handler> handlers = it->second;
    for (const auto& handler : handlers) {
        try {
            handler(event);
        } catch (...) {
            client_log.exception("Error in a %s handler", std::string(event_name(kind_of(event))));
        }
    }
}

void TikTokLiveClient::handle_webcast_response(const webcast::ProtoMessageFetchResult& response) {
    bool ended = false;
    for (const auto& event : parse_webcast_response(response)) {
        emit(event);
        if (std::holds_alternative<LiveEndEvent>(event)) ended = true;
    }
    if (ended) {
        // The LIVE is over: the client closes its own connection so that connect() returns.
        disconnect_later();
    }
}

void TikTokLiveClient::handle_webcast_bytes(std::string_view bytes) {
    webcast::ProtoMessageFetchResult response;
    if (!response.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        client_log.debug("Could not parse a webcast push (%d bytes); skipped",
                         static_cast<std::int64_t>(bytes.size()));
        return;
    }
    handle_webcast_response(response);
}

}  // namespace ostrel::tiktok
