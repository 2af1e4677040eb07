#pragma once

#include "foundation/core/Exception.h"

#include <functional>
#include <string>

namespace foundation_test {

// The message of the foundation::Exception that call raises, or
// "(nothing raised)".
inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const foundation::Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

} // namespace foundation_test
