#pragma once

#include <cstdint>

namespace netfilter::testing_support {

// Posted to the test agent: it logs "settled <lParam>". Posted from the
// thread that posted visits, it is logged after them.
inline constexpr std::uint32_t kTestAgentSettle = 0x0400;

} // namespace netfilter::testing_support
