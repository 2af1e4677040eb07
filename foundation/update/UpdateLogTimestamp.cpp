#include "foundation/update/UpdateLogTimestamp.h"

#include <ctime>

namespace foundation {

std::string UpdateLogTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace foundation
