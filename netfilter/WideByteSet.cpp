#include "netfilter/WideByteSet.h"

#include <cstdlib>

namespace netfilter {

// VIGILOR_SCAN_NO_AVX2 in the environment keeps the scans to their SSE2 ways,
// as on a processor without AVX2: the tests run both ways on one machine.
bool WideByteSetsAvailable() {
#if defined(VIGILOR_WIDE_BYTE_SETS)
    static const bool available =
        __builtin_cpu_supports("avx2") && std::getenv("VIGILOR_SCAN_NO_AVX2") == nullptr;
    return available;
#else
    return false;
#endif
}

} // namespace netfilter
