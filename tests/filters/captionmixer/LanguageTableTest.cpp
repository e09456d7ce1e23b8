// The compiled-in ISO 639-2 table against Debian's own copy of the list
// (iso-codes): every bibliographic code names its language, cut at the first
// ";", and the terminology codes that differ from their bibliographic ones
// name none.

#include "filters/captionmixer/IsoLanguage.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace languagetabletest {

using vek::captionmixer::IsoLanguageName;

const char* const kIsoCodes = "/usr/share/iso-codes/json/iso_639-2.json";

// The list's entries: flat objects of string fields (the file has no escapes).
std::vector<std::map<std::string, std::string>> ReadIsoCodes() {
    std::ifstream in(kIsoCodes);
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    std::vector<std::map<std::string, std::string>> entries;
    // The object pattern takes only braces with no braces inside, so the outer object is passed
    // over and each entry is found on its own. The field pattern needs the "re" delimiter because
    // it contains )" itself.
    const std::regex object(R"(\{([^{}]*)\})"), field(R"re("([a-z_0-9]+)"\s*:\s*"([^"]*)")re");
    for (std::sregex_iterator o(json.begin(), json.end(), object), end; o != end; ++o) {
        // Kept in a named string because the regex iterators point into it.
        const std::string body = (*o)[1];
        std::map<std::string, std::string> entry;
        for (std::sregex_iterator f(body.begin(), body.end(), field); f != end; ++f)
            entry[(*f)[1]] = (*f)[2];
        // Entries without both keys are dropped, so the at() calls in the test can't throw for
        // them.
        if (entry.count("alpha_3") && entry.count("name")) entries.push_back(std::move(entry));
    }
    return entries;
}

TEST(IsoLanguageTable, MatchesTheIsoCodesList) {
    if (!std::filesystem::exists(kIsoCodes)) GTEST_SKIP() << "iso-codes is not installed";
    const std::set<std::string> terminology = {"sqi", "hye", "eus", "mya", "zho", "hrv", "ces",
                                               "nld", "kat", "deu", "ell", "isl", "mkd", "msa",
                                               "mri", "fas", "ron", "srp", "slk", "bod", "cym"};
    size_t checked = 0;
    std::set<std::string> terminologySeen;
    for (const auto& entry : ReadIsoCodes()) {
        const std::string alpha3 = entry.at("alpha_3");
        if (alpha3.size() != 3) continue; // "qaa-qtz" is a range, not a code
        const std::string bibliographic = entry.count("bibliographic") ? entry.at("bibliographic") : alpha3;
        std::string name = entry.at("name");
        // A name such as "Spanish; Castilian" is cut to "Spanish"; one that starts with ";" is
        // left whole and not emptied.
        if (const size_t semicolon = name.find(';'); semicolon != std::string::npos && semicolon > 0)
            name.resize(semicolon);
        const std::wstring expected = vek::text::Utf8ToWide(name);
        if (terminology.count(alpha3)) {
            EXPECT_EQ(IsoLanguageName(alpha3), L"") << alpha3;
            terminologySeen.insert(alpha3);
            // An entry may have no bibliographic field; then only the empty name for its
            // terminology code is checked.
            if (bibliographic != alpha3) {
                EXPECT_EQ(IsoLanguageName(bibliographic), expected) << bibliographic;
            }
        } else if (alpha3 == "fra") {
            EXPECT_EQ(IsoLanguageName("fra"), L"");
            EXPECT_EQ(IsoLanguageName(bibliographic), expected);
        } else {
            EXPECT_EQ(IsoLanguageName(bibliographic), expected) << bibliographic;
        }
        ++checked;
    }
    // Each code in the set must turn up in the list, or its check above would not have run
    // unnoticed.
    EXPECT_EQ(terminologySeen, terminology);
    // Catches a parse that lost most of the list, where the loop would pass by checking little.
    EXPECT_GT(checked, 400u);
}

TEST(IsoLanguageTable, CodeRules) {
    // Upper and lower case count the same, and "engl" is still found as English while "en" is not.
    // The code with a zero inside needs its length of 3 spelled out, as a plain literal would end
    // at the zero.
    struct Case {
        std::string code;
        const wchar_t* name;
    } cases[] = {
        {"ENG", L"English"},  {"eng", L"English"},
        {"Ger", L"German"},   {"dut", L"Dutch"},
        {"rum", L"Romanian"}, {"scc", L"Serbian"},
        {"scr", L"Croatian"}, {"deu", L""},
        {"fra", L""},         {"zzz", L""},
        {"en", L""},          {"", L""},
        {"engl", L"English"}, {std::string("e\0g", 3), L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsoLanguageName(c.code), c.name) << c.code;
}

} // namespace languagetabletest
