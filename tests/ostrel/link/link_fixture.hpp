#pragma once

// The game link on a loop thread of its own with a hand-driven clock, and the test thread as the
// game: a WsClient reads and writes while the link's loop runs. The link's clock notes every wait
// it arms, so a test waits until the link is really waiting before it moves `time` on.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ostrel/link/game_link.hpp"
#include "ostrel/util/async.hpp"
#include "recording_clock.hpp"
#include "server_fixture.hpp"
#include "temp_root.hpp"
#include "ws_client.hpp"

namespace ostrel::testing {

class LinkTest : public ::testing::Test {
protected:
    // Distinct lengths, so that a test can tell the link's waits apart.
    static constexpr double HELLO_WAIT = 3.0;
    static constexpr double CLOSE_WAIT = 2.5;

    void SetUp() override {
        ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        for (auto& l : links_) stop(*l);
        end_loop();
    }
    ~LinkTest() override { end_loop(); }

    const std::filesystem::path& local_app_data() const { return dir_.path(); }

    // A link on this test's clock with the test's shortened waits (not yet started).
    link::GameBridge& make(int port, std::string token = {}, bool write_file = true) {
        return keep(std::make_unique<link::GameBridge>(port, std::move(token), write_file, clock));
    }
    template <class L>
    L& keep(std::unique_ptr<L> l) {
        l->hello_wait_s = HELLO_WAIT;
        l->close_wait_s = CLOSE_WAIT;
        L& ref = *l;
        links_.push_back(std::move(l));
        return ref;
    }
    // Made and started on a port that was free a moment ago.
    link::GameBridge& started(bool write_file = true) {
        auto& l = make(free_port(), std::string(), write_file);
        run(l.start());
        return l;
    }
    void stop(link::GameBridge& l) { run(l.stop()); }

    // Runs `f` on the link's loop and returns its result.
    template <class F>
    auto call(F f) -> decltype(f()) {
        using R = decltype(f());
        std::packaged_task<R()> task(std::move(f));
        auto result = task.get_future();
        boost::asio::post(io_, [&task] { task(); });
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            throw std::runtime_error("the link's loop did not answer");
        return result.get();
    }

    // Starts a coroutine on the link's loop; its outcome arrives in the future.
    template <class T>
    std::future<T> spawn(Awaitable<T> task) {
        auto promise = std::make_shared<std::promise<T>>();
        auto result = promise->get_future();
        boost::asio::co_spawn(io_, std::move(task), [promise](std::exception_ptr e, auto... v) {
            if (e)
                promise->set_exception(e);
            else
                promise->set_value(std::move(v)...);  // none for a void result
        });
        return result;
    }
    template <class T>
    T run(Awaitable<T> task) {
        auto f = spawn(std::move(task));
        return get(f);
    }
    // The outcome of a spawned coroutine, waited for at most 30 real seconds.
    template <class T>
    T get(std::future<T>& f) {
        if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            throw std::runtime_error("a link operation did not end");
        return f.get();
    }
    // True while `f` has not ended once the loop has run everything that was ready.
    template <class T>
    bool still_waiting(std::future<T>& f) {
        call([] { return 0; });
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    }

    // A game that has said hello and read its welcome.
    std::unique_ptr<WsClient> game(link::GameBridge& l, int pid = 4242) {
        auto g = std::make_unique<WsClient>();
        g->connect(l.port(), std::string(l.PATH));
        g->hello(l.token(), "murkfall", "n1", "1.2.3", pid);
        EXPECT_EQ(g->read_json().value("t", ""), "welcome");
        return g;
    }

    // Callbacks that capture a test's locals must not outlive them: the links stop only in
    // TearDown, and a game that disconnects before then would call into a finished test body.
    // Declared after those locals, this clears the callbacks on the loop when the body ends.
    struct Unhook {
        LinkTest& test;
        link::GameBridge& link;
        ~Unhook() {
            try {
                test.call([this] {
                    link.on_connect = nullptr;
                    link.on_state = nullptr;
                    link.on_event = nullptr;
                    return 0;
                });
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    };
    [[nodiscard]] Unhook unhook_at_end(link::GameBridge& l) { return Unhook{*this, l}; }

    // Polls (at most 30 real seconds) a condition read on the loop.
    template <class F>
    bool soon(F f) {
        return wait_until([&] { return call(f); });
    }

    boost::asio::io_context io_;
    ManualClock time;            // the test moves it
    RecordingClock clock{time};  // the link's: it tells when the link waits

private:
    void end_loop() {
        guard_.reset();
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    TempDir dir_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    std::thread thread_;

protected:
    std::vector<std::unique_ptr<link::GameBridge>> links_;
};

}  // namespace ostrel::testing
