// Linked into a copy of swap-demo, for the runs in which a standard stream is
// closed, under qemu-user: closing a descriptor in the shell that starts qemu
// closes it for qemu alone, whose own files (the program it loads, among
// them) then take the lowest free descriptors, so that the program's write
// to a "closed" descriptor would reach one of qemu's files. This closes the
// descriptors that the environment's SWAP_DEMO_CLOSED_STREAMS lists (numbers
// separated by commas, as tests/program_runs.sh sets it) inside the emulated
// process itself, before anything of the program runs, so that the program
// meets them closed as it would on the machine itself.
#include <cstdlib>
#include <unistd.h>

namespace {

// The earliest priority a program may give a constructor of its own, so that
// it runs before any constructor of the program's own.
[[gnu::constructor(101)]] void close_listed_streams()
{
    const char* list = std::getenv("SWAP_DEMO_CLOSED_STREAMS");
    if (list == nullptr) {
        std::_Exit(125);
    }
    while (*list != '\0') {
        char* end = nullptr;
        const long descriptor = std::strtol(list, &end, 10);
        if (end == list || descriptor < 0 || descriptor > 2 ||
            close(static_cast<int>(descriptor)) != 0) {
            // An exit status no run of the program gives, for a list this
            // cannot carry out.
            std::_Exit(125);
        }
        list = *end == ',' ? end + 1 : end;
    }
}

}  // namespace
