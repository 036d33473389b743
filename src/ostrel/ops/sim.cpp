#include "ostrel/ops/sim.hpp"

#include "ostrel/bridge/backend.hpp"
#include "ostrel/sim/fake_live.hpp"

namespace ostrel::ops::sim {

jobs::Job<void> drop() {
    return jobs::plain_job<void>("sim.drop", [](Backend& b) {
        if (FakeLive* fake = b.fake()) fake->drop();
    });
}

jobs::Job<void> end_live() {
    return jobs::plain_job<void>("sim.end_live", [](Backend& b) {
        if (FakeLive* fake = b.fake()) fake->end_live();
    });
}

}  // namespace ostrel::ops::sim
