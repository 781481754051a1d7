#include "text_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <winerror.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

using swap_demo::text_output;

#if defined(_WIN32)
constexpr const char* null_device = "NUL";
#else
constexpr const char* null_device = "/dev/null";
#endif

// A descriptor whose writes reach a temporary file, or fail while the test
// says so: dup2 points it at the file or at a descriptor open only for
// reading, which refuses every write on POSIX systems and Windows alike.
class test_descriptor {
public:
    test_descriptor()
        : file_{std::tmpfile()}, file_descriptor_{file_ != nullptr ? fileno(file_) : -1},
          descriptor_{dup(file_descriptor_)}, read_only_{open(null_device, O_RDONLY)}
    {
    }
    test_descriptor(const test_descriptor&) = delete;
    test_descriptor& operator=(const test_descriptor&) = delete;
    test_descriptor(test_descriptor&&) = delete;
    test_descriptor& operator=(test_descriptor&&) = delete;
    ~test_descriptor()
    {
        close(read_only_);
        close(descriptor_);
        if (file_ != nullptr) {
            static_cast<void>(std::fclose(file_));
        }
    }

    [[nodiscard]] bool ready() const { return descriptor_ >= 0 && read_only_ >= 0; }
    [[nodiscard]] int get() const { return descriptor_; }

    [[nodiscard]] bool fail_writes(bool failing)
    {
        return dup2(failing ? read_only_ : file_descriptor_, descriptor_) >= 0;
    }

    // Everything written so far; call it once, after the writes.
    [[nodiscard]] std::string written() const
    {
        std::string text;
        if (lseek(file_descriptor_, 0, SEEK_SET) != 0) {
            ADD_FAILURE() << "cannot rewind the temporary file";
            return text;
        }
        std::array<char, 256> chunk{};
        for (auto count = read(file_descriptor_, chunk.data(), chunk.size()); count > 0;
             count = read(file_descriptor_, chunk.data(), chunk.size())) {
            text.append(chunk.data(), static_cast<std::size_t>(count));
        }
        return text;
    }

private:
    std::FILE* file_;
    int file_descriptor_;
    int descriptor_;
    int read_only_;
};

// Each row appends its pieces to a text with room for 15 characters: what
// fits is kept in order, the rest is cut off, and the text is always ended by
// a null character.
TEST(FixedText, AppendsTextsAndNumbersUntilFull)
{
    using text = swap_demo::fixed_text<16>;
    struct row {
        const char* name;
        void (*append)(text&);
        std::string_view expected;
    };
    const std::array<row, 9> table{{
        {"nothing", [](text&) {}, ""},
        {"texts", [](text& t) { t.append("ab").append("").append("cd"); }, "abcd"},
        {"numbers", [](text& t) { t.append_decimal(0).append_decimal(-7).append_decimal(42); },
         "0-742"},
        {"text and number", [](text& t) { t.append("line ").append_decimal(10).append(":"); },
         "line 10:"},
        {"exactly full", [](text& t) { t.append("0123456789abcde"); }, "0123456789abcde"},
        {"text too long", [](text& t) { t.append("standard output, line 1"); }, "standard output"},
        {"number cut", [](text& t) { t.append("0123456789ab").append_decimal(-2147483647); },
         "0123456789ab-21"},
        {"full, then more",
         [](text& t) { t.append("0123456789abcdef").append("x").append_decimal(5).append(""); },
         "0123456789abcde"},
        {"both ends of the range",
         [](text& t) {
             t.append_decimal(std::numeric_limits<std::int32_t>::min())
                 .append_decimal(std::numeric_limits<std::int32_t>::max());
         },
         "-21474836482147"},
    }};
    for (const row& r : table) {
        text t;
        r.append(t);
        EXPECT_EQ(t.view(), r.expected) << r.name;
        EXPECT_EQ(std::string_view{t.c_str()}, r.expected) << r.name;
    }
}

// A character or a number given where a text was meant must not compile,
// as it would if append took numbers too and turned 'x' into "120"; a
// number has its own name. The literals are written out, as only a literal
// 0 is a null pointer constant, which a plain build would take for a null
// const char*. And a text_output, which closes its descriptor, cannot be
// copied or moved into a second one that would close it again.
template <typename text, typename piece>
concept appends = requires(text t, piece p)
{
    t.append(p);
};
// Each literal in a concept of its own, as a literal cannot be a template's
// argument and still be a literal.
template <typename text>
concept appends_literal_zero = requires(text t)
{
    t.append(0);
};
template <typename text>
concept appends_literal_character = requires(text t)
{
    t.append('x');
};
template <typename text>
concept appends_literal_long = requires(text t)
{
    t.append(7L);
};
static_assert(appends<swap_demo::fixed_text<16>, std::string_view>);
static_assert(appends<swap_demo::fixed_text<16>, const char*>);
static_assert(!appends<swap_demo::fixed_text<16>, char>);
static_assert(!appends<swap_demo::fixed_text<16>, std::int32_t>);
static_assert(!appends<swap_demo::fixed_text<16>, std::nullptr_t>);
static_assert(!appends_literal_zero<swap_demo::fixed_text<16>>);
static_assert(!appends_literal_character<swap_demo::fixed_text<16>>);
static_assert(!appends_literal_long<swap_demo::fixed_text<16>>);
static_assert(!std::is_copy_constructible_v<text_output>);
static_assert(!std::is_copy_assignable_v<text_output>);
static_assert(!std::is_move_constructible_v<text_output>);
static_assert(!std::is_move_assignable_v<text_output>);

TEST(TextOutput, WritesPiecesAsTheyStand)
{
    test_descriptor descriptor;
    ASSERT_TRUE(descriptor.ready());
    text_output out{descriptor.get(), "test stream"};
    out.write_line(" heading");
    out.write_field(-5);
    out.write_field(std::numeric_limits<std::int32_t>::min());
    out.write_line_feed();
    out.write_field(0);
    EXPECT_EQ(descriptor.written(), " heading\n         -5-2147483648\n          0");
}

TEST(TextOutput, EndUnfinishedLineEndsOnlyAnUnfinishedLine)
{
    struct row {
        const char* name;
        void (*write)(text_output&);
        std::string_view expected;
    };
    const std::array<row, 5> table{{
        {"nothing written", [](text_output&) {}, ""},
        {"empty text", [](text_output& out) { out.write_line(""); }, "\n"},
        {"field left open", [](text_output& out) { out.write_field(7); }, "          7\n"},
        {"line ended",
         [](text_output& out) {
             out.write_field(7);
             out.write_line_feed();
         },
         "          7\n"},
        {"finished twice",
         [](text_output& out) {
             out.write_field(7);
             out.end_unfinished_line();
         },
         "          7\n"},
    }};
    for (const row& r : table) {
        test_descriptor descriptor;
        ASSERT_TRUE(descriptor.ready());
        text_output out{descriptor.get(), "test stream"};
        r.write(out);
        out.end_unfinished_line();
        EXPECT_EQ(descriptor.written(), r.expected) << r.name;
    }
}

// A failed write throws with the place it failed at, and leaves the line
// state as it was: a later end_unfinished_line ends the line exactly when the line
// was unfinished before the failed write.
TEST(TextOutput, FailedWriteSaysWhereAndKeepsLineState)
{
    struct row {
        const char* name;
        void (*before)(text_output&);
        void (*failing)(text_output&);
        std::string_view where;
        std::string_view after_ending;
    };
    const std::array<row, 5> table{{
        {"first text", [](text_output&) {}, [](text_output& out) { out.write_line("abc"); },
         "line 1: cannot write a text", ""},
        {"second field on a line", [](text_output& out) { out.write_field(1); },
         [](text_output& out) { out.write_field(2); }, "line 1: cannot write a value field",
         "          1\n"},
        {"field on a new line", [](text_output& out) { out.write_line("abc"); },
         [](text_output& out) { out.write_field(2); }, "line 2: cannot write a value field",
         "abc\n"},
        {"line feed", [](text_output& out) { out.write_field(1); },
         [](text_output& out) { out.write_line_feed(); }, "line 1: cannot write a line feed",
         "          1\n"},
        {"closing line feed",
         [](text_output& out) {
             out.write_line("a");
             out.write_field(3);
         },
         [](text_output& out) { out.end_unfinished_line(); }, "line 2: cannot write a line feed",
         "a\n          3\n"},
    }};
    const std::string reason = std::strerror(EBADF);
    for (const row& r : table) {
        test_descriptor descriptor;
        ASSERT_TRUE(descriptor.ready());
        text_output out{descriptor.get(), "test stream"};
        r.before(out);
        ASSERT_TRUE(descriptor.fail_writes(true));
        try {
            r.failing(out);
            ADD_FAILURE() << r.name << ": the failed write did not throw";
        } catch (const swap_demo::device_error& error) {
            EXPECT_EQ(error.what(), "test stream, " + std::string{r.where} + ": " + reason)
                << r.name;
        }
        ASSERT_TRUE(descriptor.fail_writes(false));
        out.end_unfinished_line();
        EXPECT_EQ(descriptor.written(), r.after_ending) << r.name;
    }
}

TEST(TextOutput, FailedCloseSaysSo)
{
    const int descriptor = dup(1);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(close(descriptor), 0);
    text_output out{descriptor, "test stream"};
    try {
        out.close();
        ADD_FAILURE() << "closing a closed descriptor did not throw";
    } catch (const swap_demo::device_error& error) {
        EXPECT_EQ(error.what(), "test stream: cannot close: " + std::string{std::strerror(EBADF)});
    }
}

// A pipe whose reader has gone: each platform has its own way to say so, and
// the report must name it as a broken pipe everywhere.
TEST(TextOutput, PipeWithoutReaderIsABrokenPipe)
{
    std::array<int, 2> ends{};
#if defined(_WIN32)
    ASSERT_EQ(_pipe(ends.data(), 256, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(ends.data()), 0);
    // The test's own process must see the failed write, not die of SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
#endif
    ASSERT_EQ(close(ends[0]), 0);
    text_output out{ends[1], "test stream"};
    try {
        out.write_line("abc");
        ADD_FAILURE() << "the write into a pipe without a reader did not throw";
    } catch (const swap_demo::device_error& error) {
        EXPECT_EQ(error.what(),
                  "test stream, line 1: cannot write a text: " + std::string{std::strerror(EPIPE)});
    }
#if !defined(_WIN32)
    EXPECT_EQ(sigaction(SIGPIPE, &previous, nullptr), 0);
#endif
    EXPECT_EQ(close(ends[1]), 0);
}

#if defined(_WIN32)
TEST(TextOutput, WindowsErrorsGiveTheirReason)
{
    struct row {
        unsigned long windows_error;
        int runtime_error_number;
        int expected;
    };
    // The runtime's EINVAL or EACCES stands where it has no entry for the
    // Windows error; a fault the runtime finds itself comes with no Windows
    // error at all.
    const std::array<row, 12> table{{
        {ERROR_NO_DATA, EINVAL, EPIPE},
        {ERROR_PIPE_NOT_CONNECTED, EINVAL, EPIPE},
        {ERROR_BROKEN_PIPE, EPIPE, EPIPE},
        {ERROR_NOT_READY, EINVAL, EIO},
        {ERROR_NOT_READY, EACCES, EIO},
        {ERROR_WRITE_FAULT, EACCES, EIO},
        {ERROR_GEN_FAILURE, EACCES, EIO},
        {ERROR_IO_DEVICE, EINVAL, EIO},
        {ERROR_DISK_FULL, ENOSPC, ENOSPC},
        {ERROR_HANDLE_DISK_FULL, EACCES, ENOSPC},
        {ERROR_ACCESS_DENIED, EACCES, EACCES},
        {0, EBADF, EBADF},
    }};
    for (const row& r : table) {
        EXPECT_EQ(swap_demo::error_number_from_windows(r.windows_error, r.runtime_error_number),
                  r.expected)
            << "Windows error " << r.windows_error << " with errno " << r.runtime_error_number;
    }
}
#endif

TEST(TextOutput, ReportHasItsFixedForm)
{
    test_descriptor descriptor;
    ASSERT_TRUE(descriptor.ready());
    swap_demo::write_report(descriptor.get(), "device_error",
                            "standard output, line 2: cannot write a text: why");
    EXPECT_EQ(descriptor.written(),
              "\nraised device_error : standard output, line 2: cannot write a text: why\n");
}

// A message too long for its buffer is cut short where the buffer ends, and
// the report of it keeps its own form as far as its buffer allows.
TEST(TextOutput, DeviceErrorAndReportCutLongMessagesShort)
{
    const std::string where(300, 'w');
    const swap_demo::device_error error{where, EIO};
    EXPECT_EQ(std::string_view{error.what()}, std::string(191, 'w'));

    test_descriptor descriptor;
    ASSERT_TRUE(descriptor.ready());
    swap_demo::write_report(descriptor.get(), "device_error", where);
    EXPECT_EQ(descriptor.written(), "\nraised device_error : " + std::string(255 - 23, 'w'));
}

}  // namespace
