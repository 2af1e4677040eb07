#pragma once

#include <string>

// Building the database the installation ships, from the text sources of
// data/db/ (url.txt, word.txt, appdict.txt, version.txt).
namespace mkdb {

// Creates `dbDir` (when missing) holding the seven shipped tables filled from
// `sourceDir`; table user is left to the console. An existing database of
// that folder is replaced only when the new one is complete. Throws
// std::runtime_error naming the file and line of bad source text.
void BuildShippedDatabase(const std::string& sourceDir, const std::string& dbDir,
                          const std::string& password);

// Appends a child profile with the defaults of a new child, the given name
// and password (hashed; "" = no password), creating table user when the
// database has none. Returns its id_user.
int AddChild(const std::string& dbDir, const std::string& password, const std::string& name,
             const std::string& childPassword);

} // namespace mkdb
