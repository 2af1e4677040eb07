#pragma once

#include <string>

namespace platform::db {

// Copies the database of one folder into another under a new password: an
// installation keys the shipped database with its own password this way.
// The source folder is only read. The target folder must exist and hold no
// database; the new file appears whole (mode 0600) or not at all.
void CopyDatabase(const std::string& fromFolder, const std::string& fromPassword,
                  const std::string& toFolder, const std::string& toPassword);
// The same for a database that is one file of its own name (a help
// database): toFile must not exist.
void CopyDatabaseFile(const std::string& fromFile, const std::string& fromPassword,
                      const std::string& toFile, const std::string& toPassword);

} // namespace platform::db
