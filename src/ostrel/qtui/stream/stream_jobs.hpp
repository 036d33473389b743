#pragma once

// A job whose answer nobody reads, made fit for WindowServices::post: its failure still reaches
// post's log line, its value is dropped.
//
//   services.post(without_result(ops::blocks::save_settings(values)));

#include <memory>
#include <utility>

#include "ostrel/bridge/job.hpp"

namespace ostrel::qtui::stream {

template <class R>
jobs::Job<void> without_result(jobs::Job<R> job) {
    auto held = std::make_shared<jobs::Job<R>>(std::move(job));
    const std::string name = held->name();
    return jobs::Job<void>(name, [held](Backend& b, Promise<void> done) {
        Promise<R> inner;
        inner.future().on_ready_with([done](Future<R> f) mutable {
            if (auto e = f.error())
                done.set_exception(e);
            else
                done.set_value();
        });
        held->start(b, std::move(inner));
    });
}

}  // namespace ostrel::qtui::stream
