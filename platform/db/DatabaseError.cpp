#include "platform/db/DatabaseError.h"

namespace platform::db {

DatabaseError::DatabaseError(ErrorCode code, std::string tableName, const std::string& message)
    : std::runtime_error(message), code_(code), tableName_(std::move(tableName)) {}

} // namespace platform::db
