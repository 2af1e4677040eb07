#pragma once

#include <string>

namespace platform::db {

// Makes a database folder its owner's only: the folder mode 0700, every file
// in it (the database, its journals, its lock files) mode 0600, all owned by
// the calling user (root for the agent). A child then can neither read the
// database nor take any of its locks. Links inside are left alone (they
// lead nowhere a child can reach through this folder). Throws DatabaseError
// when the folder cannot be opened or made private.
void MakeFolderPrivate(const std::string& folder);

} // namespace platform::db
