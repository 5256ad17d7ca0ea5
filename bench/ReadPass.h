// One plain read of a picture with the widest loads the processor has: the floor any search sits on.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t ReadPassAvx2(const uint32_t* pixels, size_t count);
