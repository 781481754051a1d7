// The pieces of swap-demo that its tests reach: the value field, the fixed
// text its messages are formed in, the failure a write raises, the output
// stream that knows its line state, and the report.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <type_traits>

#if defined(_WIN32)
#include <io.h>
#include <winerror.h>
#else
#include <unistd.h>
#endif

namespace swap_demo {

// A sign and the ten digits of the most negative value: every 32-bit value
// fits, so every field has exactly this width and its digits end at the right.
inline constexpr std::size_t value_field_width = 11;
static_assert(std::numeric_limits<std::int32_t>::digits10 + 2 == value_field_width);

using value_field_text = std::array<char, value_field_width>;

// The decimal form of `value`, minus sign directly before the first digit,
// right-justified with spaces.
[[nodiscard]] inline value_field_text value_field(std::int32_t value) noexcept
{
    value_field_text digits{};
    // The field is wide enough for any value, so to_chars cannot run out of room.
    char* const digits_end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    value_field_text field{};
    field.fill(' ');
    std::copy(digits.data(), digits_end, field.end() - (digits_end - digits.data()));
    return field;
}

// A text of at most `capacity` - 1 characters, kept in a buffer of its own
// and always ended by a null character. Texts and numbers are appended in
// turn, and whatever no longer fits is cut off, so that a message is formed
// without the heap and without a formatter. A number has a name of its own,
// append_decimal, so that a character given to append is refused where it
// was meant as text, instead of being taken for its code.
template <std::size_t capacity> class fixed_text {
public:
    static_assert(capacity > 0, "a fixed text needs room for its ending null");

    fixed_text& append(std::string_view text) noexcept
    {
        const std::size_t taken = std::min(text.size(), capacity - 1 - size_);
        std::copy_n(text.data(), taken, characters_.data() + size_);
        size_ += taken;
        return *this;
    }

    // Every number is refused at compile time, whatever the warnings: a
    // character would otherwise be refused only by chance of the
    // conversions, and the literal 0, a null pointer constant, would become
    // a null const char* and then a string_view of strlen(nullptr).
    template <typename number>
    requires std::is_arithmetic_v<number> fixed_text& append(number) = delete;
    // A null pointer, which string_view would measure with strlen, too.
    fixed_text& append(std::nullptr_t) = delete;

    // The number in decimal, as its value field shows it without the spaces.
    fixed_text& append_decimal(std::int32_t number) noexcept
    {
        const value_field_text field = value_field(number);
        std::string_view digits{field.data(), field.size()};
        digits.remove_prefix(digits.find_first_not_of(' '));
        return append(digits);
    }

    [[nodiscard]] std::string_view view() const noexcept { return {characters_.data(), size_}; }
    [[nodiscard]] const char* c_str() const noexcept { return characters_.data(); }

private:
    // Null characters wherever nothing has been appended yet, so that the
    // text is ended wherever it stops.
    std::array<char, capacity> characters_{};
    std::size_t size_ = 0;
};

// A write to (or the closing of) an output stream failed. The message says
// where that was seen and gives the operating system's reason. It is kept in
// a fixed buffer, so that forming, copying and reporting the failure never
// use the heap; only the throw itself allocates, as every throw does, the
// exception object that the C++ runtime carries to the handler (from its
// emergency reserve when the heap is exhausted). A message too long for the
// buffer is cut short, and what remains still says where the failure was
// seen.
class device_error : public std::exception {
public:
    device_error(std::string_view where, int error_number) noexcept
    {
        message_.append(where).append(": ").append(std::strerror(error_number));
    }

    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    fixed_text<192> message_;
};

// The descriptors of the standard streams, as the C runtime numbers them.
inline constexpr int standard_output_descriptor = 1;
inline constexpr int standard_error_descriptor = 2;

#if defined(_WIN32)
// The errno value for the Windows error behind a failed write or close. The C
// runtime's own table lacks most of the errors a write can meet: it gives
// EINVAL for a pipe whose reader has gone, and EINVAL or EACCES for a device's
// I/O error, so that a report would name the wrong reason. Those are
// translated here; any other Windows error (or none, when the runtime found
// the fault itself, such as a descriptor that is not open) keeps the
// runtime's value. The reason is then the C runtime's strerror text, which
// is the same plain ASCII in every Windows language, unlike the system's own
// messages.
[[nodiscard]] constexpr int error_number_from_windows(unsigned long windows_error,
                                                      int runtime_error_number) noexcept
{
    switch (windows_error) {
    // Windows answers a write into a pipe without a reader with
    // ERROR_NO_DATA, Wine with ERROR_PIPE_NOT_CONNECTED.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_NOT_READY:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return EIO;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return runtime_error_number;
    }
}

// Makes one call of the C runtime and, when it fails, leaves in errno the
// reason that the Windows error behind it gives. The runtime's record of the
// last Windows error is cleared first, so that an earlier call's error is
// never taken for this one's.
template <typename runtime_call> [[nodiscard]] int call_windows_runtime(runtime_call call) noexcept
{
    _doserrno = 0;
    const int result = call();
    if (result < 0) {
        errno = error_number_from_windows(_doserrno, errno);
    }
    return result;
}
#endif

// One call of the C runtime's unbuffered write: POSIX write, or on Windows
// _write, which ends each line with CR LF on a text-mode descriptor such as
// standard output, as the platform's text streams do.
[[nodiscard]] inline long long write_some(int descriptor, const char* data,
                                          std::size_t size) noexcept
{
#if defined(_WIN32)
    return call_windows_runtime(
        [&] { return _write(descriptor, data, static_cast<unsigned int>(size)); });
#else
    return ::write(descriptor, data, size);
#endif
}

// The C runtime's close: POSIX close, or _close on Windows.
[[nodiscard]] inline int close_descriptor(int descriptor) noexcept
{
#if defined(_WIN32)
    return call_windows_runtime([&] { return _close(descriptor); });
#else
    return ::close(descriptor);
#endif
}

// Writes all of `data`, continuing after a partial write or an interrupted
// call, until it is written or a call fails. Returns false, with errno set,
// when a call fails.
[[nodiscard]] inline bool write_all(int descriptor, std::string_view data) noexcept
{
    while (!data.empty()) {
        const long long written = write_some(descriptor, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        // A call that takes nothing of a piece would be made again forever;
        // only a device that can take no more answers so.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        // Never past the piece's end, whatever count the runtime reports
        // (a text-mode write adds a CR to each line feed it passes on).
        data.remove_prefix(std::min(static_cast<std::size_t>(written), data.size()));
    }
    return true;
}

// A text stream on a file descriptor that remembers whether its current line
// is unfinished, so that the end of the run can end it, and which line it is
// on, so that a failure can say where it happened. Nothing is buffered: each
// piece is handed to the system as it is written, so a failure shows at the
// write that caused it. Every write is checked: one that fails throws
// device_error and leaves the line state as it was. It can be neither copied
// nor moved: closing is its own, and a second object on the same descriptor
// would close it twice.
class text_output {
public:
    text_output(int descriptor, std::string_view name) noexcept
        : descriptor_{descriptor}, name_{name}
    {
    }
    text_output(const text_output&) = delete;
    text_output& operator=(const text_output&) = delete;
    text_output(text_output&&) = delete;
    text_output& operator=(text_output&&) = delete;
    ~text_output() = default;

    void write_line(std::string_view text)
    {
        write(text, "a text");
        write_line_feed();
    }

    void write_field(std::int32_t value)
    {
        const value_field_text field = value_field(value);
        write({field.data(), field.size()}, "a value field");
    }

    // Ends the current line with a line feed, whatever it holds.
    void write_line_feed()
    {
        write("\n", "a line feed");
        line_unfinished_ = false;
        ++line_number_;
    }

    // Ends the current line if anything has been written to it since the last
    // line feed; an ended line gets nothing more.
    void end_unfinished_line()
    {
        if (line_unfinished_) {
            write_line_feed();
        }
    }

    // Closing can report what no write did, such as an error the system only
    // detects when the last reference to the file goes away.
    void close()
    {
        if (close_descriptor(descriptor_) != 0) {
            const int error_number = errno;
            fixed_text<96> where;
            where.append(name_).append(": cannot close");
            throw device_error(where.view(), error_number);
        }
    }

private:
    void write(std::string_view piece, std::string_view kind)
    {
        if (!write_all(descriptor_, piece)) {
            const int error_number = errno;
            fixed_text<96> where;
            where.append(name_)
                .append(", line ")
                .append_decimal(line_number_)
                .append(": cannot write ")
                .append(kind);
            throw device_error(where.view(), error_number);
        }
        line_unfinished_ = true;
    }

    int descriptor_;
    std::string_view name_;
    int line_number_ = 1;
    bool line_unfinished_ = false;
};

// Writes the one report of a failed run: a line feed, "raised ", the failure's
// name, " : " and its message, and a line feed, as a single piece so that it
// cannot be interleaved or cut apart between writes.
inline void write_report(int descriptor, std::string_view failure_name,
                         std::string_view message) noexcept
{
    fixed_text<256> report;
    report.append("\nraised ").append(failure_name).append(" : ").append(message).append("\n");
    // A report that cannot be written has nowhere left to go; the exit status
    // still tells the caller that the run failed.
    static_cast<void>(write_all(descriptor, report.view()));
}

}  // namespace swap_demo
