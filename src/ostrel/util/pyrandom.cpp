/*
 * Reproduces the number stream of Python's random.Random for integer seeds, using the MT19937
 * Mersenne Twister. The constructor spreads the seed over the state array, next_u32() takes 32-bit
 * words from it, and the other draws are built on those words. Results therefore depend on how
 * many words each call consumes and in which order, so changing either shifts all later values.
 * Nothing here locks the shared state.
 */
#include "ostrel/util/pyrandom.hpp"

#include <cstdint>
#include <stdexcept>

namespace ostrel::py {

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr std::uint32_t MATRIX_A = 0x9908b0dfU;
constexpr std::uint32_t UPPER_MASK = 0x80000000U;
constexpr std::uint32_t LOWER_MASK = 0x7fffffffU;

int bit_length(std::uint64_t n) {
    int k = 0;
    while (n) {
        ++k;
        n >>= 1;
    }
    return k;
}

}  // namespace

Random::Random(std::int64_t seed) {
    // Only the magnitude seeds, so 5 and -5 give the same stream. Negating in unsigned arithmetic
    // also handles the smallest int64.
    std::uint64_t mag = seed < 0 ? 0 - static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(seed);
    std::vector<std::uint32_t> key;
    // The body runs once even for seed 0, giving the key {0}; init_by_array reads key[0] at once.
    do {
        key.push_back(static_cast<std::uint32_t>(mag & 0xffffffffU));
        mag >>= 32;
    } while (mag);
    init_by_array(key);
}

void Random::init_genrand(std::uint32_t s) {
    mt_[0] = s;
    // The loop leaves mti_ at N, so the first next_u32() renews the whole array before giving out
    // a word.
    for (mti_ = 1; mti_ < N; ++mti_) {
        mt_[mti_] = 1812433253U * (mt_[mti_ - 1] ^ (mt_[mti_ - 1] >> 30)) + static_cast<std::uint32_t>(mti_);
    }
}

void Random::init_by_array(const std::vector<std::uint32_t>& key) {
    init_genrand(19650218U);
    int i = 1;
    std::size_t j = 0;
    const std::size_t len = key.size();
    for (std::size_t k = (N > len ? N : len); k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + key[j] +
                 static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            // Word 0 takes a copy of the last word because the next step, at i = 1, reads mt_[i -
            // 1].
            mt_[0] = mt_[N - 1];
            i = 1;
        }
        if (j >= len) j = 0;
    }
    for (int k = N - 1; k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941U)) - static_cast<std::uint32_t>(i);
        ++i;
        if (i >= N) {
            mt_[0] = mt_[N - 1];
            i = 1;
        }
    }
    mt_[0] = 0x80000000U;  // the most significant bit is 1: a non-zero initial array
}

std::uint32_t Random::next_u32() {
    static constexpr std::uint32_t mag01[2] = {0x0U, MATRIX_A};
    std::uint32_t y;
    ++outputs_;
    if (mti_ >= N) {
        int kk = 0;
        for (; kk < N - M; ++kk) {
            y = (mt_[kk] & UPPER_MASK) | (mt_[kk + 1] & LOWER_MASK);
            mt_[kk] = mt_[kk + M] ^ (y >> 1) ^ mag01[y & 0x1U];
        }
        for (; kk < N - 1; ++kk) {
            y = (mt_[kk] & UPPER_MASK) | (mt_[kk + 1] & LOWER_MASK);
            // M - N is negative: this reads words the first loop has already renewed, so the array
            // must be updated in place and in ascending order.
            mt_[kk] = mt_[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 0x1U];
        }
        y = (mt_[N - 1] & UPPER_MASK) | (mt_[0] & LOWER_MASK);
        mt_[N - 1] = mt_[M - 1] ^ (y >> 1) ^ mag01[y & 0x1U];
        mti_ = 0;
    }
    y = mt_[mti_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
}

double Random::random() {
    std::uint32_t a = next_u32() >> 5;
    std::uint32_t b = next_u32() >> 6;
    // 27 high bits and 26 low bits form a 53-bit integer, scaled by 2^-53 to a double in [0, 1).
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

std::uint64_t Random::getrandbits(int k) {
    if (k < 0 || k > 64) throw std::invalid_argument("getrandbits: k must be 0 to 64");
    // Consumes no word, and keeps the shift below from reaching 32, which is undefined for a
    // 32-bit value.
    if (k == 0) return 0;
    if (k <= 32) return next_u32() >> (32 - k);
    // Separate statements fix the order, low word first. For k = 40 the second word is shifted by
    // 24 and supplies the top 8 bits.
    std::uint64_t low = next_u32();
    std::uint64_t high = next_u32() >> (64 - k);
    return low | (high << 32);
}

std::uint64_t Random::randbelow(std::uint64_t n) {
    if (n == 0) throw std::invalid_argument("randbelow: empty range");
    const int k = bit_length(n);
    // Redraws instead of taking a remainder, which would favour small values. For n = 6, k is 3
    // and draws of 6 or 7 are rejected, so the number of words used varies.
    std::uint64_t r = getrandbits(k);
    while (r >= n) r = getrandbits(k);
    return r;
}

double Random::uniform(double a, double b) { return a + (b - a) * random(); }

std::size_t Random::sample_threshold(std::size_t k) {
    // For k = 6, 3k is 18, the power stops at 64 and the result is 85; up to k = 5 it stays 21.
    std::size_t setsize = 21;
    if (k > 5) {
        // 3k is never a power of four, so the smallest power not below it is the ceiling's.
        std::size_t power = 1;
        while (power < 3 * k) power *= 4;
        setsize += power;
    }
    return setsize;
}

std::int64_t Random::randint(std::int64_t a, std::int64_t b) {
    if (b < a) throw std::invalid_argument("randint: empty range");
    // The width in unsigned arithmetic: b - a overflows a signed 64-bit number past 2^63.
    const std::uint64_t width = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    std::uint64_t r = 0;
    // Handled apart because width + 1 would wrap to 0, which randbelow rejects.
    if (width == UINT64_MAX) {
        // 2^64 values: Python draws 65 bits (low word first) until the top bit is clear.
        for (;;) {
            const std::uint64_t low = next_u32();
            const std::uint64_t high = next_u32();
            if ((next_u32() >> 31) == 0) {
                r = low | (high << 32);
                break;
            }
        }
    } else {
        r = randbelow(width + 1);
    }
    // Unsigned addition wraps, so a negative a works: a = -3 with r = 5 gives 2.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + r);
}

}  // namespace ostrel::py
