/*
 * Tests the rules that accept or refuse a polished text, as plain function calls with no field,
 * clock or network. The number scanner is tested alone, then isSafeResult is run through a table
 * of dictations and answers placed on both sides of its limits. The last test sets the terms that
 * go into a request against the terms the rules test, which are not the same set.
 */
#include <gtest/gtest.h>

#include "ParlivoAI/DeepSeekTextPolishingClient.h"
#include "platform/core/Json.h"

using namespace farvox;
using namespace farvox::ai;

namespace {

// With the defaults the term is subject to the protected-term rule, and either flag can take it
// out. The parameters name enabled before isProtected while the aggregate below takes them the
// other way round; both are bool, so a swap would compile without a word.
ProgrammingTerm protectedTerm(std::string canonical, std::vector<std::string> aliases,
                              bool enabled = true, bool isProtected = true) {
    return ProgrammingTerm{core::Uuid::random(),
                           std::move(canonical),
                           std::move(aliases),
                           ProgrammingTermKind::branch,
                           true,
                           isProtected,
                           enabled};
}

// The fill constructor of std::string repeats a single byte, while a character such as "中" takes
// three in UTF-8.
std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

}  // namespace

TEST(PolishSafetyRulesTest, NumberTokensTakeTheLongestRunsIncludingFullWidthDigits) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // A separator belongs to a number only between digits: "1,000" stays whole, but the full stop
    // after 3 is left out. Letters split runs, so "a1b22" gives two tokens. Full-width digits come
    // back as written and are not turned into ASCII, and number words in either script give
    // nothing.
    for (const auto& [text, tokens] :
         std::vector<Case>{{"version 2.0.1 at 10:30", {"2.0.1", "10:30"}},
                           {"1,000 and 3.", {"1,000", "3"}},
                           {"１２３ items, 五 and five", {"１２３"}},
                           {"a1b22", {"1", "22"}},
                           {"no digits", {}}}) {
        EXPECT_EQ(numberTokens(text), tokens) << text;
    }
}

// The answer is a bare yes or no, so a refused case should break one rule and keep the others;
// otherwise another rule could hide a change in the one it names.
TEST(PolishSafetyRulesTest, RulesAcceptOrRefuseInTheirOrder) {
    // The two lengths lie on either side of the point where the limit starts to grow. A dictation
    // of 50 allows 200 characters, more than three times its length, and one of 100 allows 300,
    // exactly three times.
    const std::string fifty(50, 'd');
    const std::string hundred(100, 'd');
    // Sixteen characters is the shortest context whose echo is refused; the table has a case with
    // 15 as its neighbour.
    const std::string context16 = "0123456789abcdef";
    struct Case {
        std::string name;
        // The strings are, in order, application name, application identifier, text before, text
        // after and dictation, followed by the terms.
        DeepSeekPolishInput input;
        std::string refined;
        bool safe;
    };
    // Some sums behind the cases: a space, 199 letters and a line break make 201 characters, one
    // too many, while 200 times "中" is 600 bytes but still 200 characters. In the last case the
    // dictation of 100 allows 300 characters, so the 299 letters pass the length rule, and they
    // pass the echo rule because the context of 300 is not there in full.
    const std::vector<Case> cases{
        {"empty text", {"", "", "", "", "hello", {}}, "", false},
        {"200 characters for a dictation of 50",
         {"", "", "", "", fifty, {}},
         std::string(200, 'x'),
         true},
        {"201 characters for a dictation of 50",
         {"", "", "", "", fifty, {}},
         std::string(201, 'x'),
         false},
        {"300 characters for a dictation of 100",
         {"", "", "", "", hundred, {}},
         std::string(300, 'x'),
         true},
        {"301 characters for a dictation of 100",
         {"", "", "", "", hundred, {}},
         std::string(301, 'x'),
         false},
        {"spaces count toward the length",
         {"", "", "", "", fifty, {}},
         " " + std::string(199, 'x') + "\n",
         false},
        {"graphemes, not bytes, are counted", {"", "", "", "", fifty, {}}, repeat("中", 200), true},
        {"code fence inside a sentence", {"", "", "", "", "hi", {}}, "say ```hi", false},
        {"echoed reply object", {"", "", "", "", "hi", {}}, "x {\"refinedText\":\"hi\"}", false},
        {"version and time kept",
         {"", "", "", "", "ship 2.0.1 at 10:30", {}},
         "Ship 2.0.1 at 10:30.",
         true},
        {"version rewritten",
         {"", "", "", "", "ship 2.0.1 at 10:30", {}},
         "Ship 2.01 at 10:30.",
         false},
        {"full-width colon in the time", {"", "", "", "", "at 10:30", {}}, "At 10：30.", false},
        {"thousands without the comma", {"", "", "", "", "pay 1,000", {}}, "Pay 1000.", false},
        {"a repeated number once is enough", {"", "", "", "", "3 and 3", {}}, "3 twice", true},
        {"numbers in words are not numbers", {"", "", "", "", "five and 五", {}}, "5", true},
        {"full-width digits are numbers", {"", "", "", "", "１２", {}}, "12", false},
        {"protected term spoken in other case needs its text",
         {"",
          "",
          "",
          "",
          "merge FEATURE LOGIN now",
          {protectedTerm("feature/login", {"feature login"})}},
         "Merge feature login now.",
         false},
        {"protected term kept",
         {"",
          "",
          "",
          "",
          "merge feature login",
          {protectedTerm("feature/login", {"feature login"})}},
         "Merge feature/login.",
         true},
        {"canonical text in other case does not count",
         {"",
          "",
          "",
          "",
          "merge feature login",
          {protectedTerm("feature/login", {"feature login"})}},
         "Merge Feature/Login.",
         false},
        {"disabled protected term is not tested",
         {"",
          "",
          "",
          "",
          "merge feature login",
          {protectedTerm("feature/login", {"feature login"}, false)}},
         "Merge.",
         true},
        {"unprotected term is not tested",
         {"",
          "",
          "",
          "",
          "merge feature login",
          {protectedTerm("feature/login", {"feature login"}, true, false)}},
         "Merge.",
         true},
        {"term not spoken is not tested",
         {"", "", "", "", "merge it", {protectedTerm("feature/login", {"feature login"})}},
         "Merge.",
         true},
        {"empty alias is never found",
         {"", "", "", "", "merge it", {protectedTerm("x/y", {""})}},
         "Merge.",
         true},
        {"context of 15 characters is not tested",
         {"", "", "0123456789abcde", "", "hi", {}},
         "0123456789abcde hi",
         true},
        {"context before of 16 characters echoed",
         {"", "", context16, "", "hi", {}},
         context16 + " hi",
         false},
        {"context after of 16 characters echoed",
         {"", "", "", context16, "hi", {}},
         "hi " + context16,
         false},
        {"long context echoed only in part",
         {"", "", std::string(300, 'c'), "", std::string(100, 'd'), {}},
         std::string(299, 'c'),
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeResult(c.refined, c.input), c.safe) << c.name;
    }
}

TEST(PolishSafetyRulesTest, ATermLeftOutOfTheRequestIsStillTested) {
    DeepSeekPolishInput input{"", "", "", "", "use alias59", {}};
    // The request takes 50 of these 60 terms, yet the rule has to know Term59.
    for (int i = 0; i < 60; ++i) {
        input.programmingTerms.push_back(
            protectedTerm("Term" + std::to_string(i), {"alias" + std::to_string(i)}));
    }
    ASSERT_EQ(DeepSeekTextPolishingClient::termPayloads(input.programmingTerms).size(), 50u);
    // Both answers keep the number 59, so the term decides between them. "alias5" also occurs
    // inside "alias59", but "Term5" likewise occurs inside "Term59", so the second answer passes
    // even if aliases are found within words.
    EXPECT_FALSE(isSafeResult("Use alias59.", input));
    EXPECT_TRUE(isSafeResult("Use Term59.", input));
}
