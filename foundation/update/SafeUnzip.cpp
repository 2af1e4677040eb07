#include "foundation/update/SafeUnzip.h"

#include "foundation/update/UpdateFileNames.h"
#include "foundation/update/UpdateSignature.h"

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace foundation {

namespace fs = std::filesystem;

namespace {

struct Entry {
    zip_uint64_t index;
    std::string name; // with "/" separators
    bool folder;
    std::int64_t declared; // the size the archive states
};

struct ZipArchive {
    zip_t* zip = nullptr;
    ~ZipArchive() {
        if (zip)
            zip_discard(zip);
    }
};

bool IsSymlink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Reads the entry list and refuses the archive before anything is written.
bool ListEntries(zip_t* zip, const UnzipLimits& limits, std::vector<Entry>& entries,
                 std::string& error) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || count > limits.maxEntries) {
        error = "Archiwum ma zbyt wiele pozycji (" + std::to_string(count) + ")";
        return false;
    }
    std::int64_t announced = 0;
    std::set<std::string> names;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            error = "Nieczytelna pozycja archiwum nr " + std::to_string(i + 1);
            return false;
        }
        std::string name = stat.name;
        for (char& c : name)
            if (c == '\\')
                c = '/';
        if (!IsSafeEntryName(name)) {
            error = "Pozycja archiwum spoza folderu docelowego: " + std::string(stat.name);
            return false;
        }
        if (IsSymlink(zip, i)) {
            error = "Dowiązanie symboliczne w archiwum: " + std::string(stat.name);
            return false;
        }
        if (!(stat.valid & ZIP_STAT_SIZE)) {
            error = "Brak rozmiaru pozycji archiwum: " + std::string(stat.name);
            return false;
        }
        announced += static_cast<std::int64_t>(stat.size);
        if (announced > limits.maxBytes) {
            error = "Rozpakowane archiwum przekroczyłoby limit " + std::to_string(limits.maxBytes) +
                    " B";
            return false;
        }
        bool folder = name.back() == '/';
        entries.push_back({i, name, folder, static_cast<std::int64_t>(stat.size)});
        if (!folder)
            names.insert(name);
    }
    for (const Entry& entry : entries)
        if (!entry.folder && !entry.name.ends_with(kSignatureSuffix) &&
            !names.count(entry.name + kSignatureSuffix)) {
            error = "Brak podpisu pliku w archiwum: " + entry.name;
            return false;
        }
    return true;
}

bool ExtractEntry(zip_t* zip, const Entry& entry, const std::string& path, std::int64_t& bytes,
                  std::int64_t maxBytes, std::string& error) {
    zip_file_t* in = zip_fopen_index(zip, entry.index, 0);
    if (!in) {
        error = "Błąd odczytu pozycji archiwum " + entry.name + ": " + zip_strerror(zip);
        return false;
    }
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    if (!ok)
        error = "Nie można utworzyć pliku " + path;
    char buffer[64 * 1024];
    std::int64_t entryBytes = 0;
    while (ok) {
        zip_int64_t got = zip_fread(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            error = "Błąd odczytu pozycji archiwum " + entry.name + ": " + zip_file_strerror(in);
            ok = false;
            break;
        }
        bytes += got;
        entryBytes += got;
        // An entry that passes the size it states is stopped there: the
        // run's bound was checked against the stated sizes.
        if (entryBytes > entry.declared) {
            error = "Pozycja archiwum " + entry.name + " przekracza zadeklarowany rozmiar " +
                    std::to_string(entry.declared) + " B";
            ok = false;
            break;
        }
        if (bytes > maxBytes) {
            error = "Rozpakowane archiwum przekracza limit " + std::to_string(maxBytes) + " B";
            ok = false;
            break;
        }
        for (zip_int64_t done = 0; ok && done < got;) {
            ssize_t written = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (written <= 0) {
                error = "Błąd zapisu pliku " + path;
                ok = false;
            } else {
                done += written;
            }
        }
    }
    if (out >= 0 && ::close(out) != 0 && ok) {
        error = "Błąd zapisu pliku " + path;
        ok = false;
    }
    zip_fclose(in);
    return ok;
}

} // namespace

UnzipResult SafeUnzip(const std::string& archive, const std::string& destination,
                      const std::string& password, const std::string& publicKeyHex,
                      const UnzipLimits& limits) {
    UnzipResult result;
    int code = 0;
    ZipArchive zip{zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code)};
    if (!zip.zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.error = "Nieprawidłowe archiwum: " + std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return result;
    }
    if (!password.empty())
        zip_set_default_password(zip.zip, password.c_str());
    std::vector<Entry> entries;
    if (!ListEntries(zip.zip, limits, entries, result.error))
        return result;

    std::vector<std::string> written;
    bool ok = true;
    for (const Entry& entry : entries) {
        const std::string path = destination + entry.name;
        std::error_code ignored;
        fs::create_directories(fs::path(path).parent_path(), ignored);
        if (entry.folder)
            continue;
        written.push_back(path);
        if (!(ok = ExtractEntry(zip.zip, entry, path, result.bytes, limits.maxBytes, result.error)))
            break;
    }
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.folder || entry.name.ends_with(kSignatureSuffix))
            continue;
        const std::string path = destination + entry.name;
        if (!VerifyUpdateSignature(path, publicKeyHex)) {
            result.error = "Nieprawidłowy podpis pliku z archiwum: " + entry.name;
            ok = false;
        } else {
            result.files.push_back(path);
        }
    }
    if (!ok) {
        for (const std::string& path : written)
            ::unlink(path.c_str());
        result.files.clear();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace foundation
