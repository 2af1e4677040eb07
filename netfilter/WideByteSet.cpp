#include "netfilter/WideByteSet.h"

namespace netfilter {

bool WideByteSetsAvailable() {
#if defined(VIGILOR_WIDE_BYTE_SETS)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

} // namespace netfilter
