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

} // namespace

void CopyDatabase(const std::string& fromFolder, const std::string& fromPassword,
                  const std::string& toFolder, const std::string& toPassword) {
    fs::path target = fs::path(toFolder) / Database::kFileName;
    if (fs::exists(target))
        throw DatabaseError(ErrorCode::Engine, {},
                            "Database \"" + target.string() + "\" exists already");
    // The source is opened from a private copy: opening a database writes
    // beside it (journal, lock file), and the shipped folder stays as shipped.
    fs::path work = fs::path(toFolder) / (".copy" + std::to_string(::getpid()));
    fs::path partial = target.string() + ".partial";
    CopyLeftovers leftovers(work, partial);
    fs::remove_all(work);
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
    fs::copy_file(fs::path(fromFolder) / Database::kFileName, work / Database::kFileName);
    // The engine attaches only files that exist (the source was opened
    // without the right to create); an empty file is an empty database. It is
    // the owner's only from its first byte.
    if (Descriptor(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)).Get() <
        0)
        throw DatabaseError(ErrorCode::Engine, {},
                            "Database \"" + partial.string() + "\" cannot be created");
    {
        Database source(work.string(), fromPassword);
        source.Connect();
        source.ExecSQL("ATTACH DATABASE ? AS keyed KEY ?", {partial.string(), toPassword});
        source.Query("SELECT sqlcipher_export('keyed')");
        source.ExecSQL("DETACH DATABASE keyed");
    }
    fs::rename(partial, target);
}

} // namespace platform::db
