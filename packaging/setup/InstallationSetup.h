#pragma once

#include <string>

// The root steps of laying out an installation that no package file can
// carry: the registry values, the installation's own secrets and its
// database. The package's maintainer script, `cmake --install` and the
// sandbox layout of the tests all run them through vigilor-setup.
namespace setup {

struct InstallationPaths {
    std::string installDir;     // the install folder as the programs see it, with "/" at the end
    std::string filesDir;       // where that folder is now (under the system root)
    std::string settingsIni;    // the installation settings ("Name=Value")
    std::string shippedDb;      // the shipped database folder
    std::string shippedHelp;    // the shipped help database ("vigilor.sbd")
    std::string shippedSecrets; // the passwords the shipped databases were built with
};

// A new value for each secret, drawn from the system's cryptographic source.
std::string NewDatabasePassword();
std::string NewWordListKey();
// 32 random letters and digits: longer than an unlock code, so no key
// character repeats within one.
std::string NewUnlockCodeKey();

// Writes "VigilorPath" and the installation settings; keeps the secrets an
// earlier installation made (its database is keyed with them) and makes the
// missing ones; creates DB/ (root's only) with the shipped database keyed
// with this installation's password unless it holds one already, the help
// "vigilor.sbd" keyed with this installation's help password (replacing an
// earlier one), and Updates/. Run again it changes nothing the parent made. Needs root; throws
// std::runtime_error (or a registry or database error) on any failure.
void SetUpInstallation(const InstallationPaths& paths);

} // namespace setup
