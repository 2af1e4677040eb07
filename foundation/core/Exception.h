#pragma once

#include <stdexcept>
#include <string>

namespace foundation {

// The general exception the programs raise and report with its message.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace foundation
