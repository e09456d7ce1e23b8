// The skin script's notice of a new media. The path goes to the script as a
// value, never as script text, so that no file name can add script code.

#include "mainwnd/BaseWnd.h"

#include "skin/YXWindowMain.h"
#include "skin/script/YXSVal.h"
#include "skin/script/YXScriptHost.h"

void CBaseWnd::NotifySkinOnPlay(const std::wstring& path) {
    if (!m_pSkinWnd || !m_pSkinWnd->ScriptHost() || !m_pSkinWnd->ScriptHost()->HasFunction(L"OnPlay")) return;
    m_pSkinWnd->CallScriptFunction(L"OnPlay", {YXSVal::String(path), YXSVal::String(L"")});
}
