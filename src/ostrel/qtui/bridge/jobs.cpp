/*
 * Turns background answers that are error texts into dialogs. The named-job form wraps its job in
 * a hand-over function and delegates to the other form, which starts it through run_bg and reads
 * the answer.
 */
#include "ostrel/qtui/bridge/jobs.hpp"

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel::qtui {

Jobs::Jobs(QObject* parent, Scheduler& scheduler, WindowServices* services, ShowError show_error)
    : QObject(parent), scheduler_(scheduler), services_(services), show_error_(std::move(show_error)) {}

void Jobs::bg_err(const std::string& key, std::function<Future<std::string>()> handover,
                  const std::string& title, double timeout) {
    // A handler that runs after this object is gone finds a null pointer and shows nothing.
    QPointer<Jobs> self(this);
    run_bg<std::string>(
        key, std::move(handover),
        [self, title](JobResult<std::string> err, std::exception_ptr e) {
            if (!self || !self->show_error_) return;
            if (e)
                self->show_error_(title, error_message(e));
            else if (err && !err->empty())
                self->show_error_(title, *err);
        },
        timeout);
}

void Jobs::bg_err(const std::string& key, jobs::Job<std::string> job, const std::string& title,
                  double timeout) {
    // std::function needs a copyable callable; sharing the job keeps the lambda copyable even if
    // the job can only be moved.
    auto held = std::make_shared<jobs::Job<std::string>>(std::move(job));
    WindowServices* services = services_;
    bg_err(
        key,
        [services, held] {
            // Thrown inside the hand-over, so run_bg catches it and it ends as an error dialog.
            if (!services) throw std::logic_error("no window services to run " + held->name());
            return services->call(std::move(*held));
        },
        title, timeout);
}

}  // namespace ostrel::qtui
