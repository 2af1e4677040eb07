#include "helpdesk/core/TAppInfo.h"

#include <filesystem>

namespace helpdesk {

TAppInfo::TAppInfo()
    : RegistryKey("\\SOFTWARE\\Quillmoor\\" + KeyName), FormsKey(RegistryKey + "\\Forms"),
      GridsKey(RegistryKey + "\\Grids") {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    AppFolder = error ? std::string() : program.parent_path().string();
}

} // namespace helpdesk
