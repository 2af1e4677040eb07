#include "platform/db/Connection.h"

#include "platform/db/FoldCase.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::db::detail {

namespace {

// Writers of another process are waited for this long before a lock error.
constexpr int kBusyTimeoutMs = 3000;
// Enough page cache to keep a large address list and its index in memory.
constexpr int kCacheKiB = 65536;

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The engine's own checkpoint after a commit, which a commit hook of our
// own replaces (its default).
constexpr int kAutoCheckpointPages = 1000;

std::string Subject(const std::string& tableName, const std::string& path) {
    return tableName.empty() ? "Database \"" + path + "\"" : "Table \"" + tableName + "\"";
}

} // namespace

ErrorCode CodeFor(int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCode::Locked;
    case SQLITE_NOTADB:
        return ErrorCode::Unreadable;
    case SQLITE_CORRUPT:
        return ErrorCode::Damaged;
    case SQLITE_CONSTRAINT:
        return ErrorCode::KeyViolation;
    case SQLITE_READONLY:
        return ErrorCode::ReadOnly;
    case SQLITE_CANTOPEN:
        return ErrorCode::MissingFile;
    default:
        return ErrorCode::Engine;
    }
}

std::string Quote(const std::string& identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail) !=
        SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        int rc = sqlite3_extended_errcode(db);
        sqlite3_finalize(stmt_);
        throw DatabaseError(CodeFor(rc), {}, "Cannot prepare \"" + sql + "\": " + message);
    }
    // A second statement in the text would silently not run.
    if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        sqlite3_finalize(stmt_);
        throw DatabaseError(ErrorCode::InvalidValue, {},
                            "One statement at a time: \"" + sql + "\"");
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::Bind(int index, const Value& value, FieldType asType) {
    int rc = SQLITE_OK;
    if (value.IsNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (value.IsInteger()) {
        rc = sqlite3_bind_int64(stmt_, index, value.Integer());
    } else if (value.IsFloat()) {
        rc = sqlite3_bind_double(stmt_, index, value.Float());
    } else if (asType == FieldType::Blob) {
        rc = sqlite3_bind_blob(stmt_, index, value.Text().data(),
                               static_cast<int>(value.Text().size()), SQLITE_TRANSIENT);
    } else {
        rc = sqlite3_bind_text(stmt_, index, value.Text().data(),
                               static_cast<int>(value.Text().size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        throw DatabaseError(ErrorCode::Engine, {}, sqlite3_errstr(rc));
}

void Statement::BindUnchanged(int index, const Value& value) {
    if (!value.IsText()) {
        Bind(index, value);
        return;
    }
    int rc = sqlite3_bind_text(stmt_, index, value.Text().data(),
                               static_cast<int>(value.Text().size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throw DatabaseError(ErrorCode::Engine, {}, sqlite3_errstr(rc));
}

bool Statement::Step(const std::string& tableName) {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    int extended = sqlite3_extended_errcode(db_);
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    std::string subject = tableName.empty() ? "Database" : "Table \"" + tableName + "\"";
    switch (CodeFor(extended)) {
    case ErrorCode::Locked:
        message = "is locked by another program (" + message + ")";
        break;
    case ErrorCode::Damaged:
        message = "is damaged and needs a repair (" + message + ")";
        break;
    case ErrorCode::KeyViolation:
        message = "refuses the record: key violation (" + message + ")";
        break;
    default:
        message = "fails: " + message;
    }
    throw DatabaseError(CodeFor(extended), tableName, subject + " " + message);
}

Value Statement::Column(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return Value(static_cast<long long>(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt_, index));
    case SQLITE_NULL:
        return Value();
    default: {
        const void* data = sqlite3_column_blob(stmt_, index);
        int size = sqlite3_column_bytes(stmt_, index);
        return Value(std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
    }
    }
}

void Statement::ColumnInto(int index, Value& value) const {
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        value.Assign(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index)));
        return;
    case SQLITE_FLOAT:
        value.Assign(sqlite3_column_double(stmt_, index));
        return;
    case SQLITE_NULL:
        value.Assign(std::monostate{});
        return;
    default: {
        const void* data = sqlite3_column_blob(stmt_, index);
        int size = sqlite3_column_bytes(stmt_, index);
        value.AssignText(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    }
}

int Statement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::ColumnName(int index) const {
    return sqlite3_column_name(stmt_, index);
}

std::int64_t Statement::ColumnInteger(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Connection::Connection(std::string folder, std::string filePath)
    : folder_(std::move(folder)), path_(std::move(filePath)) {}

Connection::~Connection() {
    Close();
}

void Connection::Open(const std::string& password, bool createIfMissing) {
    if (db_)
        return;
    if (!IsDirectory(folder_))
        throw DatabaseError(ErrorCode::MissingFolder, {},
                            "Database folder \"" + folder_ + "\" does not exist");
    if (!createIfMissing && !FileExists(path_))
        throw DatabaseError(ErrorCode::MissingFile, {},
                            "Database \"" + path_ + "\" does not exist");
    // An empty key would mean a file in the clear.
    if (password.empty())
        throw DatabaseError(ErrorCode::Unreadable, {},
                            "Database \"" + path_ + "\" cannot be read without a password");
    int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (createIfMissing ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError(CodeFor(rc), {},
                            "Database \"" + path_ + "\" cannot be opened: " + message);
    }
    db_ = db;
    try {
        if (sqlite3_key(db_, password.data(), static_cast<int>(password.size())) != SQLITE_OK)
            Fail(sqlite3_errcode(db_), {}, "cannot be keyed");
        if (kdfIterations_ > 0)
            Exec("PRAGMA kdf_iter = " + std::to_string(kdfIterations_));
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        RegisterFoldCase(db_);
        // SQLCipher only notices a wrong key at the first read: read now.
        Exec("SELECT count(*) FROM sqlite_master");
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA temp_store=MEMORY");
        Exec("PRAGMA cache_size=-" + std::to_string(kCacheKiB));
        LockShared();
        sqlite3_wal_hook(db_, AfterCommit, this);
    } catch (...) {
        Close();
        throw;
    }
}

// After every commit, once it can be read and the write lock is released:
// touches the lock file, which a program watching the folder sees. The
// commit's last write to the log comes before it can be read, so that write
// alone could wake a watcher too early.
int Connection::AfterCommit(void* connection, sqlite3* db, const char* name, int pages) {
    int lockFd = static_cast<const Connection*>(connection)->lockFd_.Get();
    if (lockFd >= 0)
        ::futimens(lockFd, nullptr);
    if (pages >= kAutoCheckpointPages)
        sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

void Connection::Close() {
    while (!cursors_.empty())
        (*cursors_.begin())->CloseFromConnection();
    statements_.clear();
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    lockFd_.Reset(-1);
    inTransaction_ = false;
    Touch();
}

std::uint64_t Connection::WritesTo(const std::string& tableName) const {
    auto table = tableWrites_.find(tableName);
    return anyTableWrites_ + (table == tableWrites_.end() ? 0 : table->second);
}

void Connection::Reopen(const std::string& password, const std::function<void()>& whileClosed) {
    std::vector<TableCursor*> open(cursors_.begin(), cursors_.end());
    Close();
    whileClosed();
    Open(password, false);
    for (auto* cursor : open)
        cursor->ReopenFromConnection();
}

Statement& Connection::Prepare(const std::string& sql, const std::string& tableName) {
    if (!db_)
        throw DatabaseError(ErrorCode::WrongState, tableName,
                            Subject(tableName, path_) + ": the database is closed");
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return *it->second;
    try {
        auto statement = std::make_unique<Statement>(db_, sql);
        return *statements_.emplace(sql, std::move(statement)).first->second;
    } catch (const DatabaseError& e) {
        throw DatabaseError(e.Code(), tableName, Subject(tableName, path_) + ": " + e.what());
    }
}

void Connection::Exec(const std::string& sql, const std::string& tableName) {
    if (!db_)
        throw DatabaseError(ErrorCode::WrongState, tableName,
                            Subject(tableName, path_) + ": the database is closed");
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        Fail(sqlite3_extended_errcode(db_), tableName, message);
    }
}

bool Connection::Autocommit() const {
    return !db_ || sqlite3_get_autocommit(db_) != 0;
}

int Connection::Changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

std::int64_t Connection::LastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_);
}

void Connection::Flush(const std::string& tableName) {
    if (!db_ || inTransaction_ || !Autocommit())
        return;
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        Fail(rc, tableName, "cannot be written to the disk");
}

void Connection::Fail(int rc, const std::string& tableName, const std::string& what) const {
    std::string message = Subject(tableName, path_);
    switch (CodeFor(rc)) {
    case ErrorCode::Unreadable:
        message += " cannot be read: wrong database password or a damaged file (" + path_ + ")";
        break;
    case ErrorCode::Locked:
        message += " is locked by another program";
        break;
    case ErrorCode::Damaged:
        message += " is damaged and needs a repair";
        break;
    default:
        message += ": " + what;
        break;
    }
    if (CodeFor(rc) != ErrorCode::Engine)
        message += " [" + what + "]";
    throw DatabaseError(CodeFor(rc), tableName, message);
}

void Connection::LockShared() {
    if (lockFd_.Get() < 0) {
        lockFd_.Reset(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lockFd_.Get() < 0)
            throw DatabaseError(ErrorCode::Engine, {},
                                "Database \"" + path_ +
                                    "\": cannot open its lock file: " + std::strerror(errno));
    }
    while (::flock(lockFd_.Get(), LOCK_SH) != 0 && errno == EINTR) {
    }
}

bool Connection::TryLockExclusive() {
    if (lockFd_.Get() < 0)
        return false;
    return ::flock(lockFd_.Get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace platform::db::detail
