// Touch gestures: what the window asks the system for, and the pans and taps
// it turns into commands (seeks, playlist steps, volume and play rate, full
// screen, capture). The system function that reads a gesture's information is
// looked up at run time; where it does not exist gestures are dropped.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/Gestures.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Module.h"
#include "skin/YXConBase.h"

#include <cstdlib>

namespace mainwnd {

UINT HorizontalPanCommand(int action, bool right) {
    switch (action) {
    case 0:
        return right ? ID_FF : ID_REW;
    case 1:
        return right ? ID_REW : ID_FF;
    case 2:
        return right ? ID_BIGFF : ID_BIGREW;
    case 3:
        return right ? ID_BIGREW : ID_BIGFF;
    case 4:
        return right ? ID_PLAYLISTNEXT : ID_PLAYLISTPREV;
    case 5:
        return right ? ID_PLAYLISTPREV : ID_PLAYLISTNEXT;
    default:
        return 0;
    }
}

} // namespace mainwnd

namespace base_wnd_gestures {

// A function of the system's user library, or null where it has none.
FARPROC LookUpUserFunction(const char* name) {
    HMODULE user = LoadLibraryW(L"USER32.DLL");
    if (!user) return nullptr;
    FARPROC function = GetProcAddress(user, name);
    FreeLibrary(user);
    return function;
}

// The system's gesture configuration record (GESTURECONFIG) and flags.
struct GestureConfigRecord {
    DWORD dwID;
    DWORD dwWant;
    DWORD dwBlock;
};
using SetGestureConfigFunction = BOOL (*)(HWND, DWORD, UINT, GestureConfigRecord*, UINT);
constexpr DWORD kConfigPan = 1;          // GC_PAN
constexpr DWORD kConfigTwoFingerTap = 1; // GC_TWOFINGERTAP

} // namespace base_wnd_gestures

mainwnd::GestureConfig CBaseWnd::GestureConfigAt(POINT screen) {
    mainwnd::GestureConfig config;
    config.pan = g_setting.bUseTouchGesture == 1;
    config.twoFingerTap = g_setting.bUseTouchGesture == 1;
    // Touches on the strip below the video belong to its buttons.
    if (YXConBase* strip = SkinControl(mainwnd::kSkinBelowVideo)) {
        RECT r{};
        strip->GetScreenRect(&r);
        if (::PtInRect(&r, screen)) config.pan = config.twoFingerTap = false;
    }
    return config;
}

LRESULT CBaseWnd::OnGestureNotify(WPARAM, LPARAM lParam) {
    namespace g = base_wnd_gestures;
    const auto* notice = reinterpret_cast<const mainwnd::GestureNotify*>(lParam);
    if (notice) {
        const mainwnd::GestureConfig config = GestureConfigAt({notice->ptsLocation.x, notice->ptsLocation.y});
        // Applied where the system can take it; the window layer here has no gesture configuration.
        if (auto set =
                reinterpret_cast<g::SetGestureConfigFunction>(g::LookUpUserFunction("SetGestureConfig"))) {
            g::GestureConfigRecord records[] = {
                {mainwnd::kGesturePan, config.pan ? g::kConfigPan : 0u, config.pan ? 0u : g::kConfigPan},
                {mainwnd::kGestureTwoFingerTap, config.twoFingerTap ? g::kConfigTwoFingerTap : 0u,
                 config.twoFingerTap ? 0u : g::kConfigTwoFingerTap},
            };
            set(m_hWnd, 0, 2, records, sizeof(g::GestureConfigRecord));
        }
    }
    return Default();
}

bool CBaseWnd::ReadGestureInfo(LPARAM handle, mainwnd::GestureInfo& info) {
    if (!m_pfnGetGestureInfo) m_pfnGetGestureInfo = base_wnd_gestures::LookUpUserFunction("GetGestureInfo");
    if (!m_pfnGetGestureInfo) return false;
    info = {};
    info.cbSize = sizeof info;
    return reinterpret_cast<mainwnd::GetGestureInfoFunction>(m_pfnGetGestureInfo)(handle, &info) != FALSE;
}

LRESULT CBaseWnd::OnGesture(WPARAM, LPARAM lParam) {
    mainwnd::GestureInfo info{};
    // Without the system's function (or the gesture's information) it is dropped.
    if (!ReadGestureInfo(lParam, info)) return 0;
    switch (info.dwID) {
    case mainwnd::kGesturePan:
        OnPanGesture(info);
        return 0;
    case mainwnd::kGestureRotate:
    case mainwnd::kGesturePressAndTap:
        return 0;
    case mainwnd::kGestureTwoFingerTap:
        if (g_setting.nTGTwoTab == 0)
            PostMessage(WM_COMMAND, ID_SIZE_FULLSCREEN, 0);
        else if (g_setting.nTGTwoTab == 1)
            PostMessage(WM_COMMAND, ID_CAPTURE, 0);
        return 0;
    default:
        return Default();
    }
}

void CBaseWnd::OnPanGesture(const mainwnd::GestureInfo& info) {
    mainwnd::PanGestureState& pan = m_panGesture;
    if (!pan.initialised) {
        pan.initialised = true;
        pan.verticalAction = g_setting.nTGOneVert;
        pan.horizontalAction = g_setting.nTGOneHorz;
    }
    if (info.dwFlags == mainwnd::kGestureFlagBegin) {
        pan.startX = info.ptsLocation.x;
        pan.startY = info.ptsLocation.y;
        pan.directionPending = true;
        return;
    }
    if (info.dwFlags == mainwnd::kGestureFlagEnd) return;
    const int dx = info.ptsLocation.x - pan.startX;
    const int dy = info.ptsLocation.y - pan.startY;
    if (pan.directionPending) {
        pan.directionPending = false;
        const bool twoFingers = info.ullArguments != 0;
        if (std::abs(dx) > std::abs(dy)) {
            pan.horizontal = true;
            pan.horizontalAction = twoFingers ? g_setting.nTGTwoHorz : g_setting.nTGOneHorz;
            // One command for the whole pan, however long the finger moves.
            if (const UINT command = mainwnd::HorizontalPanCommand(pan.horizontalAction, dx > 0))
                PostMessage(WM_COMMAND, command, 0);
        } else {
            pan.horizontal = false;
            pan.startVolume = g_setting.nVolume;
            pan.startRate = GraphRate();
            pan.stop = false;
            pan.verticalAction = twoFingers ? g_setting.nTGTwoVert : g_setting.nTGOneVert;
        }
    }
    if (pan.horizontal) return;
    RECT video{};
    GetVideoRect(&video);
    const int height = video.bottom - video.top;
    if ((info.ullArguments >> 32) != 0) pan.stop = true; // a flick's inertia: the finger is gone
    if (pan.stop || height <= 0) return;
    const float v = static_cast<float>(dy) / static_cast<float>(height);
    switch (pan.verticalAction) {
    case 0:
    case 1: {
        const int amount = static_cast<int>(v * 100);
        const int volume = pan.verticalAction == 0 ? pan.startVolume - amount : pan.startVolume + amount;
        if (volume != g_setting.nVolume) SetVolume(volume);
        break;
    }
    case 2:
    case 3: {
        // The rate belongs to the open media: nothing to change without it.
        if (!HasGraphObject()) break;
        double rate = pan.verticalAction == 2 ? pan.startRate - v : pan.startRate + v;
        if (rate < 0.2) rate = 0.2;
        if (rate != GraphRate()) {
            g_setting.dCurPlayRate = rate;
            GraphSetRate(rate);
        }
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_PlayRateMsg"), GraphRate());
        break;
    }
    default:
        break;
    }
}
