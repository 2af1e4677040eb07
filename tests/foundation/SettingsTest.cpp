/*
 * Tests TSettings, which loads a fixed-size SettingsRecord from a binary file when constructed and
 * writes it back with Save. The record goes to disk as its 736 raw bytes, so the tests check field
 * offsets, byte-exact round trips, partial reads of short and long files, the file mode Save
 * leaves, and std::system_error where no file can be opened. Each test uses a file under its own
 * sandbox root, read and written as raw bytes by the fixture's helpers.
 */
#include "foundation/core/Settings.h"

#include "platform/process/Process.h"
#include "tests/common/TestSandbox.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace foundation {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the record's memory, padding included, so it compares directly with file contents.
Bytes RecordBytes(const SettingsRecord& record) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(raw, raw + sizeof record);
}

class SettingsFileTest : public testing::Test {
protected:
    std::string FilePath() const { return sandbox_.Root() + "/Vigilor.cfg"; }

    void WriteFile(const Bytes& bytes) const {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    Bytes ReadFile() const {
        std::ifstream in(FilePath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Gives seed, seed+7, seed+14 and so on, wrapping mod 256, so seed 3 starts 3, 10, 17;
    // different seeds keep patterns apart.
    static Bytes Pattern(std::size_t size, std::uint8_t seed) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
        return bytes;
    }

    testing_support::TestSandbox sandbox_;
};

TEST_F(SettingsFileTest, NewObjectWithoutFileHasTheDefaults) {
    // A path with no file leaves the defaults and must not create the file.
    TSettings settings(FilePath());
    const SettingsRecord& r = settings.Record;
    EXPECT_EQ(r.FSkin, 1);
    EXPECT_EQ(r.FLastUserName.length, 0);
    EXPECT_TRUE(r.FAutoUpdateDb);
    EXPECT_FALSE(r.FUpdateExeFiles);
    EXPECT_EQ(r.FLastUpdate, 0.0);
    EXPECT_EQ(r.FUpdateInterval, 5);
    EXPECT_TRUE(r.FFirstStart);
    EXPECT_EQ(r.FSpare1, 1);
    EXPECT_EQ(r.FSpare2, 7);
    EXPECT_EQ(r.FSpare3, 50);
    EXPECT_FALSE(r.FProxy.FEnabled);
    EXPECT_EQ(r.FProxy.FServer.length, 0);
    EXPECT_EQ(r.FProxy.FPort, -1);
    EXPECT_EQ(r.FProxy.FUser.length, 0);
    EXPECT_EQ(r.FProxy.FPassword.length, 0);
    // The default exe path is the program path cut to 200 bytes, the field's capacity.
    EXPECT_EQ(r.FExePath.Get(), platform::ProgramPath().substr(0, 200));
    EXPECT_FALSE(r.FSimpleInterface);
    EXPECT_FALSE(std::ifstream(FilePath()).good()) << "loading must not create the file";
}

TEST_F(SettingsFileTest, DefaultFileNameIsBesideTheProgram) {
    std::string program = platform::ProgramPath();
    // The program's folder up to and including the last slash, then the fixed file name.
    EXPECT_EQ(TSettings().FileName, program.substr(0, program.rfind('/') + 1) + "Vigilor.cfg");
}

TEST_F(SettingsFileTest, FieldsLandAtTheirFileOffsets) {
    TSettings settings(FilePath());
    SettingsRecord& r = settings.Record;
    // Zeroing first makes padding and unset bytes zero, so each offset checked holds only what was
    // set.
    std::memset(&r, 0, sizeof r);
    r.FSkin = 4;
    r.FLastUserName.Set("Ola");
    r.FAutoUpdateDb = true;
    r.FUpdateExeFiles = true;
    r.FLastUpdate = 38000.5;
    r.FUpdateInterval = 0x01020304;
    r.FFirstStart = true;
    r.FProxy.FEnabled = true;
    r.FProxy.FServer.Set("proxy");
    r.FProxy.FPort = 8080;
    r.FProxy.FUser.Set("jan");
    r.FProxy.FPassword.Set("tajne");
    r.FExePath.Set("/opt/x");
    r.FSimpleInterface = true;
    ASSERT_TRUE(settings.Save());

    Bytes file = ReadFile();
    // Strings are a length byte then characters (Ola: 3 at 1, text from 2); FUpdateInterval at 88
    // is little-endian, 04 03 02 01 for 0x01020304, and port 8080 at 396 is 0x1F90 low byte first.
    ASSERT_EQ(file.size(), 736u);
    EXPECT_EQ(file[0], 4);
    EXPECT_EQ(file[1], 3);
    EXPECT_EQ(std::string(file.begin() + 2, file.begin() + 5), "Ola");
    EXPECT_EQ(file[72], 1);
    EXPECT_EQ(file[73], 1);
    double lastUpdate;
    std::memcpy(&lastUpdate, &file[80], 8);
    EXPECT_EQ(lastUpdate, 38000.5);
    EXPECT_EQ(Bytes(file.begin() + 88, file.begin() + 92), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(file[92], 1);
    EXPECT_EQ(file[328], 1);
    EXPECT_EQ(file[329], 5);
    EXPECT_EQ(std::string(file.begin() + 330, file.begin() + 335), "proxy");
    EXPECT_EQ(Bytes(file.begin() + 396, file.begin() + 400), (Bytes{0x90, 0x1F, 0, 0}));
    EXPECT_EQ(file[400], 3);
    EXPECT_EQ(std::string(file.begin() + 401, file.begin() + 404), "jan");
    EXPECT_EQ(file[465], 5);
    EXPECT_EQ(std::string(file.begin() + 466, file.begin() + 471), "tajne");
    EXPECT_EQ(file[532], 6);
    EXPECT_EQ(std::string(file.begin() + 533, file.begin() + 539), "/opt/x");
    EXPECT_EQ(file[733], 1);
}

TEST_F(SettingsFileTest, EveryByteRoundTripsAlignmentIncluded) {
    Bytes pattern = Pattern(736, 3);
    {
        TSettings writer(FilePath());
        // A pattern over every byte, padding included, shows that Save and load copy the whole
        // record with nothing re-encoded.
        std::memcpy(&writer.Record, pattern.data(), pattern.size());
        ASSERT_TRUE(writer.Save());
    }
    EXPECT_EQ(ReadFile(), pattern);
    TSettings reader(FilePath());
    EXPECT_EQ(RecordBytes(reader.Record), pattern);
}

TEST_F(SettingsFileTest, ShortFileReplacesOnlyTheStart) {
    // Defaults are taken before the file exists; the 10-byte file then replaces only bytes 0 to 9,
    // and the other 726 keep them.
    Bytes defaults = RecordBytes(TSettings(FilePath()).Record);
    Bytes head = Pattern(10, 200);
    WriteFile(head);
    TSettings settings(FilePath());
    Bytes loaded = RecordBytes(settings.Record);
    EXPECT_EQ(Bytes(loaded.begin(), loaded.begin() + 10), head);
    EXPECT_EQ(Bytes(loaded.begin() + 10, loaded.end()),
              Bytes(defaults.begin() + 10, defaults.end()));
}

// Only the first 736 of 5000 bytes load; Save rewrites them in place without truncating, so only
// FSkin's byte changes and bytes 736 to 4999 survive.
TEST_F(SettingsFileTest, LongFileIsReadInPartAndItsTailSurvivesASave) {
    Bytes content = Pattern(5000, 11);
    WriteFile(content);
    TSettings settings(FilePath());
    EXPECT_EQ(RecordBytes(settings.Record), Bytes(content.begin(), content.begin() + 736));
    settings.Record.FSkin = 0;
    ASSERT_TRUE(settings.Save());
    Bytes after = ReadFile();
    ASSERT_EQ(after.size(), content.size());
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(Bytes(after.begin() + 1, after.end()), Bytes(content.begin() + 1, content.end()));
}

class SettingsFileSizeTest : public SettingsFileTest,
                             public testing::WithParamInterface<std::size_t> {};

// All-0xFF files load min(size, 736) bytes, yet the string getters stay within their capacities of
// 70 and 200 though the length byte says 255; FAutoUpdateDb at 72 loads only when more than 72
// bytes are read.
TEST_P(SettingsFileSizeTest, AnySizeLoadsWithoutHarmAndStringsStayInBounds) {
    Bytes content(GetParam(), 0xFF);
    WriteFile(content);
    TSettings settings(FilePath());
    std::size_t read = std::min<std::size_t>(GetParam(), 736);
    Bytes loaded = RecordBytes(settings.Record);
    EXPECT_EQ(Bytes(loaded.begin(), loaded.begin() + read), Bytes(read, 0xFF));
    EXPECT_LE(settings.Record.FLastUserName.Get().size(), 70u);
    EXPECT_LE(settings.Record.FExePath.Get().size(), 200u);
    if (read > 72) {
        EXPECT_TRUE(settings.Record.FAutoUpdateDb) << "a non-zero byte is true";
    }
}

// Sizes bracket byte 72 and the record end at 736, plus an empty and a very large file.
INSTANTIATE_TEST_SUITE_P(Sizes, SettingsFileSizeTest,
                         testing::Values(0u, 1u, 72u, 735u, 736u, 737u, 65536u));

TEST_F(SettingsFileTest, NewFileIsReadableByItsOwnerOnly) {
    ASSERT_TRUE(TSettings(FilePath()).Save());
    struct stat st {};
    ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An existing 0644 file is reset to 0600 by Save; the test sets a password in the record first.
TEST_F(SettingsFileTest, SavingNarrowsAWiderFileToItsOwner) {
    WriteFile(Bytes(736, 0));
    ASSERT_EQ(::chmod(FilePath().c_str(), 0644), 0);
    TSettings settings(FilePath());
    settings.Record.FProxy.FPassword.Set("tajne");
    ASSERT_TRUE(settings.Save());
    struct stat st {};
    ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A folder in the file's place is a file that cannot be opened: loading and
// saving both raise, the record keeps its defaults.
TEST_F(SettingsFileTest, LoadingOrSavingWhereNoFileCanBeOpenedRaises) {
    ASSERT_EQ(::mkdir(FilePath().c_str(), 0755), 0);
    EXPECT_THROW(TSettings{FilePath()}, std::system_error);
    // Constructed on a path with no file so construction succeeds, then pointed at the folder to
    // test Load and Save on a live object.
    TSettings settings(sandbox_.Root() + "/elsewhere.cfg");
    settings.FileName = FilePath();
    EXPECT_THROW(settings.Load(), std::system_error);
    EXPECT_EQ(settings.Record.FUpdateInterval, 5);
    EXPECT_THROW(settings.Save(), std::system_error);
    // Save also raises when the parent folder is missing rather than creating it.
    settings.FileName = sandbox_.Root() + "/missing-folder/Vigilor.cfg";
    EXPECT_THROW(settings.Save(), std::system_error);
}

TEST_F(SettingsFileTest, LoadingAFifoInTheFilesPlaceRaisesAtOnce) {
    ASSERT_EQ(::mkfifo(FilePath().c_str(), 0644), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the constructor must throw
    // instead or this test would hang.
    EXPECT_THROW(TSettings{FilePath()}, std::system_error);
}

} // namespace
} // namespace foundation
