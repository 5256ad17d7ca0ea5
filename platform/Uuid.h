// Random (version 4) UUIDs.
#pragma once

#include <array>
#include <cstdint>

// The 16 bytes in RFC 4122 order; throws std::runtime_error when the system has no randomness to give.
std::array<uint8_t, 16> GenerateUuid4();
