#pragma once
// The engine's clock by name only, for headers that window code includes: they may hold a
// Clock& without bringing in Asio. Only .cpp files include util/async.hpp, which defines it.

namespace ostrel {

class Clock;
Clock& default_clock();

}  // namespace ostrel
