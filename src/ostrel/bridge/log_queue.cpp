/*
 * Keeps the log records whose logger name and level pass the filter, and queues them as rows until
 * a reader drains them in batches, oldest first. Formatting happens before the lock is taken, so a
 * slow record does not hold up drain.
 */
#include "ostrel/bridge/log_queue.hpp"

#include <algorithm>
#include <chrono>

namespace ostrel {

bool window_logger(std::string_view name) {
    // Without a dot, find gives npos and substr keeps the whole name; "a.b.c" gives "a".
    const std::string_view head = name.substr(0, name.find('.'));
    return std::find(LOG_NAMES.begin(), LOG_NAMES.end(), head) != LOG_NAMES.end();
}

bool window_record(std::string_view name, log::Level level) {
    if (level < log::Level::INFO) return false;
    if (window_logger(name)) return true;
    const std::string_view head = name.substr(0, name.find('.'));
    return level >= log::Level::WARNING &&
           std::find(PROBLEM_NAMES.begin(), PROBLEM_NAMES.end(), head) != PROBLEM_NAMES.end();
}

QueueLogHandler::QueueLogHandler() : formatter_("%(asctime)s  %(message)s", "%H:%M:%S") {}

void QueueLogHandler::emit(const log::Record& record) {
    if (!window_record(record.name, record.level)) return;
    try {
        // The raw format and arguments travel beside the finished text because LatestGifts::feed
        // matches on them.
        LogRow row{
            record.level,
            record.name,
            formatter_.format(record),
            record.fmt,
            record.args,
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()};
        std::lock_guard lock(mu_);
        q_.push_back(std::move(row));
    } catch (...) {
        // Not formattable (or out of memory): the record still reached the other sinks.
    }
}

std::vector<LogRow> QueueLogHandler::drain(std::size_t limit) {
    std::vector<LogRow> out;
    std::lock_guard lock(mu_);
    // Rows beyond limit stay queued: five rows drained with limit 2 come out as 2, 2, 1.
    const std::size_t n = std::min(limit, q_.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(std::move(q_.front()));
        q_.pop_front();
    }
    return out;
}

}  // namespace ostrel
