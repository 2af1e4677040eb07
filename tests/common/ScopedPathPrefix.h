#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

// Puts a folder first on PATH for the lifetime of the object, so programs
// placed there stand in for the system's.
class ScopedPathPrefix {
public:
    explicit ScopedPathPrefix(const std::string& folder) {
        const char* path = std::getenv("PATH");
        previous_ = path != nullptr ? path : "";
        ::setenv("PATH", (folder + ":" + previous_).c_str(), 1);
    }
    ~ScopedPathPrefix() { ::setenv("PATH", previous_.c_str(), 1); }
    ScopedPathPrefix(const ScopedPathPrefix&) = delete;
    ScopedPathPrefix& operator=(const ScopedPathPrefix&) = delete;

private:
    std::string previous_;
};

} // namespace testing_support
