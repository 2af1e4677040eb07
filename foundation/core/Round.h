#pragma once

#include <cmath>

namespace foundation {

// Rounds half to even (2.5 gives 2, 3.5 gives 4), as the counts of blocks,
// percents and scaled sizes the programs show are rounded.
inline int RoundHalfEven(double Value) {
    return static_cast<int>(std::nearbyint(Value));
}

} // namespace foundation
