#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace core {

// What a file held when it was read: its length and a hash of its bytes, so
// that a later save can tell whether another program has changed it.
struct Fingerprint {
    std::uint64_t Length = 0;
    std::uint64_t Hash = 0;

    bool operator==(const Fingerprint&) const = default;
};

// The fingerprint of bytes that arrive in parts, as a file is read: hashing
// each part while it is fresh in the cache costs little next to the read.
class FingerprintHasher {
public:
    FingerprintHasher();
    void Add(std::span<const std::uint8_t> part);
    Fingerprint Finish() const;

    static constexpr std::size_t Lanes = 8;
    static constexpr std::size_t Stripe = 8 * Lanes;

private:
    std::array<std::uint64_t, Lanes> acc_;
    int stripes_ = 0;
    std::uint64_t length_ = 0;
    // The start of a stripe that the next part completes.
    std::array<std::uint8_t, Stripe> pending_{};
    std::size_t pendingSize_ = 0;
};

Fingerprint FingerprintOf(std::span<const std::uint8_t> file);

} // namespace core
