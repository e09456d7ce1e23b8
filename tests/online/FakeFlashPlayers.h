/*
 * Gives tests a Flash control made of plain C++ objects, to hand to code that expects the real
 * interface. FlashUnusedSlots refuses the slots it defines and leaves the remaining ones pure
 * virtual, so it can't be created by itself. VariableRecordingFlash supplies those and replaces
 * the refusals of SetVariable and GetVariable. What is set goes both into a log in call order and
 * into a map of latest values; GetVariable answers from the map, and a test can read both
 * directly. Reference counting doesn't end the object's life, so the test that made it has to keep
 * it alive while others hold pointers to it.
 */
#pragma once
// Stand-in Flash players for tests: a base whose every slot of the control's
// interface answers E_NOTIMPL, and a player that records the variables a
// movie is given.

#include "online/browser/ShockwaveFlash.h"

#include <map>
#include <string>
#include <vector>

namespace flashtest {

// Every slot of the control's interface that the host does not call.
struct FlashUnusedSlots : public IShockwaveFlash {
    // The slots in this struct return the error without writing to their out parameters, so a
    // caller must check the result before it reads them. The override on each makes the compiler
    // refuse a signature that no longer fits the interface.
    STDMETHOD(get_ReadyState)(long* v) override { return E_NOTIMPL; }
    STDMETHOD(get_TotalFrames)(long* v) override { return E_NOTIMPL; }
    STDMETHOD(get_Playing)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Playing)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(get_Quality)(int* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Quality)(int v) override { return E_NOTIMPL; }
    STDMETHOD(get_ScaleMode)(int* v) override { return E_NOTIMPL; }
    STDMETHOD(put_ScaleMode)(int v) override { return E_NOTIMPL; }
    STDMETHOD(get_AlignMode)(int* v) override { return E_NOTIMPL; }
    STDMETHOD(put_AlignMode)(int v) override { return E_NOTIMPL; }
    // Only the getter is refused here; a derived player has to provide put_BackgroundColor itself.
    STDMETHOD(get_BackgroundColor)(long* v) override { return E_NOTIMPL; }
    STDMETHOD(get_Loop)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Loop)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(get_Movie)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Movie)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_FrameNum)(long* v) override { return E_NOTIMPL; }
    STDMETHOD(put_FrameNum)(long v) override { return E_NOTIMPL; }
    STDMETHOD(SetZoomRect)(long left, long top, long right, long bottom) override { return E_NOTIMPL; }
    STDMETHOD(Zoom)(int factor) override { return E_NOTIMPL; }
    STDMETHOD(Pan)(long x, long y, int mode) override { return E_NOTIMPL; }
    STDMETHOD(Play)() override { return E_NOTIMPL; }
    STDMETHOD(Back)() override { return E_NOTIMPL; }
    STDMETHOD(Forward)() override { return E_NOTIMPL; }
    STDMETHOD(Rewind)() override { return E_NOTIMPL; }
    // Not to be confused with Stop, which this struct leaves for the derived player to define.
    STDMETHOD(StopPlay)() override { return E_NOTIMPL; }
    STDMETHOD(GotoFrame)(long frame) override { return E_NOTIMPL; }
    STDMETHOD(CurrentFrame)(long* frame) override { return E_NOTIMPL; }
    STDMETHOD(IsPlaying)(VARIANT_BOOL* playing) override { return E_NOTIMPL; }
    STDMETHOD(PercentLoaded)(long* percent) override { return E_NOTIMPL; }
    STDMETHOD(FrameLoaded)(long frame, VARIANT_BOOL* loaded) override { return E_NOTIMPL; }
    STDMETHOD(FlashVersion)(long* version) override { return E_NOTIMPL; }
    STDMETHOD(get_WMode)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_WMode)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_SAlign)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_SAlign)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_Menu)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Menu)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(get_Base)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Base)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_Scale)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Scale)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_DeviceFont)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_DeviceFont)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(get_EmbedMovie)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_EmbedMovie)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(get_BGColor)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_BGColor)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_Quality2)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Quality2)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(TGotoFrame)(BSTR target, long frame) override { return E_NOTIMPL; }
    STDMETHOD(TGotoLabel)(BSTR target, BSTR label) override { return E_NOTIMPL; }
    STDMETHOD(TCurrentFrame)(BSTR target, long* frame) override { return E_NOTIMPL; }
    STDMETHOD(TCurrentLabel)(BSTR target, BSTR* label) override { return E_NOTIMPL; }
    STDMETHOD(TPlay)(BSTR target) override { return E_NOTIMPL; }
    STDMETHOD(TStopPlay)(BSTR target) override { return E_NOTIMPL; }
    // Refused here along with GetVariable, so a player that has no use for variables need not
    // define either one.
    STDMETHOD(SetVariable)(BSTR name, BSTR value) override { return E_NOTIMPL; }
    STDMETHOD(GetVariable)(BSTR name, BSTR* value) override { return E_NOTIMPL; }
    STDMETHOD(TSetProperty)(BSTR target, int property, BSTR value) override { return E_NOTIMPL; }
    STDMETHOD(TGetProperty)(BSTR target, int property, BSTR* value) override { return E_NOTIMPL; }
    STDMETHOD(TCallFrame)(BSTR target, int frame) override { return E_NOTIMPL; }
    STDMETHOD(TCallLabel)(BSTR target, BSTR label) override { return E_NOTIMPL; }
    STDMETHOD(TSetPropertyNum)(BSTR target, int property, double value) override { return E_NOTIMPL; }
    STDMETHOD(TGetPropertyNum)(BSTR target, int property, double* value) override { return E_NOTIMPL; }
    STDMETHOD(TGetPropertyAsNumber)(BSTR target, int property, double* value) override { return E_NOTIMPL; }
    STDMETHOD(get_SWRemote)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_SWRemote)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_FlashVars)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_FlashVars)(BSTR v) override { return E_NOTIMPL; }
    // As with the background colour, the matching setter is left to the derived player.
    STDMETHOD(get_AllowScriptAccess)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(get_MovieData)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_MovieData)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_InlineData)(IUnknown** v) override { return E_NOTIMPL; }
    STDMETHOD(put_InlineData)(IUnknown* v) override { return E_NOTIMPL; }
    STDMETHOD(get_SeamlessTabbing)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_SeamlessTabbing)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(EnforceLocalSecurity)() override { return E_NOTIMPL; }
    STDMETHOD(get_Profile)(VARIANT_BOOL* v) override { return E_NOTIMPL; }
    STDMETHOD(put_Profile)(VARIANT_BOOL v) override { return E_NOTIMPL; }
    STDMETHOD(get_ProfileAddress)(BSTR* v) override { return E_NOTIMPL; }
    STDMETHOD(put_ProfileAddress)(BSTR v) override { return E_NOTIMPL; }
    STDMETHOD(get_ProfilePort)(long* v) override { return E_NOTIMPL; }
    STDMETHOD(put_ProfilePort)(long v) override { return E_NOTIMPL; }
    STDMETHOD(SetReturnValue)(BSTR value) override { return E_NOTIMPL; }
    STDMETHOD(DisableLocalSecurity)() override { return E_NOTIMPL; }
};

// A stand-in Flash player that records the variables a page movie is given
// and answers what was last set.
class VariableRecordingFlash final : public FlashUnusedSlots {
public:
    // One "name=value" entry for each call, repeats included: setting a to 1 and then to 2 leaves
    // "a=1" and "a=2" here, but only 2 under a in the map below.
    std::vector<std::wstring> variables;
    std::map<std::wstring, std::wstring> values;
    // Starts with the test's own reference, so a user that releases everything it took brings the
    // count back to 1.
    LONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // One pointer serves all three ids, because the control's interface derives from IDispatch
        // and that from IUnknown.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, IID_IShockwaveFlash)) {
            *object = static_cast<IShockwaveFlash*>(this);
            // The pointer handed out carries a reference that the caller must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A plain increment without interlocking, so use the object from one thread at a time.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    // Reaching zero deletes nothing, so the object may be a local variable or a member of a
    // fixture.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); } // the test owns it
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Calls by name fail here and in Invoke, so a user of this player has to call the interface's
    // slots directly.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    // This and the next three accept their call and keep nothing, so a host that checks the
    // results can carry on with its set-up. A test can't learn from them what was passed.
    STDMETHOD(LoadMovie)(int, BSTR) override { return S_OK; }
    STDMETHOD(Stop)() override { return S_OK; }
    STDMETHOD(put_BackgroundColor)(long) override { return S_OK; }
    STDMETHOD(put_AllowScriptAccess)(BSTR) override { return S_OK; }
    // Clears the answer before failing, so a caller that frees the string regardless frees a null
    // one, which is allowed. The response pointer itself must not be null.
    STDMETHOD(CallFunction)(BSTR, BSTR* response) override {
        *response = nullptr;
        return E_NOTIMPL;
    }
    // A null name or value counts as empty, as is usual for a BSTR: a null value for a is logged
    // as "a=". The text is copied, so the caller keeps its strings and frees them. Copying stops
    // at the first null character.
    STDMETHOD(SetVariable)(BSTR name, BSTR value) override {
        variables.push_back(std::wstring(name ? name : L"") + L"=" + (value ? value : L""));
        values[name ? name : L""] = value ? value : L"";
        return S_OK;
    }
    // A name that was not set gives an empty string and S_OK, so the caller can't tell it from one
    // set to empty. The string is newly allocated for the caller to free.
    STDMETHOD(GetVariable)(BSTR name, BSTR* value) override {
        // Searches without inserting, so asking for an unknown name leaves the map as it was.
        const auto it = values.find(name ? name : L"");
        *value = SysAllocString(it == values.end() ? L"" : it->second.c_str());
        return S_OK;
    }
};

} // namespace flashtest
