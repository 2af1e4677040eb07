#pragma once

#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/sysroot/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// "words.tmp": one line per row of table word (in table order), each the
// Windows-1250 text word TAB category TAB flag, XOR-ed with the word-list
// key and written as lower-case hexadecimal digits; lines end CR LF.
namespace agent {

inline constexpr const char* kWordListFileName = "words.tmp";
// The file lies in the install folder's "Data/", not beside the database:
// the filter reads it in the child's programs, and "DB/" is root's only.
inline constexpr const char* kWordListFolder = "Data/";
inline constexpr const char* kWordListKeySetting = "WordListKey";
inline constexpr std::size_t kWordListKeyLength = 12;

// The installation's word-list key; throws when the setting is missing or
// not 12 characters long.
std::string WordListKey();

// One line of the file, without its line end.
std::string EncodeWordLine(std::string_view Key, const std::string& Word,
                           const std::string& Category, const std::string& Flag);

// The export kept ready: every program that loads the filter asks for the
// list, while the words change seldom. The lines are read from the table
// again (all rows in one read transaction) only when the words may differ
// from the last reading: another program committed to the database, the
// connection was opened anew, the key changed, or Forget was called.
//
// The compiled list ("words.bin") is the filter's search tables of every
// row, of every category, that the filter's programs map read-only and
// search in place. It is written again only when the lines were read anew
// or the file is no longer the one written last.
class TWordListExport {
public:
    // Rewrites FileName (mode 0644 whatever the umask) with the lines of every row of Words. When
    // reading the table fails the lines read until then are still written, then the error goes on.
    void Export(platform::db::Database& Database, platform::db::Table& Words, std::string_view Key,
                const std::string& FileName);
    // Makes FileName (mode 0644) the compiled list of every row of Words; it is replaced whole
    // (a new file renamed over it), so a program that maps the former one keeps it intact. When
    // reading the table fails, nothing is written and the error goes on.
    // Returns the file's identity as written or found current.
    std::optional<platform::FileIdentity> ExportCompiled(platform::db::Database& Database,
                                                         platform::db::Table& Words,
                                                         std::string_view Key,
                                                         const std::string& FileName);
    // The words may have changed through the agent's own connection, or
    // that connection is opened anew.
    void Forget();

private:
    // Reads the lines again when the words may have changed; false when
    // reading failed, failure then holds the error and lines_ what was read.
    bool ReadIfChanged(platform::db::Database& Database, platform::db::Table& Words,
                       std::string_view Key, std::exception_ptr& failure);

    static std::optional<platform::FileIdentity> IdentityOf(const std::string& FileName);

    std::string key_;
    std::string lines_;
    std::optional<std::int64_t> dataVersion_;
    // Which file was written last, to tell it from one put in its place.
    std::optional<platform::FileIdentity> compiled_;
    std::string compiledName_;
};

} // namespace agent
