#include "foundation/core/LoginThrottle.h"

#include "platform/registry/RegistryKey.h"

#include <algorithm>
#include <string>

namespace foundation {

namespace {

constexpr int kFreeFailures = 3;
constexpr long kFirstDelay = 15;
constexpr long kLongestDelay = 15 * 60;

struct Failures {
    int count = 0;
    std::time_t last = 0;
};

long long NumberOr0(const std::optional<std::string>& text) {
    try {
        return text ? std::stoll(*text) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

platform::RegistryKey OpenThrottle() {
    return platform::RegistryKey::Open(platform::Hive::LocalMachine, kLoginThrottleKey,
                                       platform::Access::ReadWrite, true,
                                       platform::KeyVisibility::RootOnly);
}

Failures ReadFailures() {
    platform::RegistryKey key = OpenThrottle();
    return {
        static_cast<int>(std::clamp<long long>(NumberOr0(key.ReadString("Failures")), 0, 1000000)),
        static_cast<std::time_t>(NumberOr0(key.ReadString("LastFailure")))};
}

} // namespace

long LoginDelayAfter(int failures) {
    if (failures < kFreeFailures)
        return 0;
    int doublings = std::min(failures - kFreeFailures, 16);
    return std::min(kFirstDelay << doublings, kLongestDelay);
}

long SecondsBeforeNextLogin(std::time_t now) {
    Failures failures = ReadFailures();
    // A clock set back counts from now, never longer than the delay.
    std::time_t since = std::min(failures.last, now);
    return std::max<long>(0, LoginDelayAfter(failures.count) - static_cast<long>(now - since));
}

void RecordLoginTry(bool succeeded, std::time_t now) {
    Failures failures = succeeded ? Failures{} : ReadFailures();
    platform::RegistryKey key = OpenThrottle();
    key.WriteString("Failures", std::to_string(succeeded ? 0 : failures.count + 1));
    key.WriteString("LastFailure", std::to_string(succeeded ? 0 : now));
}

} // namespace foundation
