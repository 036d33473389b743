#pragma once

// The engine-wide jobs: the state snapshot the window polls and the orderly shut-down.
//
//   Future<std::shared_ptr<const Json>> f = b.call(ops::engine::snapshot());

#include <memory>

#include "ostrel/bridge/job.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops::engine {

// "engine.snapshot": the whole snapshot built on the loop (the short form when the bridge is not
// ready with a controller); a missing configuration key it needs fails the job.
jobs::Job<std::shared_ptr<const Json>> snapshot();

// "engine.shutdown": the orderly end of the engine: the start guard cancelled, TikTok
// disconnected, the controller shut down, then, with `stop_server` (never in the outside games'
// modes), "stop" over RCON while the game answers, else into the console of a server this process
// started. Errors other than RCON's reach the caller through the future.
jobs::Job<void> shutdown(bool stop_server);

}  // namespace ostrel::ops::engine
