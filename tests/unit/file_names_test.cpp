/*
 * Checks how paths are split and shortened to DOS names, which names count as plain file names,
 * and how Unix times turn into packed DOS stamps and back.
 */
#include <gtest/gtest.h>

#include "platform/dos_time.hpp"
#include "platform/file_names.hpp"

namespace vx {

TEST(FileNames, SplitByDosRules) {
    struct Case {
        const char* path;
        const char *drive, *dir, *name, *ext;
        bool altered;
    };
    // The last dot starts the extension and earlier ones become underscores, so A.B.C gives A_B
    // and .C; a dot in a directory does not count. The altered flag tells that the name or
    // extension was cut or changed.
    const Case cases[] = {
        {"REPORT.TXT", "", "", "REPORT", ".TXT", false},
        {"C:\\MAIL\\REPORT.L01", "C:", "\\MAIL\\", "REPORT", ".L01", false},
        {"mail/sub/x.c01", "", "mail/sub/", "x", ".c01", false},
        {"REPORT", "", "", "REPORT", "", false},
        {"REPORT.ERRX", "", "", "REPORT", ".ERR", true},
        {"VERYLONGNAME.TXT", "", "", "VERYLONG", ".TXT", true},
        {"MY FILE.TXT", "", "", "MY_FILE", ".TXT", true},
        {"A.B.C", "", "", "A_B", ".C", true},
        {"DIR.X/NAME", "", "DIR.X/", "NAME", "", false},
    };
    for (const Case& c : cases) {
        SplitName s = split_path(c.path);
        EXPECT_STREQ(s.drive, c.drive) << c.path;
        EXPECT_STREQ(s.dir, c.dir) << c.path;
        EXPECT_STREQ(s.name, c.name) << c.path;
        EXPECT_STREQ(s.ext, c.ext) << c.path;
        EXPECT_EQ(s.altered, c.altered) << c.path;
    }
}

TEST(FileNames, PlainNamesStayInTheDirectory) {
    for (const char* good : {"DATA.ZIP", "A", "x..y"}) EXPECT_TRUE(is_plain_file_name(good)) << good;
    for (const char* bad : {"", ".", "..", "../X", "/etc/x", "A\\B", "C:X"}) EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

TEST(DosTime, RoundTripAndTheEarliestStamp) {
    // Unix time 0 lies before 1980, where DOS stamps begin, so it is raised to the earliest one.
    EXPECT_EQ(dos_time_from_unix(0), dos_time_1980);
    // The seconds are even on purpose: a stamp counts them in twos, 58 as 29, so an odd second
    // could not come back.
    const std::time_t t = local_time_of(2026, 12, 22, 10, 11, 58);
    std::uint32_t dos = dos_time_from_unix(t);
    EXPECT_EQ(dos >> 16, (46u << 9) | (12u << 5) | 22u);
    EXPECT_EQ(dos & 0xFFFF, (10u << 11) | (11u << 5) | 29u);
    EXPECT_EQ(unix_from_dos_time(dos), t);
}

}  // namespace vx
