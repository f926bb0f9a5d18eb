// The JSON reader and writer behind moduleinfo.json.
#include <gtest/gtest.h>

#include "json.h"

namespace {

TEST(Json, ReadsTheLenientForms) {
    chost::Json j;
    std::string error;
    ASSERT_TRUE(chost::parseJson("// moduleinfo\n{ \"a\": [1, 2.5, -3e2, ], /* c */ \"b\": "
                                 "{\"t\": true, \"f\": false, \"n\": null,}, \"s\": "
                                 "\"x\\\"\\u00e9\\n\", }",
                                 &j, &error))
        << error;
    ASSERT_EQ(j.kind, chost::Json::Kind::Object);
    const chost::Json* a = j.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[2].number, -300.0);
    EXPECT_TRUE(j.find("b")->find("t")->boolean);
    EXPECT_EQ(j.find("b")->find("n")->kind, chost::Json::Kind::Null);
    EXPECT_EQ(j.find("s")->string, "x\"\xc3\xa9\n");
}

TEST(Json, RefusesBrokenText) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {{"{\"a\": 1, \"a\": 2}", "duplicate key \"a\""},
                 {"{\"a\" 1}", "':' expected"},
                 {"[1 2]", "',' or ']' expected"},
                 {"{\"a\": \"open", "unterminated string"},
                 {"{} x", "text after the value"},
                 {"", "value expected"},
                 {"{\n  \"a\": ?}", "line 2, column 8"}};
    for (const auto& c : cases) {
        chost::Json j;
        std::string error;
        EXPECT_FALSE(chost::parseJson(c.text, &j, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
}

TEST(Json, WrittenTextReadsBackEqual) {
    chost::Json root = chost::Json::makeObject();
    root.add("Name", chost::Json::makeString("a \"quoted\" \\ name"));
    chost::Json& list = root.add("List", chost::Json::makeArray());
    list.push(chost::Json::makeNumber(2147483647));
    list.push(chost::Json::makeNumber(0.25));
    root.add("Empty", chost::Json::makeArray());
    chost::Json back;
    std::string error;
    ASSERT_TRUE(chost::parseJson(root.dump(), &back, &error)) << error << root.dump();
    EXPECT_TRUE(back == root);
}

TEST(Json, DiffNamesEveryPath) {
    chost::Json a, b;
    std::string error;
    ASSERT_TRUE(chost::parseJson(R"({"x": 1, "y": [1, 2], "z": {"k": "v"}})", &a, &error));
    ASSERT_TRUE(chost::parseJson(R"({"x": 2, "y": [1], "z": {"k": "v", "extra": 0}})", &b, &error));
    std::vector<std::string> diffs;
    chost::jsonDiff(a, b, "", &diffs);
    ASSERT_EQ(diffs.size(), 3u);
    EXPECT_EQ(diffs[0], ".x: expected 1, found 2");
    EXPECT_EQ(diffs[1], ".y: expected 2 items, found 1");
    EXPECT_EQ(diffs[2], ".z.extra: not expected");
    // Object key order does not matter.
    ASSERT_TRUE(chost::parseJson(R"({"z": {"k": "v"}, "y": [1, 2], "x": 1})", &b, &error));
    EXPECT_TRUE(a == b);
}

} // namespace
