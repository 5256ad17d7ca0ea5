// Appending entries to UTF-16LE log files that several programs may write.
#pragma once

#include <string>
#include <string_view>

// Appends the text's UTF-16LE bytes to the file, creating it with the byte-order mark FF FE when it is
// missing or empty. Other writers are kept out by an exclusive advisory lock for the write; a file
// that another writer holds, a folder that is missing or anything but a regular file fails (false),
// and nothing is written.
bool AppendUtf16LogText(const std::string& fileName, std::u16string_view text);
