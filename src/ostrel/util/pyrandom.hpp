#pragma once

// Python's random.Random: MT19937 seeded through the reference init_by_array, with Python's draw
// rules, so that seeded pictures (the night sky, the stage's motes and stars, the splash) repeat
// exactly. std::mt19937's own seeding and <random>'s distributions give other numbers.

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel::py {

class Random {
public:
    // Seeded as Python's Random(seed) for an int: the absolute value's 32-bit words, least
    // significant first, as the init_by_array key (one word, 0 included, for small seeds).
    explicit Random(std::int64_t seed);

    // The next raw 32-bit output.
    std::uint32_t next_u32();
    // Uniform in [0, 1) with 53 random bits (genrand_res53).
    double random();
    // k random bits, 0 <= k <= 64 (for k > 32 the words fill from the least significant end).
    std::uint64_t getrandbits(int k);
    // An index in [0, n) by the bit-length rejection rule (Python's _randbelow); n >= 1.
    std::uint64_t randbelow(std::uint64_t n);
    // An index of a choice among n entries (n >= 1).
    std::size_t choice(std::size_t n) { return static_cast<std::size_t>(randbelow(n)); }
    // a <= N <= b.
    std::int64_t randint(std::int64_t a, std::int64_t b);
    // a + (b - a) * random().
    double uniform(double a, double b) { return a + (b - a) * random(); }

private:
    void init_genrand(std::uint32_t s);
    void init_by_array(const std::vector<std::uint32_t>& key);

    std::array<std::uint32_t, 624> mt_{};
    int mti_ = 625;
};

}  // namespace ostrel::py
