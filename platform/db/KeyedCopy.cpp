#include "platform/db/KeyedCopy.h"

#include "platform/db/Database.h"
#include "platform/db/DatabaseError.h"
#include "platform/sysroot/DescriptorIo.h"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace platform::db {
namespace {

namespace fs = std::filesystem;

// Removes what a failed copy left behind.
class CopyLeftovers {
public:
    CopyLeftovers(fs::path work, fs::path partial)
        : work_(std::move(work)), partial_(std::move(partial)) {}
    ~CopyLeftovers() {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
        fs::remove(partial_, ignored);
    }
    CopyLeftovers(const CopyLeftovers&) = delete;
    CopyLeftovers& operator=(const CopyLeftovers&) = delete;

private:
    fs::path work_;
    fs::path partial_;
};

// Copies fromFile into target under a new password. The source is opened
// from a private copy: opening a database writes beside it (journal, lock
// file), and the shipped file stays as shipped.
void CopyKeyed(const fs::path& fromFile, const std::string& fromPassword, const fs::path& target,
               const std::string& toPassword, bool singleFile) {
    if (fs::exists(target))
        throw DatabaseError(ErrorCode::Engine, {},
                            "Database \"" + target.string() + "\" exists already");
    fs::path work = target.parent_path() / (".copy" + std::to_string(::getpid()));
    fs::path partial = target.string() + ".partial";
    CopyLeftovers leftovers(work, partial);
    fs::remove_all(work);
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
    const fs::path source =
        work / (singleFile ? fromFile.filename().string() : Database::kFileName);
    fs::copy_file(fromFile, source);
    // The engine attaches only files that exist (the source was opened
    // without the right to create); an empty file is an empty database. It is
    // the owner's only from its first byte.
    if (Descriptor(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)).Get() <
        0)
        throw DatabaseError(ErrorCode::Engine, {},
                            "Database \"" + partial.string() + "\" cannot be created");
    {
        Database copy = singleFile ? Database(Database::SingleFile{source.string()}, fromPassword)
                                   : Database(work.string(), fromPassword);
        copy.Connect();
        copy.ExecSQL("ATTACH DATABASE ? AS keyed KEY ?", {partial.string(), toPassword});
        if (singleFile)
            copy.ExecSQL("PRAGMA keyed.kdf_iter = " +
                         std::to_string(Database::kSingleFileKdfIterations));
        copy.Query("SELECT sqlcipher_export('keyed')");
        copy.ExecSQL("DETACH DATABASE keyed");
    }
    fs::rename(partial, target);
}

} // namespace

void CopyDatabase(const std::string& fromFolder, const std::string& fromPassword,
                  const std::string& toFolder, const std::string& toPassword) {
    CopyKeyed(fs::path(fromFolder) / Database::kFileName, fromPassword,
              fs::path(toFolder) / Database::kFileName, toPassword, false);
}

void CopyDatabaseFile(const std::string& fromFile, const std::string& fromPassword,
                      const std::string& toFile, const std::string& toPassword) {
    CopyKeyed(fromFile, fromPassword, toFile, toPassword, true);
}

} // namespace platform::db
