// A program's start: ends with 0 when the rights check lets it go on, 1 when
// it must end.
#include "foundation/core/AdminRights.h"

int main() {
    return foundation::CheckIsAdminRights() ? 0 : 1;
}
