#pragma once

// The window's keyed background jobs: one job per key in flight, its answer back on the GUI thread
// exactly once, or a time-out ("no answer within 20 s"), whichever happens first. A double click
// starts nothing twice.
//
//   jobs.run_bg<int>("test", b.call(...)-making function, [](std::optional<int> r, std::exception_ptr e)
//   {...}); jobs.run_bg("level", ops::parkour::set_level(3), on_done, 30.0); jobs.bg_err("delete",
//   ops::blocks::delete_test(), "Delete");   // a non-empty answer is an error text
//
// GUI thread only. The only code on another thread is the future's completion callback, which
// posts the relay to the GUI thread and does nothing else.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/qtui/bridge/scheduler.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/util/future.hpp"

namespace ostrel::qtui {

class WindowServices;
// WindowServices::call for Jobs' named-job form (defined with WindowServices).
template <class R>
Future<R> call_through(WindowServices& services, jobs::Job<R> job);

template <class R>
using JobResult = std::optional<ostrel::detail::stored_t<R>>;
// (result, none) after success; (none, error) after a failure or a time-out.
template <class R>
using OnDone = std::function<void(JobResult<R>, std::exception_ptr)>;

class Jobs : public QObject {
public:
    using ShowError = std::function<void(const std::string& title, const std::string& text)>;

    // `services` runs the named jobs (null when only hand-over functions are used); `show_error`
    // shows the error dialog of bg_err.
    Jobs(QObject* parent, Scheduler& scheduler, WindowServices* services = nullptr,
         ShowError show_error = {});

    // Runs the job under `key`: false (nothing started, the job dropped unrun) when the key is busy.
    // True otherwise: on_done runs once later on the GUI thread, or already ran with the error when
    // the hand-over itself failed (the key then stays free).
    template <class R>
    bool run_bg(const std::string& key, std::function<Future<R>()> handover, OnDone<R> on_done,
                double timeout = 20.0);
    template <class R>
    bool run_bg(const std::string& key, jobs::Job<R> job, OnDone<R> on_done, double timeout = 20.0);

    // True while a job of `key` is in flight (until its completion or time-out was handled).
    bool job_running(const std::string& key) const { return jobs_.count(key) > 0; }

    // A job whose answer is an error text: empty means all went well; otherwise, or on a failure or
    // a time-out, one error dialog titled `title`. A busy key is ignored.
    void bg_err(const std::string& key, std::function<Future<std::string>()> handover,
                const std::string& title, double timeout = 20.0);
    void bg_err(const std::string& key, jobs::Job<std::string> job, const std::string& title,
                double timeout = 20.0);

    // The keys in flight (tests).
    std::size_t size() const { return jobs_.size(); }

private:
    struct Entry {
        std::shared_ptr<const int> token;  // this very job (not an equal one)
    };
    struct Record {
        bool done = false;
    };
    template <class R>
    static void call_handler(const std::string& key, const OnDone<R>& on_done, JobResult<R> r,
                             std::exception_ptr e);

    Scheduler& scheduler_;
    WindowServices* services_;
    ShowError show_error_;
    std::map<std::string, Entry> jobs_;
};

// Waits on the GUI thread for at most `seconds` (no event pumping), then takes the result: the
// job's own failure, or FutureTimeout "no answer within <seconds> s".
template <class R>
R wait_engine(Future<R> future, double seconds) {
    return future.wait_for(seconds);
}

// ---------------------------------------------------------------------------------------------

template <class R>
void Jobs::call_handler(const std::string& key, const OnDone<R>& on_done, JobResult<R> r,
                        std::exception_ptr e) {
    // The handler is called a second time with its own error when it fails on a result; a failure
    // of that second call (or of an error's only call) is logged: it must not leave a Qt callback.
    const bool with_result = e == nullptr;
    try {
        on_done(std::move(r), e);
        return;
    } catch (...) {
        if (!with_result) {
            report_failure("background job " + key, std::current_exception());
            return;
        }
        e = std::current_exception();
    }
    try {
        on_done(std::nullopt, e);
    } catch (...) {
        report_failure("background job " + key, std::current_exception());
    }
}

template <class R>
bool Jobs::run_bg(const std::string& key, std::function<Future<R>()> handover, OnDone<R> on_done,
                  double timeout) {
    if (jobs_.count(key)) return false;  // `handover` (and the job it holds) is dropped unrun
    Future<R> future;
    try {
        future = handover();
    } catch (...) {
        call_handler<R>(key, on_done, std::nullopt, std::current_exception());
        return true;
    }
    auto token = std::make_shared<const int>(0);
    jobs_[key] = Entry{token};
    auto record = std::make_shared<Record>();
    QPointer<Jobs> self(this);
    // finish: on the GUI thread, once; what it needs is taken out of jobs_ before the handler runs
    // (a handler may open nested event loops and start jobs, of its own key too).
    auto finish = [self, key, token, record, on_done, timeout](std::optional<Future<R>> f) {
        if (!self || record->done) return;
        record->done = true;
        auto it = self->jobs_.find(key);
        if (it != self->jobs_.end() && it->second.token == token) self->jobs_.erase(it);
        if (!f) {
            call_handler<R>(key, on_done, std::nullopt,
                            std::make_exception_ptr(FutureTimeout(no_answer_text(timeout))));
            return;
        }
        JobResult<R> result;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<R>) {
                f->take();
                result.emplace();
            } else {
                result.emplace(f->take());
            }
        } catch (...) {
            error = std::current_exception();
        }
        call_handler<R>(key, on_done, std::move(result), error);
    };
    scheduler_.single_shot(timeout_ms(timeout), this, "background job " + key + " time-out", [finish, future] {
        if (future.ready()) return;  // finished: its completion is on its way, or was handled
        finish(std::nullopt);
    });
    // The relay: always queued to the GUI thread, also when the job finished before this line. The
    // completing thread only moves the captures on (the QPointer is read on the GUI thread alone).
    future.on_ready_with([self = std::move(self), key, finish = std::move(finish)](Future<R> done) mutable {
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  slot(nullptr, "background job " + key,
                                       [self = std::move(self), finish = std::move(finish), done] {
                                           if (self) finish(done);
                                       }),
                                  Qt::QueuedConnection);
    });
    return true;
}

template <class R>
bool Jobs::run_bg(const std::string& key, jobs::Job<R> job, OnDone<R> on_done, double timeout) {
    auto held = std::make_shared<jobs::Job<R>>(std::move(job));
    WindowServices* services = services_;
    return run_bg<R>(key, std::function<Future<R>()>([services, held] {
                         if (!services) throw std::logic_error("no window services to run " + held->name());
                         return call_through(*services, std::move(*held));
                     }),
                     std::move(on_done), timeout);
}

}  // namespace ostrel::qtui
