// The host side's text conversions: well-formed UTF-8 becomes the UTF-16 a plug-in reads, and
// malformed UTF-8 is refused with a message naming the first bad byte, never turned into other
// characters. UTF-16 from a plug-in with an unpaired surrogate is shown with U+FFFD.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "text.h"

using namespace hosttest;

namespace {

TEST(Utf8ToUtf16, WellFormedTextConverts) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {{"250 ms", u"250 ms"},
                 {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
                 {"\xe2\x82\xac", u"\u20ac"},
                 {"\xf0\x9f\x8e\xb5", u"\U0001F3B5"},
                 {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
                 {"", u""}};
    for (const auto& c : cases) {
        std::u16string out;
        std::string error;
        EXPECT_TRUE(hostlib::utf16(c.utf8, &out, &error)) << c.utf8 << ": " << error;
        EXPECT_EQ(out, c.utf16) << c.utf8;
    }
}

TEST(Utf8ToUtf16, MalformedTextIsRefused) {
    const struct {
        const char* name;
        const char* utf8;
        const char* where;
    } cases[] = {
        {"above U+10FFFF", "\xf7\xbf\xbf\xbf", "byte 1: F7 BF BF BF"},
        {"surrogate", "a\xed\xa0\x80", "byte 2: ED A0 80"},
        {"overlong slash", "\xc0\xaf", "byte 1: C0 AF"},
        {"stray continuation", "12\x80", "byte 3: 80"},
        {"cut short", "1\xe2\x82", "byte 2: E2 82"},
        {"missing continuation", "\xc3(", "byte 1: C3 28"},
    };
    for (const auto& c : cases) {
        std::u16string out = u"untouched";
        std::string error;
        EXPECT_FALSE(hostlib::utf16(c.utf8, &out, &error)) << c.name;
        EXPECT_NE(error.find("is not valid UTF-8"), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.where), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Utf16ToUtf8, UnpairedSurrogatesShowAsReplacementCharacters) {
    const char16 pair[] = {u'a', 0xD83C, 0xDFB5, 0};
    EXPECT_EQ(hostlib::utf8(pair), "a\xf0\x9f\x8e\xb5");
    const char16 lone[] = {0xD800, u'x', 0xDC00, 0};
    EXPECT_EQ(hostlib::utf8(lone), "\xef\xbf\xbdx\xef\xbf\xbd");
    const char16 unterminated[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(hostlib::utf8(unterminated), "abcd");
}

// On the command line: a malformed title or value is refused before the plug-in sees it.
TEST(Utf8OnTheCommandLine, MalformedTitleOrValueIsRefused) {
    const std::string dir = scratch();
    writeWav(dir + "/in.wav", {signal(1000, 1)}, 48000);
    for (const std::string& set :
         {std::string("Feedback delay=\xed\xa0\x80"), std::string("Feedback\xc0\xaf delay=3")}) {
        const Outcome r = runHost({"render", combvaneBundle(), "--in", dir + "/in.wav", "--out",
                                   dir + "/out.wav", "--set", set});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("is not valid UTF-8"), std::string::npos) << r.err;
    }
}

} // namespace
