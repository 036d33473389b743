#include "ostrel/util/pyrandom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::py {
namespace {

// Reference values from Python's own random module.
TEST(PyRandom, MatchesPythonsGenerator) {
    struct Case {
        std::int64_t seed;
        double first;
    };
    const Case cases[] = {{42, 0.6394267984578837},
                          {0, 0.8444218515250481},
                          {7, 0.32383276483316237},
                          {1123, 0.28015217410863535}};
    for (const auto& c : cases) {
        Random r(c.seed);
        EXPECT_EQ(r.random(), c.first) << c.seed;
    }
    Random seven(7);
    EXPECT_EQ(seven.getrandbits(32), 1390851128u);
    Random sky(1123);
    sky.random();
    const int columns[] = {4, 5, 6, 7, 9};
    EXPECT_EQ(columns[sky.choice(5)], 9);
}

// Ranges wider than 2^63 (the widest holds every 64-bit number): Python's values, no overflow.
TEST(PyRandom, RandintOverTheWidestRanges) {
    constexpr std::int64_t LO = INT64_MIN;
    struct Case {
        std::int64_t seed, a, b;
        std::int64_t expected[3];
    };
    const Case cases[] = {
        {42, LO, INT64_MAX, {-7169676182496904803, -4149976519821344517, 836864915349561680}},
        {7, LO, INT64_MAX, {8261657684473197624, 2784249659845191438, -8531699129511414324}},
        {42, LO, std::int64_t{1} << 62, {-7169676182496904803, 4455820328218073809, -4705914644782886313}},
    };
    for (const auto& c : cases) {
        Random r(c.seed);
        for (std::int64_t want : c.expected) EXPECT_EQ(r.randint(c.a, c.b), want) << c.seed << " " << c.b;
    }
}

TEST(PyRandom, DrawRules) {
    // A negative seed seeds as its absolute value, as Python's does.
    Random a(-42), b(42);
    EXPECT_EQ(a.random(), b.random());
    // Same seed, same sequence; randint stays inside its closed range, and a one-entry choice
    // still consumes a draw (bit length 1).
    Random x(5), y(5);
    for (int i = 0; i < 200; ++i) {
        auto v = x.randint(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        EXPECT_EQ(v, y.randint(-3, 3));
    }
    Random one(9), raw(9);
    EXPECT_EQ(one.choice(1), 0u);
    one.random();
    raw.next_u32();
    raw.random();
    EXPECT_EQ(one.random(), raw.random());
    double u = Random(3).uniform(2.0, 4.0);
    EXPECT_EQ(u, 2.0 + 2.0 * Random(3).random());
    // 64 bits: the first word is the low half.
    Random w(11), w2(11);
    std::uint64_t lo = w2.next_u32(), hi = w2.next_u32();
    EXPECT_EQ(w.getrandbits(64), lo | (hi << 32));
}

// Python's own outputs for the seeds the Dropper's designer and the tests meet: the key is |seed|'s
// 32-bit words, least significant first, so 2^32 and the 64-bit extremes need two words.
TEST(PyRandom, SeedsGivePythonsOutputs) {
    struct Case {
        std::int64_t seed;
        std::vector<std::uint32_t> outputs;
    };
    const Case cases[] = {
        {7936, {2726407973u, 826931160u, 2391290765u, 3467877938u}},
        {-7936, {2726407973u, 826931160u, 2391290765u, 3467877938u}},
        {0, {3626764237u, 1654615998u, 3255389356u}},
        {4294967296, {485306839u, 1508871100u}},
        {std::numeric_limits<std::int64_t>::min(), {2377109768u, 1691753470u}},
        {std::numeric_limits<std::int64_t>::max(), {1359979423u, 2819855560u}},
    };
    for (const auto& c : cases) {
        Random r(c.seed);
        std::vector<std::uint32_t> got;
        for (std::size_t i = 0; i < c.outputs.size(); ++i) got.push_back(r.next_u32());
        EXPECT_EQ(got, c.outputs) << c.seed;
        EXPECT_EQ(r.outputs(), c.outputs.size());
    }
}

TEST(PyRandom, DrawsOfSeed7936) {
    Random r(7936);
    EXPECT_EQ(r.random(), 0.6347913234869756);
    EXPECT_EQ(r.outputs(), 2u);

    Random ints(7936);
    EXPECT_EQ(ints.randint(24, 34), 34);  // one 4-bit draw each: 10, then 3
    EXPECT_EQ(ints.randint(24, 34), 27);
    EXPECT_EQ(ints.outputs(), 2u);

    EXPECT_EQ(Random(7936).uniform(0, 2 * std::numbers::pi), 3.9885115168584493);

    Random bits(7936);
    EXPECT_EQ(bits.getrandbits(40), 213179805477u);
    EXPECT_EQ(bits.getrandbits(64), 14894422332621206413u);

    // randint(a, a) still draws: 1-bit draws until one is 0 (the first output has its top bit set).
    Random same(7936);
    EXPECT_EQ(same.randint(0, 0), 0);
    EXPECT_EQ(same.outputs(), 2u);
    EXPECT_EQ(same.next_u32(), 2391290765u);

    Random span(7936);
    std::vector<std::int64_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(span.randint(-7, 5));
    EXPECT_EQ(got, (std::vector<std::int64_t>{3, -4, 1, 5, 4}));
}

TEST(PyRandom, ShuffleSampleAndChoiceFollowPython) {
    Random sh(7936);
    std::vector<int> items{0, 1, 2, 3, 4, 5};
    sh.shuffle(items);
    EXPECT_EQ(items, (std::vector<int>{0, 2, 3, 4, 1, 5}));
    EXPECT_EQ(sh.next_u32(), 2266430904u);

    Random none(7936);
    std::vector<int> one{9};
    none.shuffle(one);
    std::vector<int> empty;
    none.shuffle(empty);
    EXPECT_EQ(none.outputs(), 0u);

    const std::vector<std::string> sides{"n", "s", "e", "w"};
    Random two(7936);
    EXPECT_EQ(two.sample(sides, 2), (std::vector<std::string>{"s", "e"}));
    EXPECT_EQ(two.next_u32(), 3467877938u);
    EXPECT_EQ(Random(7936).sample(sides, 1), (std::vector<std::string>{"s"}));

    const std::vector<std::string> styles{"planks", "planks", "framed", "framed", "slab2", "slab2", "slab"};
    Random pick(7936);
    EXPECT_EQ(styles[pick.choice(styles.size())], "slab2");
    EXPECT_EQ(pick.next_u32(), 826931160u);

    // Above the threshold positions are redrawn until unused; at it the pool path serves.
    auto range = [](int n) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(i);
        return v;
    };
    Random set_path(1);
    EXPECT_EQ(set_path.sample(range(100), 3), (std::vector<int>{17, 72, 97}));
    EXPECT_EQ(set_path.next_u32(), 271041745u);
    EXPECT_EQ(Random::sample_threshold(5), 21u);
    EXPECT_EQ(Random::sample_threshold(10), 85u);  // 21 + 4^3
    Random pool(3), set(3);
    EXPECT_EQ(pool.sample(range(85), 10), (std::vector<int>{30, 75, 69, 16, 47, 77, 60, 74, 8, 1}));
    EXPECT_EQ(pool.next_u32(), 3903345311u);
    EXPECT_EQ(set.sample(range(86), 10), (std::vector<int>{30, 75, 69, 16, 47, 77, 60, 80, 74, 8}));
    EXPECT_EQ(set.next_u32(), 2601030205u);

    EXPECT_EQ(Random(42).random(), 0.6394267984578837);
}

TEST(PyRandom, ImpossibleDrawsThrowBeforeDrawing) {
    Random r(7936);
    EXPECT_THROW(r.choice(0), std::invalid_argument);
    EXPECT_THROW(r.randint(5, 4), std::invalid_argument);
    EXPECT_THROW(r.sample(std::vector<int>{1, 2, 3, 4}, 5), std::invalid_argument);
    EXPECT_THROW(r.sample(std::vector<int>{1, 2, 3, 4}, -1), std::invalid_argument);
    EXPECT_EQ(r.outputs(), 0u);
    EXPECT_EQ(r.next_u32(), 2726407973u);
}

}  // namespace
}  // namespace ostrel::py
