#pragma once

// Python's random.Random: MT19937 seeded through the reference init_by_array, with Python's draw
// rules, so that seeded pictures (the night sky, the stage's motes and stars, the splash) and the
// Dropper's levels repeat exactly. std::mt19937's own seeding and <random>'s distributions give
// other numbers. Every draw that cannot be made (an empty choice, randint(5, 4), a sample larger
// than its population) throws std::invalid_argument before it takes an output.
//
// pyrandom.cpp is compiled without fused multiply-add: uniform()'s a + (b - a) * random() must be
// rounded step by step, as Python does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_set>
#include <utility>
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
    // a + (b - a) * random(), each step rounded on its own.
    double uniform(double a, double b);

    // Python's shuffle: from the last position down to 1, each swapped with a position drawn below
    // it plus one. Fewer than two elements take no draw.
    template <class T>
    void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i-- > 1;) {
            const auto j = static_cast<std::size_t>(randbelow(i + 1));
            std::swap(items[i], items[j]);
        }
    }

    // Python's sample: k elements from k different positions, in the order drawn. Up to the
    // set-size threshold the picks come from a shrinking pool (the last element moves into the
    // hole); above it positions are redrawn until an unused one comes up.
    template <class T>
    std::vector<T> sample(const std::vector<T>& population, std::int64_t k) {
        const std::size_t n = population.size();
        if (k < 0 || static_cast<std::uint64_t>(k) > n)
            throw std::invalid_argument("sample larger than population or is negative");
        const auto count = static_cast<std::size_t>(k);
        std::vector<T> result;
        result.reserve(count);
        if (n <= sample_threshold(count)) {
            std::vector<T> pool(population);
            for (std::size_t i = 0; i < count; ++i) {
                const auto j = static_cast<std::size_t>(randbelow(n - i));
                result.push_back(pool[j]);
                pool[j] = pool[n - i - 1];
            }
        } else {
            std::unordered_set<std::size_t> taken;
            for (std::size_t i = 0; i < count; ++i) {
                auto j = static_cast<std::size_t>(randbelow(n));
                while (taken.count(j)) j = static_cast<std::size_t>(randbelow(n));
                taken.insert(j);
                result.push_back(population[j]);
            }
        }
        return result;
    }

    // How many 32-bit outputs this generator has given so far (tests check draw orders with it).
    std::uint64_t outputs() const { return outputs_; }

    // The population size up to which sample() takes the pool path: 21, or for k > 5
    // 21 + 4 ** ceil(log4(3k)).
    static std::size_t sample_threshold(std::size_t k);

private:
    void init_genrand(std::uint32_t s);
    void init_by_array(const std::vector<std::uint32_t>& key);

    std::array<std::uint32_t, 624> mt_{};
    int mti_ = 625;
    std::uint64_t outputs_ = 0;
};

}  // namespace ostrel::py
