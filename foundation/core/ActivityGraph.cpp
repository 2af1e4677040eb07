#include "foundation/core/ActivityGraph.h"

#include "foundation/core/InternalError.h"
#include "foundation/core/StrUtils.h"
#include "foundation/core/Tekst.h"

namespace foundation {

void BinaryToHex64(const std::string& Binary, std::string& Hex) {
    Hex.clear();
    if (Binary.size() != kGraphSlots)
        RaiseInternalError("ZRT62", "Unexpected binary string length!");
    std::string rest = Binary;
    for (std::size_t i = 0; i < kGraphHexDigits; ++i)
        Hex += IntToHexStr(BaseToInt(CutFirst(rest, 4), 2), 1);
}

void Hex64ToBinary(const std::string& Hex, std::string& Binary) {
    Binary.clear();
    if (Hex.size() != kGraphHexDigits)
        RaiseInternalError("ZRT62", "Unexpected Hex64 string length!");
    for (char digit : Hex)
        Binary += IntToBase(static_cast<std::uint32_t>(HexToInt(std::string(1, digit))), 4, 2);
}

} // namespace foundation
