/*
 * Fills 16 bytes from getrandom, retrying interrupted calls and short reads. It then sets the
 * version 4 and variant bits, and throws if the kernel reports an error.
 */
#include "platform/Uuid.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

std::array<uint8_t, 16> GenerateUuid4() {
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("no random bytes for a UUID");
        }
        // getrandom may return fewer bytes than asked for; the loop asks again for the rest.
        filled += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return bytes;
}
