// Linked statically, a program of this project leaves out libstdc++'s C++
// demangler, a large piece of code that it would otherwise carry whole for
// the sake of one caller, which nothing but a bug makes run.
//
// The demangler's one caller here is libstdc++'s default terminate handler,
// the verbose one, which runs only when an exception escapes main: in
// swap-demo that can only come of a bug, since main catches every failure the
// program raises. The handler prints the exception's type and its what(), and
// then abort ends the process. The linker sends the handler's call of
// __cxa_demangle here instead (`-Wl,--wrap=__cxa_demangle`, in
// CMakeLists.txt), and this answers as the demangler answers for a name it
// cannot read. So what is given up is only the readable form of that type's
// name: the handler prints the name as the compiler mangled it
// (N9swap_demo12device_errorE, not swap_demo::device_error), and still prints
// what() and still ends the process at once with abort's failure status, as
// the test uncaught_throw shows on every target.
#include <cstddef>

// The name is the one the linker's --wrap gives the replacement, and the
// signature that of __cxa_demangle in the C++ ABI.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" char* __wrap___cxa_demangle(const char* /*mangled_name*/, char* /*output_buffer*/,
                                       std::size_t* /*length*/, int* status) noexcept
{
    // The ABI's status for a name that is not a valid mangled name: the
    // caller then falls back to the name as it stands.
    constexpr int name_not_demangled = -2;
    if (status != nullptr) {
        *status = name_not_demangled;
    }
    return nullptr;
}
