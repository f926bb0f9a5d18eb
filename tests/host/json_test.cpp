// JSON as the host reads and writes it (moduleinfo.json, automation files): the lenient forms a
// moduleinfo.json may use, broken text refused with the line, column and what was expected,
// written text read back equal, and the differences named by path.
#include <gtest/gtest.h>

#include "json_file.h"

namespace {

// Exercises the host's JSON parser, writer and comparer on text held in memory, plus one read of a
// path that does not exist. A parse fills a value or, when it returns false, an error string in
// which the tests look for a fragment. Later tests build on the parser: the writer's output goes
// back through it, and it supplies both sides of each comparison.
TEST(Json, ReadsTheLenientForms) {
    Json::Value j;
    std::string error;
    ASSERT_TRUE(chost::parseJson("// moduleinfo\n{ \"a\": [1, 2.5, -3e2, ], /* c */ \"b\": "
                                 "{\"t\": true, \"f\": false, \"n\": null,}, \"s\": "
                                 "\"x\\\"\\u00e9\\n\", }",
                                 &j, &error))
        << error;
    ASSERT_TRUE(j.isObject());
    ASSERT_TRUE(j["a"].isArray());
    // The comma after -3e2 must not add a null element, so the count stays at three.
    ASSERT_EQ(j["a"].size(), 3u);
    EXPECT_EQ(j["a"][2].asDouble(), -300.0);
    EXPECT_TRUE(j["b"]["t"].asBool());
    EXPECT_TRUE(j["b"]["n"].isNull());
    EXPECT_EQ(j["s"].asString(), "x\"\xc3\xa9\n");
}

TEST(Json, RefusesBrokenText) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {{"{\"a\": 1, \"a\": 2}", "duplicate key: 'a'"},
                 {"{\"a\" 1}", "missing ':' after object member name"},
                 {"[1 2]", "missing ',' or ']' in array declaration"},
                 {"{\"a\": \"open", "line 1, column 7:"},
                 {"{} x", "extra non-whitespace after JSON value"},
                 {"", "value, object or array expected"},
                 {"{\n  \"a\": ?}", "line 2, column 8: value, object or array expected"}};
    for (const auto& c : cases) {
        Json::Value j;
        std::string error;
        EXPECT_FALSE(chost::parseJson(c.text, &j, &error)) << c.text;
        // A fragment is enough to match, so the unterminated string is checked by position alone:
        // its opening quote is the seventh character. In the last case the question mark is the
        // eighth character of the second line.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
}

TEST(Json, FileErrorsNameTheFile) {
    Json::Value j;
    std::string error;
    EXPECT_FALSE(chost::readJsonFile("/nonexistent/moduleinfo.json", &j, &error));
    EXPECT_NE(error.find("/nonexistent/moduleinfo.json"), std::string::npos) << error;
}

TEST(Json, WrittenTextReadsBackEqual) {
    Json::Value root(Json::objectValue);
    root["Name"] = "a \"quoted\" \\ name \xc3\xa9";
    // This is the largest signed 32-bit integer; 0.25 below is exact in binary, so neither can
    // excuse a rounding difference.
    root["List"].append(2147483647);
    root["List"].append(0.25);
    // The type is given explicitly because a default value would be null, and the empty array
    // would go untested.
    root["Empty"] = Json::Value(Json::arrayValue);
    Json::Value back;
    std::string error;
    const std::string text = chost::writeJson(root);
    ASSERT_TRUE(chost::parseJson(text, &back, &error)) << error << text;
    EXPECT_TRUE(back == root) << text;
}

TEST(Json, DiffNamesEveryPath) {
    Json::Value a, b;
    std::string error;
    ASSERT_TRUE(chost::parseJson(R"({"x": 1, "y": [1, 2], "z": {"k": "v"}})", &a, &error));
    ASSERT_TRUE(chost::parseJson(R"({"x": 2, "y": [1], "z": {"k": "v", "extra": 0}})", &b, &error));
    std::vector<std::string> diffs;
    chost::jsonDiff(a, b, "", &diffs);
    // An array whose length differs gives one line about the count, with no extra line for the
    // missing element. The ASSERT also protects the indexing below.
    ASSERT_EQ(diffs.size(), 3u);
    EXPECT_EQ(diffs[0], ".x: expected 1, found 2");
    EXPECT_EQ(diffs[1], ".y: expected 2 items, found 1");
    EXPECT_EQ(diffs[2], ".z.extra: not expected");
    // Object key order does not matter, nor how a number is written.
    ASSERT_TRUE(chost::parseJson(R"({"z": {"k": "v"}, "y": [1.0, 2], "x": 1})", &b, &error));
    diffs.clear();
    chost::jsonDiff(a, b, "", &diffs);
    // The message is evaluated only when the expectation fails, so diffs[0] is not touched while
    // the vector is empty.
    EXPECT_TRUE(diffs.empty()) << diffs[0];
}

} // namespace
