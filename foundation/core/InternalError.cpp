#include "foundation/core/InternalError.h"

#include "foundation/core/Exception.h"

#include <string>

namespace foundation {

void RaiseInternalError(std::string_view ID, std::string_view Msg) {
    std::string message = "Internal Error with ID: ";
    message.append(ID);
    message += " and message: ";
    message.append(Msg);
    throw Exception(message);
}

} // namespace foundation
