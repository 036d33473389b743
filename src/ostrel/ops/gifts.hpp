#pragma once

// The gift assignment's live hand-over: the sections were checked and written to the file on the
// window's thread (gift_settings::save_to_config); this job makes the running engine use them.
//
//   auto [actions, gifts] = gift_settings::save_to_config(cfg, rows);
//   Future<void> f = b.call(ops::gifts::apply(actions, gifts));   // waited for at most 10 s

#include "ostrel/bridge/job.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops::gifts {

// "gifts.apply": on the loop, refills the running configuration's "actions" and "gifts" sections,
// gives the controller's gift processor a new gift table (when a controller runs: the job needs
// none, so it also runs after a failed start-up), then republishes Backend::config().
jobs::Job<void> apply(const Json& actions, const Json& gifts);

}  // namespace ostrel::ops::gifts
