// The built module, loaded from a folder of its own (not the program folder).

#include "vektvstrm/VekTVStreamerUtil.h"

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Module.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace module_test {

namespace fs = std::filesystem;

// Copies the built library into a scratch folder and reaches it only through LoadLibrary and its
// exported names, as a host program would. The language files lie beside the copy, so a lookup in
// any other folder would miss them.
class BuiltModule : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        folder_ = fs::temp_directory_path() / ("strm-module-" + std::to_string(getpid()));
        // Clears what a broken-off earlier run with the same process id may have left.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "VekTVStrmLang");
        fs::copy_file(VEKTVSTRM_MODULE, folder_ / "vektvstrm.so");
        // Only the Korean texts, the English file under another case.
        fs::copy_file(fs::path(VEKTVSTRM_LANG_SOURCE) / "KOREAN.ini", folder_ / "VekTVStrmLang" / "KOREAN.ini");
        fs::copy_file(fs::path(VEKTVSTRM_LANG_SOURCE) / "ENGLISH.ini", folder_ / "VekTVStrmLang" / "English.INI");
        module_ = LoadLibraryW(vek::text::Utf8ToWide((folder_ / "vektvstrm.so").string()).c_str());
        // If loading fails, SetUp stops here and the test body is skipped, but TearDown still
        // runs. That is why it checks module_ for null.
        ASSERT_NE(module_, nullptr);
        create_ = reinterpret_cast<PFN_CreateVekTVStreamerUtil>(GetProcAddress(module_, "CreateVekTVStreamerUtil"));
        destroy_ = reinterpret_cast<PFN_DeleteVekTVStreamerUtil>(GetProcAddress(module_, "DeleteVekTVStreamerUtil"));
        version_ = reinterpret_cast<PFN_GetVekTVStreamerUtil_PVersion>(
            GetProcAddress(module_, "GetVekTVStreamerUtil_PVersion"));
    }
    void TearDown() override {
        // The library is unloaded before its file is deleted. Objects made by create_ have to be
        // destroyed earlier, since their code lives in the module.
        if (module_) FreeLibrary(module_);
        fs::remove_all(folder_);
        uitest::HeadlessFixture::TearDown();
    }

    fs::path folder_;
    HMODULE module_ = nullptr;
    PFN_CreateVekTVStreamerUtil create_ = nullptr;
    PFN_DeleteVekTVStreamerUtil destroy_ = nullptr;
    PFN_GetVekTVStreamerUtil_PVersion version_ = nullptr;
};

// The function pointers are checked before the first call, because a missing export would
// otherwise crash the run.
TEST_F(BuiltModule, ExportsTheThreeEntryPointsAndVersion1001) {
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(destroy_, nullptr);
    ASSERT_NE(version_, nullptr);
    EXPECT_EQ(version_(), 1001);
    EXPECT_EQ(version_(), 1001);
    destroy_(nullptr); // ignored
}

TEST_F(BuiltModule, LanguagesComeFromTheModulesOwnFolder) {
    VekTVStreamerUtil* util = create_();
    ASSERT_NE(util, nullptr);
    // Found without regard to case, and without "controlid.data".
    EXPECT_EQ(util->SetLanguage(L"ENGLISH"), S_OK);
    EXPECT_EQ(util->SetLanguage(L"korean"), S_OK);
    // No such file was copied, so the language is refused just like an empty or null name.
    EXPECT_EQ(util->SetLanguage(L"GERMAN"), E_FAIL);
    EXPECT_EQ(util->SetLanguage(L""), E_FAIL);
    EXPECT_EQ(util->SetLanguage(nullptr), E_FAIL);
    destroy_(util);
}

TEST_F(BuiltModule, AnswersLinksThroughTheInterface) {
    VekTVStreamerUtil* util = create_();
    ASSERT_NE(util, nullptr);
    const wchar_t* link = L"vekp2p://ID=p CLASS=NoSuchClientWindow http://a/1 http://b/2";
    EXPECT_EQ(util->IsStreamerUrl(link), S_OK);
    EXPECT_EQ(util->IsStreamerUrl(L"http://a"), E_FAIL);
    int policy[4] = {};
    EXPECT_EQ(util->GetUrlRunPolicy(link, policy), S_OK);
    // The link has no RUNPOLICY, so the default number comes back.
    EXPECT_EQ(policy[3], 0x437);
    // The player's way: start small, double while the buffer is too short.
    wchar_t small[4] = {};
    EXPECT_EQ(util->GetUrlText(link, small, 4), E_OUTOFMEMORY);
    wchar_t big[260] = {};
    EXPECT_EQ(util->GetUrlText(link, big, 260), S_OK);
    EXPECT_STREQ(big, L"http://b/2");
    EXPECT_EQ(util->IsStreamerRunning(link), E_FAIL);
    int result = -7;
    // Start, check and silent are all 0. RunByPolicy without the check switch fails with its own
    // code and has to replace the marker -7.
    EXPECT_EQ(util->RunByPolicy(nullptr, link, 0, 0, 0, nullptr, &result), E_FAIL);
    EXPECT_EQ(result, 10106);
    destroy_(util);
}

} // namespace module_test
