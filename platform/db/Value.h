#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace platform::db {

// One value of a key, a range bound or an SQL parameter. Constructors are
// explicit about each kind so a literal never lands in the wrong one.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

    Value() = default; // SQL NULL
    Value(std::nullptr_t) {}
    Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(long v) : v_(std::int64_t{v}) {}
    Value(long long v) : v_(std::int64_t{v}) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool IsFloat() const { return std::holds_alternative<double>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }

    std::int64_t Integer() const { return std::get<std::int64_t>(v_); }
    double Float() const { return std::get<double>(v_); }
    const std::string& Text() const { return std::get<std::string>(v_); }

    const Storage& Get() const { return v_; }

    // Replaces the value by text, reusing this value's buffer when it holds
    // text already (rows are read into the same values over and over).
    void AssignText(const char* data, std::size_t size) {
        if (auto* text = std::get_if<std::string>(&v_))
            text->assign(data, size);
        else
            v_ = std::string(data, size);
    }
    void Assign(Storage value) { v_ = std::move(value); }
    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

} // namespace platform::db
