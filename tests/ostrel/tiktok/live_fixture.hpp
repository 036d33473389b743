#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/tiktok/client.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "proto/webcast.pb.h"

namespace ostrel::testing {

// A controller loop driven by a ManualClock: nothing here sleeps for real.
class LiveLoop : public ::testing::Test {
protected:
    void TearDown() override {
        tasks.cancel();
        idle();
        // No task may have failed behind the test's back.
        for (const auto& r : cap.records()) {
            if (r.name == "app" && r.level >= log::Level::ERROR)
                ADD_FAILURE() << r.message() << "\n" << r.exc_text;
        }
    }

    void idle() { run_until_idle(ctx); }
    void step(double seconds) { clock.run_for(ctx, seconds); }
    TaskHandle start(Awaitable<void> task, std::string name = "test") {
        auto handle = tasks.spawn(std::move(task), std::move(name));
        idle();
        return handle;
    }

    boost::asio::io_context ctx;
    ManualClock clock;
    TaskGroup tasks{ctx.get_executor(), clock};
    log::Capture cap;
};

// Real network waits (the HTTP side runs on worker threads): runs ctx until pred() holds or
// `seconds` of real time passed, generous for a loaded machine. Returns pred().
inline bool drive_real_time(boost::asio::io_context& ctx, const std::function<bool()>& pred,
                            double seconds = 30.0) {
    try {
        detail::drive(ctx, pred, seconds);
    } catch (const std::runtime_error&) {
    }
    return pred();
}

// The client's process-wide network settings as they were before the test.
class NetworkSettingsGuard {
public:
    NetworkSettingsGuard() : saved_(tiktok::network_settings()) {}
    ~NetworkSettingsGuard() { tiktok::set_network_settings(saved_); }
    NetworkSettingsGuard(const NetworkSettingsGuard&) = delete;
    NetworkSettingsGuard& operator=(const NetworkSettingsGuard&) = delete;

private:
    tiktok::NetSettings saved_;
};

// Every event a client emits, by kind, in order.
struct Recorder {
    std::vector<tiktok::LiveEvent> events;

    void attach(tiktok::TikTokLiveClient& client) {
        for (int k = 0; k <= static_cast<int>(tiktok::EventKind::Control); ++k) {
            client.on(static_cast<tiktok::EventKind>(k),
                      [this](const tiktok::LiveEvent& e) { events.push_back(e); });
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.emplace_back(tiktok::event_name(tiktok::kind_of(e)));
        return out;
    }
    template <class E>
    std::vector<E> of() const {
        std::vector<E> out;
        for (const auto& e : events) {
            if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
        }
        return out;
    }
    template <class E>
    bool has() const {
        return !of<E>().empty();
    }
};

// One message of `method` with `payload` appended to a push.
inline void add(webcast::ProtoMessageFetchResult& push, const std::string& method, const std::string& payload,
                std::int64_t msg_id = 0) {
    auto* m = push.add_messages();
    m->set_method(method);
    m->set_payload(payload);
    m->set_msg_id(msg_id);
}

// The payload of a control message (the live's end, for one).
inline std::string control(webcast::ControlAction action) {
    webcast::WebcastControlMessage msg;
    msg.set_action(action);
    return msg.SerializeAsString();
}

}  // namespace ostrel::testing
