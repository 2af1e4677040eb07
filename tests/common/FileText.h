#pragma once

#include <string>

namespace testing_support {

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Replaces the file's content, creating its folders first.
void WriteFile(const std::string& path, const std::string& content);

} // namespace testing_support
