#pragma once

// The fuzz targets' one assertion: a broken promise of the code under test ends the run, and
// libFuzzer keeps the input that broke it.

#include <cstdlib>

inline void Check(bool bPromise)
{
    if (!bPromise)
        std::abort();
}
