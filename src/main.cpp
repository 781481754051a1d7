// swap-demo: shows two values, exchanges them with a local swap, and shows
// them again. All that can fail is a write to, or the close of, standard
// output; such a failure travels here as device_error, and main alone decides
// the report and the exit status.
#include "text_output.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// The failure that the report on standard error names.
struct run_failure {
    std::string_view name;
    swap_demo::device_error error;
};

}  // namespace

int main()
{
    using swap_demo::device_error;

    // Both streams are written straight to their descriptors: nothing is
    // buffered, so each piece reaches the system as it is written and a
    // failure is seen at the write that caused it, never later at exit.
    swap_demo::text_output standard_output{swap_demo::standard_output_descriptor,
                                           "standard output"};
    std::optional<run_failure> failure;

    try {
        const auto swap = [](std::int32_t& x, std::int32_t& y) noexcept {
            const std::int32_t temporary = x;
            x = y;
            y = temporary;
        };

        std::int32_t a = 42;
        std::int32_t b = -7;

        standard_output.write_line(" before swap:  a     b");
        standard_output.write_field(a);
        standard_output.write_field(b);
        standard_output.write_line_feed();

        swap(a, b);

        standard_output.write_line(" after swap:  a     b");
        standard_output.write_field(a);
        standard_output.write_field(b);
        // This line is left unfinished on purpose: closing standard output ends it.
    } catch (const device_error& error) {
        failure = run_failure{"device_error", error};
    }

    // The end of the run. Standard error needs no line ended here: nothing is
    // written to it before the report. The unfinished line of standard output
    // is ended even after a failed write, and if that line feed fails too, its
    // failure replaces the earlier one in the report, as the later failure and
    // the last output lost. Closing is left out after a failure: the run has
    // already failed and its report says where output was lost, which an
    // error that only closing detects would hide; the process releases the
    // descriptor at exit.
    try {
        standard_output.end_unfinished_line();
        if (!failure) {
            standard_output.close();
        }
    } catch (const device_error& error) {
        failure = run_failure{"close_error", error};
    }

    if (!failure) {
        return EXIT_SUCCESS;
    }
    swap_demo::write_report(swap_demo::standard_error_descriptor, failure->name,
                            failure->error.what());
    return EXIT_FAILURE;
}
