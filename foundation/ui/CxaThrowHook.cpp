// Every throw of the program passes here: while tracking is on, its stack is
// taken before unwinding loses it. Kept apart from any header that declares
// the runtime's own __cxa_throw.
#include <dlfcn.h>

namespace foundation::ui {
bool ThrowTrackingOn();
void RecordThrow(void* Object, const void* Address);
} // namespace foundation::ui

namespace {

using ThrowFunction = void (*)(void*, void*, void (*)(void*));

ThrowFunction RealThrow() {
    static ThrowFunction real = reinterpret_cast<ThrowFunction>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

} // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    if (foundation::ui::ThrowTrackingOn())
        foundation::ui::RecordThrow(object, __builtin_return_address(0));
    RealThrow()(object, type, destructor);
    __builtin_unreachable();
}
