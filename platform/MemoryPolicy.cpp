#include "platform/MemoryPolicy.h"

#include <malloc.h>

void KeepFreedMemoryForReuse() {
    // Blocks up to 32 MiB (a 4K desktop) come from the heap rather than from mappings of their own, and the
    // heap keeps up to 256 MiB of free space before it shrinks.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}
