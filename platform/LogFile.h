// Appending entries to UTF-16LE log files that several programs may write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TLogAppendOptions {
    // A file that this entry would take past SizeLimit bytes is first moved to OlderFileName (replacing
    // the older file there); 0 or no older name: no limit.
    uint64_t SizeLimit = 0;
    std::string OlderFileName;
    // Another writer's lock is waited for this long.
    int LockWaitMilliseconds = 250;
    // A missing folder (removed while the program runs) is made again with its parents.
    bool MakeFolder = true;
};

// Appends the text's UTF-16LE bytes to the file, creating it with the byte-order mark FF FE when it is
// missing or empty. Other writers are kept out by an exclusive advisory lock for the write, and a file
// moved away by another writer meanwhile is followed to the one the name gives now. Returns 0, or the
// errno of the step that failed: EWOULDBLOCK when another writer kept the lock, EINVAL for anything but
// a regular file. A failed entry leaves nothing of itself in the file (a part written before the disk
// filled up is cut off again).
int AppendUtf16LogText(const std::string& fileName, std::u16string_view text,
                       const TLogAppendOptions& options = {});
