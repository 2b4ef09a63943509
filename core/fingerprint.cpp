#include "core/fingerprint.h"

#include <algorithm>
#include <cstring>

namespace core {
namespace {

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ull;

// One key per lane, so that equal words in different lanes differ.
constexpr std::uint64_t Keys[FingerprintHasher::Lanes] = {
    0xB8FE6C3923A44BBEull, 0x7C01812CF721AD1Cull, 0xDED46DE9839097DBull, 0x7240A4A4B7B3671Full,
    0xCB79E64EB34D0BBBull, 0x1F6ECE1E8AD2B9A0ull, 0x5F5B7E3C6A3D1A47ull, 0xE8D15D3B0C9A27F5ull};

// Stripes between two scrambles of the lanes.
constexpr int StripesPerBlock = 16;

constexpr std::uint64_t Rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

constexpr std::uint64_t Round(std::uint64_t acc, std::uint64_t word) {
    return Rotl(acc + word * Prime2, 31) * Prime1;
}

std::uint64_t Word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The product of a word's two halves, as one 32 by 32 bit multiplication.
std::uint64_t Halves(std::uint64_t word) {
    return std::uint64_t{static_cast<std::uint32_t>(word)} * static_cast<std::uint32_t>(word >> 32);
}

// Eight lanes take 8-byte words side by side; each word adds itself to the
// neighbouring lane and the product of its keyed halves to its own, which
// costs one multiplication per word. Every few stripes the lanes are
// scrambled, so that no change can cancel out.

void TakeStripes(std::array<std::uint64_t, FingerprintHasher::Lanes>& lanes, int& counted,
                 const std::uint8_t* p, std::size_t count) {
    std::array<std::uint64_t, FingerprintHasher::Lanes> acc = lanes;
    int stripes = counted;
    for (std::size_t s = 0; s < count; ++s, p += FingerprintHasher::Stripe) {
        for (std::size_t lane = 0; lane < FingerprintHasher::Lanes; lane += 2) {
            const std::uint64_t even = Word(p + 8 * lane);
            const std::uint64_t odd = Word(p + 8 * lane + 8);
            const std::uint64_t keyedEven = even ^ Keys[lane];
            const std::uint64_t keyedOdd = odd ^ Keys[lane + 1];
            acc[lane] += odd + Halves(keyedEven);
            acc[lane + 1] += even + Halves(keyedOdd);
        }
        if (++stripes == StripesPerBlock) {
            stripes = 0;
            for (std::size_t lane = 0; lane < FingerprintHasher::Lanes; ++lane) {
                acc[lane] = (acc[lane] ^ (acc[lane] >> 47) ^ Keys[lane]) * Prime1;
            }
        }
    }
    lanes = acc;
    counted = stripes;
}

} // namespace

FingerprintHasher::FingerprintHasher()
    : acc_{Prime3,          Prime1,     Prime2,     Prime1 ^ Prime2,
           Prime2 ^ Prime3, Prime3 + 1, Prime1 + 1, Prime2 + 1} {}

void FingerprintHasher::Add(std::span<const std::uint8_t> part) {
    length_ += part.size();
    const std::uint8_t* p = part.data();
    std::size_t left = part.size();
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(left, Stripe - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        left -= take;
        if (pendingSize_ < Stripe) {
            return;
        }
        TakeStripes(acc_, stripes_, pending_.data(), 1);
        pendingSize_ = 0;
    }
    TakeStripes(acc_, stripes_, p, left / Stripe);
    pendingSize_ = left % Stripe;
    std::memcpy(pending_.data(), p + left - pendingSize_, pendingSize_);
}

// The lanes, the bytes short of a stripe and the length go through full rounds.
Fingerprint FingerprintHasher::Finish() const {
    std::uint64_t h = length_ * Prime1;
    for (const std::uint64_t lane : acc_) {
        h = Round(h, lane);
    }
    std::size_t i = 0;
    for (; i + 8 <= pendingSize_; i += 8) {
        h = Round(h, Word(pending_.data() + i));
    }
    if (i < pendingSize_) {
        std::uint8_t tail[8] = {};
        std::memcpy(tail, pending_.data() + i, pendingSize_ - i);
        h = Round(h, Word(tail) ^ (pendingSize_ - i));
    }
    // A final mix, so that a change anywhere reaches every bit.
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return {length_, h};
}

Fingerprint FingerprintOf(std::span<const std::uint8_t> file) {
    FingerprintHasher hasher;
    hasher.Add(file);
    return hasher.Finish();
}

} // namespace core
