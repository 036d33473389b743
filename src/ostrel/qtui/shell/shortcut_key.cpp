/*
 * `set` empties `seq_`, then stores, logs and returns one reason, so `seq` stays empty while
 * `error` outlives a `clear`.
 */
#include "ostrel/qtui/shell/shortcut_key.hpp"

#include "ostrel/util/log.hpp"

namespace ostrel::qtui::shell {

std::string UnavailableShortcut::set(const std::string& seq) {
    seq_.clear();
    error_ = seq + " could not be registered (system-wide shortcuts are not available in this build).";
    static const log::Logger gui("gui");
    gui.warning("%s shortcut: %s", what, error_);
    return error_;
}

}  // namespace ostrel::qtui::shell
