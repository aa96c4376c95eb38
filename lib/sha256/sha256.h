// SHA-256 (FIPS 180-4) of bytes in memory, as lower-case hex: what names a
// file's exact content in a manifest, checkable with sha256sum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace avs {

class sha256 {
public:
    sha256();
    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything updated so far, as 64 hex digits; the object
    // is spent afterwards.
    std::string hex_digest();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

} // namespace avs
