// The keyless digit-pair text encoding of the stored SMTP login name. Obfuscation only, not protection.
#pragma once

#include <string>
#include <string_view>

// Each character's low 8 bits become two digits of "0-9A-Z": value mod 36, then value div 36.
std::u16string EncodeString(std::u16string_view text);
// Pairs of digits back to characters (second digit × 36 + first, up to 1295); a pair with a character
// outside the digits is skipped, a last unpaired character ignored.
std::u16string DecodeString(std::u16string_view text);
