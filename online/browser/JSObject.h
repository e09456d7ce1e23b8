#pragma once
// The script object of the web mini-app pages ("VEKi"): a hand-written
// IDispatch whose methods the pages call by name. Each call becomes a call of
// IJSObjectCallback on every registered observer, in registration order: the
// browser bridge that made the object first, the mini-app host second.
//
// Every argument is read as text. Addresses that pages hand over for loading
// or playing must be http(s): a page never reaches a local file or starts a
// program through the object.

#include "platform/com/Automation.h"
#include "platform/core/WinTypes.h"

#include <map>
#include <string>
#include <vector>

// An item as the pages pass it: type, title, thumbnail, detaillink, playurl,
// id, duration.
struct MiniAppMediaItem {
    std::wstring type, title, thumbnail, detaillink, playurl, id, duration;
    bool operator==(const MiniAppMediaItem&) const = default;
};

class IJSObjectCallback {
public:
    virtual ~IJSObjectCallback() = default;
    virtual void Eval(int target, const std::wstring& script) {}
    virtual int GetPlayerState() { return 0; }
    virtual void SetMiniWebVisible(int visible) {}
    virtual void EnqueueFile(const std::wstring& url, const std::wstring& title, bool flag) {}
    virtual void PlayFile(const std::wstring& url, const std::wstring& title, bool flag) {}
    virtual void ClearPlayList() {}
    virtual void PlayFirst() {}
    virtual void PlayNext() {}
    virtual void PlayPrevious() {}
    virtual void Play() {}
    virtual void Pause() {}
    virtual void Stop() {}
    virtual void SeekForward() {}
    virtual void SeekBackward() {}
    virtual void SeekForwardEx() {}
    virtual void SeekBackwardEx() {}
    virtual void NextFile() {}
    virtual void PreviousFile() {}
    virtual void SetVolume(int volume) {}
    virtual void GetVolume(int* volume) {}
    virtual void VideoEnded() {}
    virtual bool AddEventListener(const std::wstring& eventName, const std::wstring& functionName) { return false; }
    virtual void Navigate(const std::wstring& url, int target) {}
    virtual void ShowMiniWebWnd(bool show) {}
    virtual int WhoAmI() { return 0; }
    virtual void SetPosition(const LONGLONG* position) {}
    virtual void SetRange(const LONGLONG* range) {}
    virtual void RaiseEvent(int eventId) {}
    virtual void APIPlayFile(const MiniAppMediaItem& item) {}
    virtual void APIAddPlayList(const MiniAppMediaItem& item) {}
    virtual void APISetBookmarkInfo(const MiniAppMediaItem& item) {}
    virtual void APIDelBookmark(const std::wstring& detaillink) {}
    virtual void APIAddBookmark(const MiniAppMediaItem& item) {}
    virtual void APIGetBookmarkList(std::vector<MiniAppMediaItem>& list) {}
    virtual void APIGetWatchHistoryList(std::vector<MiniAppMediaItem>& list) {}
    virtual void APISetGnbBackgroundColor(int colour) {}
    virtual void APISetWatchHistoryState(int state) {}
    virtual int APIGetWatchHistoryState(int* state) { return 0; }
    virtual void APIDelWatchHistory(const std::wstring& detaillink) {}
};

class IObserverRegister {
public:
    // Appends the observer unless it is listed already; there is no removal.
    virtual void Register(IJSObjectCallback* observer) = 0;

protected:
    ~IObserverRegister() = default;
};

// Reference counting and the empty dispatch.
class CJSObject : public IDispatch {
public:
    CJSObject() = default;
    CJSObject(const CJSObject&) = delete;
    CJSObject& operator=(const CJSObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;
    // The name the object gets on the page's window; may be null.
    BSTR Name() const { return m_name; }

protected:
    virtual ~CJSObject();
    LONG m_refCount = 0;
    BSTR m_name = nullptr;
};

// The method table, the observers and "eval".
class MiniAppBaseObject : public CJSObject, public IObserverRegister {
public:
    MiniAppBaseObject();
    void Register(IJSObjectCallback* observer) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override = 0;
    const std::vector<IJSObjectCallback*>& Observers() const { return m_observers; }
    // The method names, for the page side of the object.
    std::vector<std::wstring> MethodNames() const;

protected:
    std::vector<IJSObjectCallback*> m_observers;
    std::map<std::wstring, DISPID> m_methods;
};

// The page protocol of "VEKi".
class ControllerObject : public MiniAppBaseObject {
public:
    ControllerObject();
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;
    // The same call with the arguments already as texts, in page order.
    HRESULT Call(DISPID id, const std::vector<std::wstring>& args, VARIANT* result);
    // The DISPID of a method name (exact case), DISPID_UNKNOWN when absent.
    DISPID Find(const std::wstring& name) const;

private:
    std::map<std::wstring, int> m_events;
};

namespace vek::online {

// The list texts handed to the pages. Values go into CDATA sections (a "]]>"
// inside splits the section) or, for id, type and duration, entity-escaped:
// page data never changes the document's structure.
std::wstring BookmarkListText(const std::vector<MiniAppMediaItem>& items);
std::wstring WatchHistoryListText(const std::vector<MiniAppMediaItem>& items);
// Text for a CDATA section.
std::wstring CdataEscape(const std::wstring& text);
// Text for element content or an attribute value.
std::wstring XmlEscape(const std::wstring& text);
// "RRGGBB" as 0x00BBGGRR; -1 for any other length or a non-hexadecimal digit.
int PageColourValue(const std::wstring& text);
// An http:// or https:// address (letter case ignored) with a host.
bool IsWebAddress(const std::wstring& url);
// A JavaScript identifier of ASCII letters, digits, '_' and '$', not starting with a digit.
bool IsScriptIdentifier(const std::wstring& name);
// The text as a JavaScript string literal (JSON rules; line separators escaped too).
std::string ScriptStringLiteral(const std::wstring& text);
// Whether a legacy DirectShow filter with that class identifier (bare text) is registered.
bool IsCodecInstalled(const std::wstring& clsidText);

} // namespace vek::online
