#pragma once

// Runs a coroutine on an io_context that another thread runs, and waits for it (benchmarks drive a
// controller on its own loop thread this way), within WAIT_S.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <future>
#include <utility>

#include "bounded.hpp"
#include "ostrel/util/async.hpp"

namespace ostrel::bench {

inline void on_loop(boost::asio::io_context& ctx, Awaitable<void> task) {
    std::promise<void> done;
    auto result = done.get_future();
    boost::asio::co_spawn(ctx, std::move(task), [&done](std::exception_ptr e) {
        if (e) {
            done.set_exception(e);
        } else {
            done.set_value();
        }
    });
    get_within(result, "a task on the loop");
}

template <class T>
T on_loop(boost::asio::io_context& ctx, Awaitable<T> task) {
    std::promise<T> done;
    auto result = done.get_future();
    boost::asio::co_spawn(ctx, std::move(task), [&done](std::exception_ptr e, T value) {
        if (e) {
            done.set_exception(e);
        } else {
            done.set_value(std::move(value));
        }
    });
    return get_within(result, "a task on the loop");
}

// Runs `f` on the loop from another thread and returns its value.
template <class F>
auto on_loop_value(boost::asio::io_context& ctx, F f) {
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    boost::asio::post(ctx, [&] { done.set_value(f()); });
    return get_within(result, "a call on the loop");
}

}  // namespace ostrel::bench
