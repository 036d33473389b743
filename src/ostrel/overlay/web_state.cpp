#include "ostrel/overlay/web_state.hpp"

#include <nlohmann/json.hpp>

namespace ostrel::overlay {

Json web_state(const Json* summary) { return summary ? *summary : Json(nullptr); }

}  // namespace ostrel::overlay
