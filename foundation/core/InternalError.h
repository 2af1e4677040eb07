#pragma once

#include <string_view>

namespace foundation {

// Raises foundation::Exception with "Internal Error with ID: <ID> and message:
// <Msg>": how a routine reports a call that breaks its contract.
[[noreturn]] void RaiseInternalError(std::string_view ID, std::string_view Msg);

} // namespace foundation
