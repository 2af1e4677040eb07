#pragma once

#include <clocale>
#include <string>

namespace testing_support {

// Switches the C library's locale (every category) for the lifetime of the
// object, as QCoreApplication does with the user's locale; Ok() is false
// when the locale is not installed (scripts/install-deps.sh generates the
// Polish ones).
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

} // namespace testing_support
