#include "text_output.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <sys/types.h>
#endif

namespace {

// Reads back everything written to a stream opened by std::tmpfile.
std::string contents_of(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

TEST(TextOutput, WritesPiecesAsTheyStand)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    swap_demo::text_output out{file, "test stream"};
    out.write_line(" heading");
    out.write_field(-5);
    out.write_field(std::numeric_limits<std::int32_t>::min());
    out.end_line();
    out.write_field(0);
    EXPECT_EQ(contents_of(file), " heading\n         -5-2147483648\n          0");
    std::fclose(file);
}

TEST(TextOutput, FinishLineEndsOnlyAnUnfinishedLine)
{
    struct row {
        const char* name;
        void (*write)(swap_demo::text_output&);
        const char* expected;
    };
    const std::array<row, 5> table{{
        {"nothing written", [](swap_demo::text_output&) {}, ""},
        {"empty text only", [](swap_demo::text_output& out) { out.write_line(""); }, "\n"},
        {"field left open", [](swap_demo::text_output& out) { out.write_field(7); }, "          7\n"},
        {"line ended",
         [](swap_demo::text_output& out) {
             out.write_field(7);
             out.end_line();
         },
         "          7\n"},
        {"finished twice",
         [](swap_demo::text_output& out) {
             out.write_field(7);
             out.finish_line();
         },
         "          7\n"},
    }};
    for (const row& r : table) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        swap_demo::text_output out{file, "test stream"};
        r.write(out);
        out.finish_line();
        EXPECT_EQ(contents_of(file), r.expected) << r.name;
        std::fclose(file);
    }
}

TEST(TextOutput, ReportHasItsFixedForm)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    swap_demo::write_report(file, "device_error", "standard output, line 2: cannot write a text: why");
    EXPECT_EQ(contents_of(file),
              "\nraised device_error : standard output, line 2: cannot write a text: why\n");
    std::fclose(file);
}

#if defined(__GLIBC__)

// A stream whose writes succeed or fail as the test says, keeping what got
// through, so that a test can fail one write and watch what follows it.
class scripted_stream {
public:
    scripted_stream()
        : file_{fopencookie(this, "w", cookie_io_functions_t{nullptr, &write, nullptr, nullptr})}
    {
        if (file_ != nullptr) {
            std::setvbuf(file_, nullptr, _IONBF, 0);
        }
    }
    scripted_stream(const scripted_stream&) = delete;
    scripted_stream& operator=(const scripted_stream&) = delete;
    ~scripted_stream()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    [[nodiscard]] std::FILE* file() const { return file_; }
    void fail_writes(bool failing) { failing_ = failing; }
    [[nodiscard]] const std::string& written() const { return written_; }

private:
    static ssize_t write(void* cookie, const char* data, std::size_t size)
    {
        auto& self = *static_cast<scripted_stream*>(cookie);
        // glibc takes a short count as the failure; -1 would be read as a
        // count of its own.
        if (self.failing_) {
            errno = EIO;
            return 0;
        }
        self.written_.append(data, size);
        return static_cast<ssize_t>(size);
    }

    std::string written_;
    bool failing_ = false;
    std::FILE* file_;
};

// A failed write throws with the place it failed at, and leaves the line
// state as it was: a later finish_line ends the line exactly when the line
// was unfinished before the failed write.
TEST(TextOutput, FailedWriteSaysWhereAndKeepsLineState)
{
    using swap_demo::text_output;
    struct row {
        const char* name;
        void (*before)(text_output&);
        void (*failing)(text_output&);
        std::string_view where;
        std::string_view after_finish;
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
         [](text_output& out) { out.end_line(); }, "line 1: cannot write a line feed",
         "          1\n"},
        {"closing line feed",
         [](text_output& out) {
             out.write_line("a");
             out.write_field(3);
         },
         [](text_output& out) { out.finish_line(); }, "line 2: cannot write a line feed",
         "a\n          3\n"},
    }};
    const std::string reason = std::strerror(EIO);
    for (const row& r : table) {
        scripted_stream stream;
        ASSERT_NE(stream.file(), nullptr);
        text_output out{stream.file(), "test stream"};
        r.before(out);
        stream.fail_writes(true);
        try {
            r.failing(out);
            ADD_FAILURE() << r.name << ": the failed write did not throw";
        } catch (const swap_demo::device_error& error) {
            EXPECT_EQ(error.what(), "test stream, " + std::string{r.where} + ": " + reason) << r.name;
        }
        stream.fail_writes(false);
        out.finish_line();
        EXPECT_EQ(stream.written(), r.after_finish) << r.name;
    }
}

#endif

}  // namespace
