// A program whose exception nobody catches, linked as swap-demo is linked
// (src/no_demangler.cpp says what a static link gives up). It shows that the
// exception still ends the process at once with a failure status: nothing
// after the throw runs, not even the handler registered here to run at exit,
// which would write to standard output.
#include "text_output.hpp"

#include <cerrno>
#include <cstdlib>

namespace {

void report_exit_handlers_ran() noexcept
{
    static_cast<void>(
        swap_demo::write_all(swap_demo::standard_output_descriptor, "exit handlers ran\n"));
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): the escape is what this program is for.
int main()
{
    if (std::atexit(report_exit_handlers_ran) != 0) {
        return EXIT_FAILURE;
    }
    throw swap_demo::device_error("nobody catches this", EIO);
}
