#pragma once

#include "platform/registry/RegistryKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Binary values under one process-wide registry location, where the help
// program keeps its settings. The settings object sets the location first;
// every routine raises foundation::Exception with its own text on failure.
namespace helpdesk {

// Sets (or, with std::nullopt, clears) the root and the key path.
void SetGlobalRegistry(std::optional<platform::Hive> Root, const std::string& KeyPath);

// "Global registry settings not set!" unless both are set.
void CheckGlobalSettings();
// Reads at most Size bytes of the value into Buffer; the bytes read.
int GetRegistryBinary(const std::string& ValueName, std::uint8_t* Buffer, int Size);
bool ZmiennaRejestrowaIstnieje(const std::string& ValueName);
// Creates the key when missing and writes the value.
void CreateRegistryBinary(const std::string& ValueName, const std::uint8_t* Buffer, int Size);
// Writes a value that exists; a missing one is refused.
void SetRegistryBinary(const std::string& ValueName, const std::uint8_t* Buffer, int Size);

} // namespace helpdesk
