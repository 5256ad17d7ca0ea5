// How the program's heap treats the large pictures it makes and frees at every scan.
#pragma once

// Keeps freed picture-sized blocks in the heap for the next scan instead of handing them back to the
// system: a fresh block costs a page fault for every 4 KiB when it is first written, which made an 8 MB
// desktop copy several times slower than the copy itself. Call once at start.
void KeepFreedMemoryForReuse();
