#include "platform/db/Field.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/TableImpl.h"
#include "platform/sysroot/AsciiText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform::db {

namespace {

bool ParseBoolean(std::string_view text, bool& value) {
    static const char* const kTrue[] = {"true", "t", "yes", "y", "1"};
    static const char* const kFalse[] = {"false", "f", "no", "n", "0"};
    for (const char* t : kTrue) {
        if (platform::SameTextAscii(text, t))
            return value = true, true;
    }
    for (const char* f : kFalse) {
        if (platform::SameTextAscii(text, f))
            return value = false, true;
    }
    return false;
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The inverse of FormatFloat, whatever the process's locale.
bool ParseFloat(std::string_view text, double& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The first `size` characters of UTF-8 text.
std::string CutToCharacters(std::string_view text, int size) {
    std::size_t at = 0;
    for (int count = 0; at < text.size(); ++count) {
        if (count == size)
            return std::string(text.substr(0, at));
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text);
}

std::string FormatFloat(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Days since 30 December 1899 as "YYYY-MM-DD HH:MM:SS".
std::string FormatDateTime(double days) {
    auto whole = static_cast<std::int64_t>(std::floor(days));
    auto seconds =
        static_cast<std::int64_t>(std::llround((days - static_cast<double>(whole)) * 86400.0));
    if (seconds == 86400) {
        ++whole;
        seconds = 0;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    std::int64_t z = whole - 25569 + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buffer;
}

} // namespace

const std::string& Field::FieldName() const {
    return table_->impl_->def.fields[index_].name;
}

FieldType Field::DataType() const {
    return table_->impl_->def.fields[index_].type;
}

int Field::Size() const {
    return table_->impl_->def.fields[index_].size;
}

bool Field::IsNull() const {
    const Value& v = table_->impl_->values[index_];
    return v.IsNull() || (DataType() == FieldType::String && v.IsText() && v.Text().empty());
}

std::string Field::AsString() const {
    const Value& v = table_->impl_->values[index_];
    if (v.IsNull())
        return {};
    switch (DataType()) {
    case FieldType::Boolean:
        return AsBoolean() ? "True" : "False";
    case FieldType::DateTime:
        return FormatDateTime(AsDateTime());
    default:
        break;
    }
    if (v.IsInteger())
        return std::to_string(v.Integer());
    if (v.IsFloat())
        return FormatFloat(v.Float());
    return v.Text();
}

std::int64_t Field::AsLargeInt() const {
    const Value& v = table_->impl_->values[index_];
    if (v.IsNull())
        return 0;
    if (v.IsInteger())
        return v.Integer();
    if (v.IsFloat())
        return static_cast<std::int64_t>(v.Float());
    std::int64_t value = 0;
    if (v.Text().empty())
        return 0;
    if (!ParseInteger(v.Text(), value))
        table_->impl_->Fail(ErrorCode::InvalidValue, "holds '" + v.Text() + "' in field \"" +
                                                         FieldName() + "\", not an integer");
    return value;
}

int Field::AsInteger() const {
    return static_cast<int>(AsLargeInt());
}

bool Field::AsBoolean() const {
    const Value& v = table_->impl_->values[index_];
    if (v.IsNull())
        return false;
    if (v.IsInteger())
        return v.Integer() != 0;
    if (v.IsFloat())
        return v.Float() != 0.0;
    bool value = false;
    return ParseBoolean(v.Text(), value) && value;
}

double Field::AsFloat() const {
    const Value& v = table_->impl_->values[index_];
    if (v.IsNull())
        return 0.0;
    if (v.IsInteger())
        return static_cast<double>(v.Integer());
    if (v.IsFloat())
        return v.Float();
    double value = 0.0;
    return ParseFloat(v.Text(), value) ? value : 0.0;
}

double Field::AsDateTime() const {
    return AsFloat();
}

std::string Field::AsBlob() const {
    const Value& v = table_->impl_->values[index_];
    return v.IsText() ? v.Text() : AsString();
}

void Field::SetAsString(std::string_view text) {
    table_->impl_->CheckEditing();
    Value& v = table_->impl_->values[index_];
    auto invalid = [&](const char* kind) {
        table_->impl_->Fail(ErrorCode::InvalidValue, "refuses '" + std::string(text) +
                                                         "': not a valid " + kind +
                                                         " for field \"" + FieldName() + "\"");
    };
    switch (DataType()) {
    case FieldType::String:
        v = Value(CutToCharacters(text, Size()));
        return;
    case FieldType::Memo:
    case FieldType::Blob:
        v = Value(text);
        return;
    default:
        break;
    }
    if (text.empty()) {
        v = Value();
        return;
    }
    switch (DataType()) {
    case FieldType::AutoInc:
    case FieldType::Integer: {
        std::int64_t value = 0;
        if (!ParseInteger(text, value))
            invalid("integer");
        v = Value(static_cast<long long>(value));
        return;
    }
    case FieldType::Boolean: {
        bool value = false;
        if (!ParseBoolean(text, value))
            invalid("Boolean");
        v = Value(value);
        return;
    }
    default: {
        double value = 0.0;
        if (!ParseFloat(text, value))
            invalid("number");
        v = Value(value);
        return;
    }
    }
}

void Field::SetAsInteger(std::int64_t value) {
    switch (DataType()) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Blob:
        SetAsString(std::to_string(value));
        return;
    case FieldType::Boolean:
        SetAsBoolean(value != 0);
        return;
    case FieldType::DateTime:
    case FieldType::Float:
        SetAsFloat(static_cast<double>(value));
        return;
    default:
        table_->impl_->CheckEditing();
        table_->impl_->values[index_] = Value(static_cast<long long>(value));
    }
}

void Field::SetAsBoolean(bool value) {
    switch (DataType()) {
    case FieldType::String:
    case FieldType::Memo:
        SetAsString(value ? "True" : "False");
        return;
    default:
        table_->impl_->CheckEditing();
        table_->impl_->values[index_] = Value(value);
    }
}

void Field::SetAsFloat(double value) {
    switch (DataType()) {
    case FieldType::String:
    case FieldType::Memo:
        SetAsString(FormatFloat(value));
        return;
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Boolean:
        SetAsInteger(static_cast<std::int64_t>(value));
        return;
    default:
        table_->impl_->CheckEditing();
        table_->impl_->values[index_] = Value(value);
    }
}

void Field::SetAsDateTime(double value) {
    if (DataType() == FieldType::String || DataType() == FieldType::Memo) {
        SetAsString(FormatDateTime(value));
        return;
    }
    SetAsFloat(value);
}

void Field::SetAsBlob(std::string_view bytes) {
    table_->impl_->CheckEditing();
    if (DataType() == FieldType::String) {
        SetAsString(bytes);
        return;
    }
    table_->impl_->values[index_] = Value(bytes);
}

void Field::Clear() {
    table_->impl_->CheckEditing();
    table_->impl_->values[index_] = Value();
}

} // namespace platform::db
