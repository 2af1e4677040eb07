#include "netfilter/wordsearch/WideByteSet.h"

#include <cstdlib>
#if defined(VIGILOR_WIDE_BYTE_SETS)
#include <sys/platform/x86.h>
#endif

namespace netfilter {

// VIGILOR_SCAN_NO_AVX2 in the environment keeps the scans to their SSE2 ways,
// as on a processor without AVX2: the tests run both ways on one machine.
// Like every variable the filter reads, not in a program with more rights
// than its caller's.
// The C library's view of the processor is read, not the compiler's: that one
// runs its own CPUID probe at load, and in a virtual machine every CPUID
// instruction traps to the hypervisor.
bool WideByteSetsAvailable() {
#if defined(VIGILOR_WIDE_BYTE_SETS)
    static const bool available =
        CPU_FEATURE_ACTIVE(AVX2) && ::secure_getenv("VIGILOR_SCAN_NO_AVX2") == nullptr;
    return available;
#else
    return false;
#endif
}

// VIGILOR_SCAN_NO_AVX512 keeps them to AVX2, for the tests.
bool WideByteSets512Available() {
#if defined(VIGILOR_WIDE_BYTE_SETS)
    static const bool available = WideByteSetsAvailable() && CPU_FEATURE_ACTIVE(AVX512F) &&
                                  CPU_FEATURE_ACTIVE(AVX512BW) &&
                                  ::secure_getenv("VIGILOR_SCAN_NO_AVX512") == nullptr;
    return available;
#else
    return false;
#endif
}

} // namespace netfilter
