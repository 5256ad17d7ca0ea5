// Replacing a file so that readers see the old or the new content, never a part: the bytes go to a
// temporary file in the same folder, which is synced and then renamed (or linked) into place.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

struct TAtomicWriteOptions {
    // Mode of a file that did not exist yet (less the umask).
    mode_t NewFileMode = 0666;
    // false: fail with EEXIST when the file exists instead of replacing it.
    bool Replace = true;
    // Write through a symbolic link to its target rather than replacing the link.
    bool FollowLink = true;
    // Refuse (EACCES) to replace a file that its owner made read-only, also for root.
    bool RespectReadOnly = true;
};

// Returns 0, or the errno of the step that failed; the old file is then untouched.
int WriteFileAtomically(const std::string& fileName, std::string_view bytes,
                        const TAtomicWriteOptions& options = {});
