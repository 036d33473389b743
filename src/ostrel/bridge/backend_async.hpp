#pragma once

// The engine side of the bridge: the loop's executor and call() for coroutine jobs. Window code
// never includes this header (it brings Asio in); the engine functions the window needs return a
// future and post their coroutine themselves, with this header in their .cpp file only.
//
//   std::future<int> f = call_coro(b, [&b]() -> Awaitable<int> { co_return co_await work(b); });

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/util/async.hpp"

namespace ostrel {

// The controller loop's executor.
Executor loop_executor(const Backend& b);

namespace detail {
template <class A>
struct awaitable_value;
template <class T>
struct awaitable_value<Awaitable<T>> {
    using type = T;
};
// Completes p (a std::promise or a Promise) with a coroutine's outcome; a void result comes with
// no value, so the pack is empty and set_value() is called.
template <class P, class... V>
void settle(P& p, std::exception_ptr e, V&&... value) {
    if (e)
        p.set_exception(std::move(e));
    else
        p.set_value(std::forward<V>(value)...);
}
}  // namespace detail

// Runs the coroutine fn() on the controller loop (fn is called there, and kept alive until the
// coroutine ends); the future completes with its result or exception. Any thread.
template <class F>
auto call_coro(const Backend& b, F fn)
    -> std::future<typename detail::awaitable_value<std::invoke_result_t<F&>>::type> {
    using T = typename detail::awaitable_value<std::invoke_result_t<F&>>::type;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    boost::asio::co_spawn(loop_executor(b), co_invoke(std::move(fn)),
                          [promise](std::exception_ptr e, auto&&... value) {
                              detail::settle(*promise, std::move(e), std::move(value)...);
                          });
    return result;
}

// A named coroutine job: fn(Backend&) is called on the loop and its coroutine runs there.
namespace jobs {
template <class R, class F>
Job<R> coro_job(std::string name, F fn) {
    return Job<R>(std::move(name), [fn = std::move(fn)](Backend& b, Promise<R> p) mutable {
        boost::asio::co_spawn(loop_executor(b), co_invoke([&b, fn = std::move(fn)]() mutable { return fn(b); }),
                              [p = std::move(p)](std::exception_ptr e, auto&&... value) mutable {
                                  detail::settle(p, std::move(e), std::move(value)...);
                              });
    });
}
}  // namespace jobs

}  // namespace ostrel
