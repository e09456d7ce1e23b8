// The module's start-up settings and its text cache.

#include "vekx/VekXCtrl.h"
#include "vekx/VekXModuleState.h"

#include "platform/net/WinInet.h"
#include "platform/ui/WinResources.h"

#include <gtest/gtest.h>

namespace vekxmodulestate_test {

DWORD Limit(DWORD option) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return InternetQueryOptionW(nullptr, option, &value, &size) ? value : 0;
}

TEST(VekXModuleState, AControlRaisesThePerServerConnectionLimits) {
    auto* control = new CVekXCtrl;
    EXPECT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_SERVER), 20u);
    EXPECT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER), 20u);
    control->Release();
}

TEST(VekXModuleState, TextsAreLoadedOnceAndMissingOnesAreNotKept) {
    vekx::RegisterModuleStrings();
    EXPECT_EQ(vekx::LoadText(216), L"Volume : %3d %%");
    EXPECT_EQ(vekx::LoadText(60040), L"Save the Current Frame");
    // A text once loaded is the cache's: a later change of the table is not seen.
    vek::ui::RegisterStringResource(61112, L"first");
    EXPECT_EQ(vekx::LoadText(61112), L"first");
    vek::ui::RegisterStringResource(61112, L"second");
    EXPECT_EQ(vekx::LoadText(61112), L"first");
    // An id without text gives nothing, and is looked up again next time.
    EXPECT_EQ(vekx::LoadText(61111), L"");
    vek::ui::RegisterStringResource(61111, L"late");
    EXPECT_EQ(vekx::LoadText(61111), L"late");
}

} // namespace vekxmodulestate_test
