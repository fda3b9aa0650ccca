/*
 * Checks that CRC-13 results and table entries stay below 0x2000, and that the digit alphabet and
 * its reverse table agree.
 */
#include <gtest/gtest.h>

#include "format/check_code.hpp"

namespace vx {

TEST(CheckCode, ResultsStayBelow13Bits) {
    unsigned char bytes[72];
    for (unsigned seed = 0; seed < 2000; ++seed) {
        for (int i = 0; i < 72; ++i) bytes[i] = static_cast<unsigned char>((seed * 131 + i * 29) ^ (seed >> 3));
        EXPECT_LT(crc13(bytes, 72), 0x2000);
    }
    EXPECT_EQ(*std::max_element(crc13_table.begin(), crc13_table.end()), 0x1FE1);
}

TEST(DigitAlphabet, EveryCodeOutsideTheFortyHasADigit) {
    // With the 33 codes up to 0x20, these seven make the forty; the other 216 are digits.
    const unsigned outside[] = {0x2A, 0x7F, 0x91, 0x93, 0xFD, 0xFE, 0xFF};
    for (unsigned c = 0; c < 256; ++c) {
        bool is_outside = c <= 0x20 || std::find(std::begin(outside), std::end(outside), c) != std::end(outside);
        if (is_outside)
            EXPECT_EQ(digit_value[c], not_a_digit) << c;
        else
            EXPECT_LT(digit_value[c], 216) << c;
    }
    // Going from digit to code and back also proves that no two digits share a code.
    for (unsigned d = 0; d < 216; ++d) EXPECT_EQ(digit_value[digit_alphabet[d]], d);
    for (unsigned d = 33; d <= 126; ++d)
        if (d != 42) {
            EXPECT_EQ(digit_alphabet[d], d);
        }
}

}  // namespace vx
