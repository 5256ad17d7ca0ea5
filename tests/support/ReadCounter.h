// How many bytes have been read through the system's read calls (of files, pipes, anything), from the
// kernel's own count: a test tells with it whether code under test read a file whole or only its first
// bytes, without any hook in that code.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// The count of this thread ("/proc/thread-self/io") or of the whole process ("/proc/self/io"); 0 when the
// system keeps none, so a test asserts a count above 0 before it relies on one.
inline uint64_t BytesReadSoFar(const char* ioFile = "/proc/thread-self/io") {
    std::ifstream io(ioFile);
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}
