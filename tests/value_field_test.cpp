/*
 * Checks that the text made by swap_demo::value_field matches a signed 32-bit decimal
 * right-justified in 11 characters. One test compares it with snprintf over generated values
 * around each power of ten. The other compares it with literal strings, so the expected layout
 * does not rest on snprintf alone. Both go through field_of, which turns the field into a
 * std::string for comparison.
 */
#include "text_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// The field as printf forms it: a right-justified decimal 11 characters wide.
std::string printf_field(std::int32_t value)
{
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%11d", static_cast<int>(value));
    // The length from snprintf leaves out the terminating null. The widest value, -2147483648,
    // fills all 11 characters.
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string field_of(std::int32_t value)
{
    const swap_demo::value_field_text field = swap_demo::value_field(value);
    return {field.data(), field.size()};
}

// Every digit count from one to ten, on both sides of each power of ten, both
// signs, and the two ends of the range.
std::vector<std::int32_t> values_at_digit_boundaries()
{
    std::vector<std::int32_t> values{0, std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::min() + 1};
    // The 64-bit counter lets the last step reach 10,000,000,000 and end the loop; 32 bits would
    // overflow there.
    for (std::int64_t power = 1; power <= 1'000'000'000; power *= 10) {
        // For power 100 this gives 99, 100, 101 and 203, so both two and three digits are covered.
        for (const std::int64_t value : {power - 1, power, power + 1, 2 * power + 3}) {
            if (value <= std::numeric_limits<std::int32_t>::max()) {
                values.push_back(static_cast<std::int32_t>(value));
                values.push_back(static_cast<std::int32_t>(-value));
            }
        }
    }
    return values;
}

TEST(ValueField, MatchesPrintfAcrossDigitCounts)
{
    for (const std::int32_t value : values_at_digit_boundaries()) {
        EXPECT_EQ(field_of(value), printf_field(value)) << "value " << value;
    }
}

TEST(ValueField, KnownFields)
{
    struct known {
        std::int32_t value;
        const char* field;
    };
    // The sign sits next to the digits, after the padding: -123456 takes seven characters, so four
    // spaces come first.
    const std::array<known, 10> table{{
        {0, "          0"},
        {1, "          1"},
        {-1, "         -1"},
        {9, "          9"},
        {10, "         10"},
        {-10, "        -10"},
        {42, "         42"},
        {-123456, "    -123456"},
        {std::numeric_limits<std::int32_t>::max(), " 2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    }};
    for (const known& row : table) {
        EXPECT_EQ(field_of(row.value), row.field) << "value " << row.value;
    }
}

}  // namespace
