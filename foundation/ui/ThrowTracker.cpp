#include "foundation/ui/ThrowTracker.h"

#include <QDateTime>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <mutex>

namespace foundation::ui {
namespace {

constexpr int kMaxFrames = 48;
constexpr std::size_t kRecords = 8;

struct RawRecord {
    const void* object = nullptr;
    const void* address = nullptr;
    std::array<void*, kMaxFrames> frames{};
    int count = 0;
    qint64 msecs = 0;
};

std::atomic<bool> tracking{false};
std::mutex recordsMutex;
std::array<RawRecord, kRecords> records;
std::size_t nextRecord = 0;
std::size_t recorded = 0;

void Record(void* object, const void* address) {
    RawRecord raw;
    raw.object = object;
    raw.address = address;
    raw.count = ::backtrace(raw.frames.data(), kMaxFrames);
    raw.msecs = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard lock(recordsMutex);
    records[nextRecord] = raw;
    nextRecord = (nextRecord + 1) % kRecords;
    recorded = std::min(recorded + 1, kRecords);
}

TThrowRecord Describe(const RawRecord& raw) {
    TThrowRecord result;
    result.Found = true;
    result.Address = raw.address;
    result.Time = QDateTime::fromMSecsSinceEpoch(raw.msecs).toString(Qt::ISODate);
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        ::backtrace_symbols(raw.frames.data(), raw.count), &std::free);
    // The frames before the thrower's are the recorder's and the hook's.
    int first = 0;
    for (int i = 0; i < raw.count; ++i)
        if (raw.frames[i] == raw.address)
            first = i;
    for (int i = first; i < raw.count; ++i)
        result.StackList << FrameLine(
            symbols ? QString::fromLocal8Bit(symbols.get()[i])
                    : QStringLiteral("[%1]").arg(reinterpret_cast<quintptr>(raw.frames[i]), 0, 16));
    return result;
}

} // namespace

bool ThrowTrackingOn() {
    return tracking;
}

void RecordThrow(void* Object, const void* Address) {
    Record(Object, Address);
}

QString FrameLine(const QString& Symbol) {
    QString function, offset, address;
    qsizetype open = Symbol.indexOf('('), plus = Symbol.indexOf('+', open),
              close = Symbol.indexOf(')', open);
    if (open >= 0 && plus > open && close > plus) {
        function = Symbol.mid(open + 1, plus - open - 1);
        offset = Symbol.mid(plus + 1, close - plus - 1);
    }
    qsizetype bracket = Symbol.lastIndexOf('[');
    address = bracket >= 0 ? Symbol.mid(bracket) : Symbol;
    if (!function.isEmpty()) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(function.toLatin1().constData(), nullptr, nullptr, &status),
            &std::free);
        if (status == 0 && demangled)
            function = QString::fromLatin1(demangled.get());
        return address + ' ' + function + QStringLiteral(" + ") + offset;
    }
    // A function without an exported name: its offset in the module.
    return offset.isEmpty() ? address : address + QStringLiteral(" + ") + offset;
}

void StartThrowTracking() {
    tracking = true;
}

void StopThrowTracking() {
    tracking = false;
}

TThrowRecord FindThrowRecord(const void* ThrownObject) {
    std::lock_guard lock(recordsMutex);
    if (recorded == 0)
        return {};
    std::size_t latest = (nextRecord + kRecords - 1) % kRecords;
    for (std::size_t n = 0; n < recorded; ++n) {
        const RawRecord& raw = records[(latest + kRecords - n) % kRecords];
        if (raw.object == ThrownObject)
            return Describe(raw);
    }
    return Describe(records[latest]);
}

} // namespace foundation::ui
