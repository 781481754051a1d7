// Starts a Windows program as Windows starts a process whose parent passes it
// no handle for some of its standard streams, and ends with that program's
// exit status. The tests run it under Wine for the runs in which a stream is
// closed: closing a descriptor in the shell that starts Wine closes it for
// Wine alone, whose own files then take that descriptor, so what the program
// met would depend on which file Wine opened last.
//
// usage: without_standard_handles PROGRAM [ARGUMENT...]
// The streams to withhold are the environment's SWAP_DEMO_CLOSED_STREAMS, a
// list of descriptors separated by commas (0 standard input, 1 standard
// output, 2 standard error), as tests/program_runs.sh sets it; every other
// stream is this launcher's own, passed on. The program's command line is
// this one's, less its first word, as Windows gave it.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The command line that follows the first word of LINE, as Windows' C
// runtime splits a command line's first word: up to the next quote where it
// begins with one, otherwise up to the first space or tab.
const char* after_first_word(const char* line)
{
    if (*line == '"') {
        const char* end = std::strchr(line + 1, '"');
        line = end != nullptr ? end + 1 : line + std::strlen(line);
    } else {
        line += std::strcspn(line, " \t");
    }
    return line + std::strspn(line, " \t");
}

// Whether the list of descriptors names DESCRIPTOR.
bool withheld(const char* list, char descriptor)
{
    for (const char* item = list; *item != '\0'; item += std::strcspn(item, ",")) {
        item += std::strspn(item, ",");
        if (item[0] == descriptor && (item[1] == ',' || item[1] == '\0')) {
            return true;
        }
    }
    return false;
}

// The handle the program is given for one of its standard streams: none, or
// this launcher's own, duplicated as inheritable, as the program can be
// given only handles that it inherits.
HANDLE handle_for(const char* list, char descriptor, DWORD standard)
{
    if (withheld(list, descriptor)) {
        return nullptr;
    }
    HANDLE own = GetStdHandle(standard);
    HANDLE inherited = nullptr;
    if (own == nullptr || own == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &inherited, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return inherited;
}

}  // namespace

int main()
{
    // An exit status no run of the program gives, for a launcher that could
    // not start it.
    constexpr int cannot_start = 125;
    char list[64] = "";
    const DWORD length = GetEnvironmentVariableA("SWAP_DEMO_CLOSED_STREAMS", list, sizeof list);
    if (length == 0 || length >= sizeof list) {
        std::fputs("without_standard_handles: SWAP_DEMO_CLOSED_STREAMS names no stream\n", stderr);
        return cannot_start;
    }
    // CreateProcess may write into the command line it is given.
    char command_line[32768];
    const char* arguments = after_first_word(GetCommandLineA());
    if (*arguments == '\0' || std::strlen(arguments) >= sizeof command_line) {
        std::fputs("usage: without_standard_handles PROGRAM [ARGUMENT...]\n", stderr);
        return cannot_start;
    }
    std::strcpy(command_line, arguments);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handle_for(list, '0', STD_INPUT_HANDLE);
    startup.hStdOutput = handle_for(list, '1', STD_OUTPUT_HANDLE);
    startup.hStdError = handle_for(list, '2', STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "without_standard_handles: cannot start %s: error %lu\n", command_line,
                     GetLastError());
        return cannot_start;
    }
    DWORD status = cannot_start;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &status)) {
        std::fprintf(stderr, "without_standard_handles: cannot learn how %s ended: error %lu\n",
                     command_line, GetLastError());
        return cannot_start;
    }
    return static_cast<int>(status);
}
