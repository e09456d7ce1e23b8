// The online readers of outside input (descriptor, VAST document, live-command
// body) over their fuzzing seeds and a fixed run of mutations of them: no
// crash, no sanitizer report, and each reader's promises on its result hold
// (the fuzzing entries trap otherwise). The mutations are the kind that break
// such readers: cut documents, flipped bytes, doubled or dropped ranges, and
// hostile tokens (huge numbers, signs, deep nesting, long texts) spliced in.

#include "fuzz/online/OnlineFuzzEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SeedDocuments(const std::string& kind) {
    std::vector<std::string> seeds;
    const char* source = std::getenv("VEK_SOURCE_DIR");
    const std::filesystem::path folder = std::filesystem::path(source ? source : ".") / "fuzz/online/seeds" / kind;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        seeds.push_back(text.str());
    }
    return seeds;
}

const std::vector<std::string>& HostileTokens() {
    static const std::vector<std::string> tokens = {
        "99999999999999999999", "-99999999999999999999", "1000000000000000", "-1", "0", "+7", "0x10", "1e308",
        "\"", "'", "<", ">", "&", "&#0;", "&amp;", "/>", "</", "<!--", "]]>", "<![CDATA[", std::string(1, '\0'), "\xff\xfe",
        "\xed\x95\x9c", "=", ",", "%s%n", std::string(4000, 'A'), std::string(200, '<') + "a", "ms", ":", "::"};
    return tokens;
}

// One mutation of `text`, chosen by the generator.
std::string Mutate(std::string text, std::mt19937& random) {
    auto pick = [&](size_t bound) { return bound ? static_cast<size_t>(random() % bound) : 0; };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < steps; ++step) {
        const size_t at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0: // cut
            text.resize(at);
            break;
        case 1: // flip a byte
            if (!text.empty()) text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 2: { // drop a range
            const size_t length = pick(64);
            text.erase(at, length);
            break;
        }
        case 3: { // double a range
            const size_t length = pick(256);
            text.insert(at, text.substr(at, length));
            break;
        }
        default: { // splice a hostile token, preferably into an attribute value or element text
            const size_t quote = text.find_first_of("\">", at);
            const size_t place = quote == std::string::npos ? at : quote + 1;
            const auto& tokens = HostileTokens();
            text.insert(place, tokens[pick(tokens.size())]);
            break;
        }
        }
    }
    return text;
}

// The proxy settings of the process for the run, put back afterwards: the
// other tests of this program talk to loopback servers.
class ProxyEnvironmentKept {
public:
    ProxyEnvironmentKept() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~ProxyEnvironmentKept() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                                             "HTTPS_PROXY", "ALL_PROXY",  "no_proxy",  "NO_PROXY"};
    std::vector<std::optional<std::string>> saved_;
};

struct ReaderCase {
    const char* kind;
    int (*run)(const uint8_t*, size_t);
    int mutationsPerSeed;
};

class OnlineReaderSeeds : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(OnlineReaderSeeds, SurviveMutatedDocuments) {
    const ReaderCase& reader = GetParam();
    const std::vector<std::string> seeds = SeedDocuments(reader.kind);
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << reader.kind;
    ProxyEnvironmentKept kept;
    onlinefuzz::KeepOffTheNetwork();
    std::mt19937 random(20261214u);
    for (const std::string& seed : seeds) {
        EXPECT_EQ(reader.run(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0);
        for (int i = 0; i < reader.mutationsPerSeed; ++i) {
            const std::string mutated = Mutate(seed, random);
            ASSERT_EQ(reader.run(reinterpret_cast<const uint8_t*>(mutated.data()), mutated.size()), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, OnlineReaderSeeds,
                         ::testing::Values(ReaderCase{"kez", &onlinefuzz::RunKezDescriptor, 150},
                                           ReaderCase{"vast", &onlinefuzz::RunVastDocument, 150},
                                           ReaderCase{"livecommand", &onlinefuzz::RunLiveCommand, 300}),
                         [](const auto& info) { return std::string(info.param.kind); });

} // namespace
