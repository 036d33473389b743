#pragma once

// What a benchmark that drives a controller stands on: a root folder of its own and the
// controller's loop thread. Declared before the server, the client and the controller, they go
// after them, in the order a real shutdown takes.

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "bounded.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::bench {

// A fresh program root under the temp folder, with a copy of the shipped configuration; removed
// with the object.
class BenchRoot {
public:
    explicit BenchRoot(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("ostrel-bench-" + name + "-" + std::to_string(std::random_device()()))) {
        std::filesystem::create_directories(path);
        ostrel::set_root_for_tests(path);
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   path / "config.json", std::filesystem::copy_options::overwrite_existing);
        ostrel::log::set_level("", ostrel::log::Level::ERROR);
    }
    ~BenchRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

    const std::filesystem::path path;
};

// The controller's loop: an io_context its own thread runs until stop() or the object's end.
class LoopThread {
public:
    LoopThread()
        : thread_([this] {
              ostrel::log::set_thread_name("controller");
              {
                  std::lock_guard lock(mu_);
                  clockid_t id{};
                  pthread_getcpuclockid(pthread_self(), &id);
                  cpu_ = id;
              }
              cv_.notify_all();
              ctx.run();
          }) {
        std::unique_lock lock(mu_);
        wait_within(cv_, lock, [&] { return cpu_.has_value(); }, "the loop thread's start");
    }
    ~LoopThread() { stop(); }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    void stop() {
        if (!thread_.joinable()) return;
        work_.reset();
        ctx.stop();
        thread_.join();
    }
    // The loop thread's own CPU clock, for what the loop spends.
    clockid_t cpu_clock() const { return *cpu_; }

    boost::asio::io_context ctx;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{ctx.get_executor()};
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<clockid_t> cpu_;
    std::thread thread_;
};

}  // namespace ostrel::bench
