// The mini-app pages' script object and its list texts.

#include "online/browser/JSObject.h"

#include "online/browser/OnlineText.h"
#include "online/browser/ProgramVersion.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/PropertyBag.h"
#include "platform/core/Guid.h"
#include "platform/core/Sync.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/Interfaces.h"
#include "platform/text/TextConv.h"

#include <cwctype>

// ------------------------------------------------------------------ CJSObject

CJSObject::~CJSObject() {
    // The ControllerObject constructor allocates this string and the base class owns it. Copying
    // is deleted, so no second object can free the same BSTR.
    if (m_name) SysFreeString(m_name);
}

// Both accepted interfaces get the same IDispatch pointer, which keeps COM identity comparisons
// valid. The caller owns the reference added here. Any other interface id yields a null pointer
// with E_NOINTERFACE.
HRESULT STDMETHODCALLTYPE CJSObject::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CJSObject::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_refCount));
}

ULONG STDMETHODCALLTYPE CJSObject::Release() {
    // The new count is kept in a local because the member must not be read once the object has
    // deleted itself.
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CJSObject::GetTypeInfoCount(UINT* count) {
    // Zero announces that there is no type information, which matches GetTypeInfo failing. Callers
    // have to resolve methods through GetIDsOfNames.
    if (count) *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CJSObject::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CJSObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CJSObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

// ---------------------------------------------------------- MiniAppBaseObject

MiniAppBaseObject::MiniAppBaseObject() {
    // The object starts with one reference that belongs to its creator, who gives it up with
    // Release.
    m_refCount = 1;
    m_methods[L"eval"] = 201;
}

// Null and repeated observers are ignored, so an observer is called once per page call. The
// pointers are stored without ownership: a registered observer must outlive every later call on
// this object.
void MiniAppBaseObject::Register(IJSObjectCallback* observer) {
    if (!observer) return;
    for (IJSObjectCallback* o : m_observers)
        if (o == observer) return;
    m_observers.push_back(observer);
}

// The names come out in the map's sorted order, not by DISPID or in table order.
std::vector<std::wstring> MiniAppBaseObject::MethodNames() const {
    std::vector<std::wstring> names;
    for (const auto& m : m_methods) names.push_back(m.first);
    return names;
}

// Each entry is looked up as a method name, with no special treatment of argument names. One
// unknown name makes the whole result DISP_E_UNKNOWNNAME, but the loop goes on and fills every
// slot: "play" and "foo" give 402 and DISPID_UNKNOWN.
HRESULT STDMETHODCALLTYPE MiniAppBaseObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // A null entry counts as an unknown name, so it is never turned into a map key.
        const auto it = names[i] ? m_methods.find(names[i]) : m_methods.end();
        if (it == m_methods.end()) {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        } else {
            ids[i] = it->second;
        }
    }
    return hr;
}

// ----------------------------------------------------------- ControllerObject

namespace {

struct JsMethodName {
    const wchar_t* name;
    DISPID id;
};

// The ids must match the case labels in ControllerObject::Call. The spellings, "foward" included,
// are what a page has to use, because the lookup is exact.
constexpr JsMethodName kJsMethods[] = {
    {L"play", 402},           {L"stop", 403},
    {L"pause", 404},          {L"foward", 405},
    {L"rewind", 406},         {L"fowardFile", 407},
    {L"rewindFile", 408},     {L"fowardEx", 409},
    {L"rewindEx", 410},       {L"enqueueFile", 411},
    {L"playFirst", 412},      {L"playNext", 413},
    {L"playPrevious", 414},   {L"setVolume", 415},
    {L"getVolume", 416},      {L"videoEnded", 417},
    {L"addEventListener", 418}, {L"checkAppVer", 419},
    {L"navigate", 420},       {L"showMiniWebWnd", 421},
    {L"getPlayerState", 422}, {L"whoAmI", 423},
    {L"setPosition", 424},    {L"setRange", 425},
    {L"playFile", 426},       {L"raiseEvent", 427},
    {L"clearPlayList", 428},  {L"isCodecInstalled", 429},
    {L"APIPlayFile", 430},    {L"APIAddPlayList", 431},
    {L"APIGetBookmarkList", 432}, {L"APIGetWatchHistoryList", 433},
    {L"APISetBookmarkInfo", 434}, {L"APISetGnbBackgroundColor", 435},
    {L"APISetWatchHistoryState", 436}, {L"APIGetWatchHistoryState", 437},
    {L"APIDelWatchHistory", 438}, {L"APIDelBookmark", 439},
    {L"APIAddBookmark", 440},
};

// The position fixes the event id: the constructor numbers the entries from 1001, so
// EV_VIDEO_UNSTARTED is 1001 and EV_VIDEO_POSITION_CHANGE is 1012. Inserting or reordering entries
// changes the ids that observers receive.
constexpr const wchar_t* kJsVideoEvents[] = {
    L"EV_VIDEO_UNSTARTED", L"EV_VIDEO_ENDED",     L"EV_VIDEO_PLAYING",   L"EV_VIDEO_PAUSED",
    L"EV_VIDEO_STOP",      L"EV_VIDEO_PAUSE",     L"EV_VIDEO_FF",        L"EV_VIDEO_REW",
    L"EV_VIDEO_FILE_FF",   L"EV_VIDEO_FILE_REW",  L"EV_VIDEO_VOLUME_CHANGE", L"EV_VIDEO_POSITION_CHANGE",
};

// A null result means the caller wants no value. Otherwise the variant must already be
// initialised, since VariantClear first frees whatever it holds.
void JsSetBool(VARIANT* result, bool value) {
    if (!result) return;
    VariantClear(result);
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void JsSetInt(VARIANT* result, int value) {
    if (!result) return;
    VariantClear(result);
    result->vt = VT_INT;
    result->intVal = value;
}

void JsSetText(VARIANT* result, const std::wstring& text) {
    if (!result) return;
    VariantClear(result);
    result->vt = VT_BSTR;
    // The length is passed explicitly, so embedded null characters survive. The BSTR then belongs
    // to the caller's variant.
    result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Converts into a separate variant, leaving the caller's argument as it was; the number 50 becomes
// "50". A value that can't be converted becomes empty text instead of being dropped, so later
// arguments keep their positions.
std::wstring JsArgText(const VARIANT& arg) {
    VARIANT text;
    VariantInit(&text);
    std::wstring out;
    if (SUCCEEDED(VariantChangeType(&text, &arg, 0, VT_BSTR)) && text.vt == VT_BSTR && text.bstrVal)
        out.assign(text.bstrVal, SysStringLen(text.bstrVal));
    VariantClear(&text);
    return out;
}

// Accepts "true" in any letter case but does not trim, so "TRUE" counts and "1" or " true" does
// not.
bool JsIsTrueText(const std::wstring& text) {
    return vek::online::LowerAscii(text) == L"true";
}

// The caller must have checked for at least seven arguments. The values fill the struct in
// declaration order, so a[4] is playurl, a[5] is id and a[6] is duration; reordering the fields
// would silently shift them.
MiniAppMediaItem JsRecord(const std::vector<std::wstring>& a) {
    return MiniAppMediaItem{a[0], a[1], a[2], a[3], a[4], a[5], a[6]};
}

// The root name is inserted unescaped and must therefore be a plain element name. The elements are
// written in their own order, id first, not in the order of the struct. An empty list still yields
// a complete document with an empty root element.
std::wstring JsListText(const std::vector<MiniAppMediaItem>& items, const wchar_t* root) {
    using vek::online::CdataEscape;
    using vek::online::XmlEscape;
    std::wstring body;
    for (const MiniAppMediaItem& i : items) {
        body += L"<item>\t\t\t\t\t<id>" + XmlEscape(i.id) + L"</id>\t\t\t\t\t<type>" + XmlEscape(i.type) +
                L"</type>\t\t\t\t\t<title><![CDATA[" + CdataEscape(i.title) +
                L"]]></title>\t\t\t\t\t<thumbnail><![CDATA[" + CdataEscape(i.thumbnail) +
                L"]]></thumbnail>\t\t\t\t\t<detaillink><![CDATA[" + CdataEscape(i.detaillink) +
                L"]]></detaillink>\t\t\t\t\t<playurl><![CDATA[" + CdataEscape(i.playurl) +
                L"]]></playurl>\t\t\t\t\t<duration>" + XmlEscape(i.duration) + L"</duration>\t\t\t\t\t</item>";
    }
    return std::wstring(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\t\t\t\t<") + root + L">" + body + L"</" + root +
           L">";
}

} // namespace

ControllerObject::ControllerObject() {
    m_name = SysAllocString(L"VEKi");
    // The base constructor has already entered "eval", so these entries join it in the same map.
    for (const JsMethodName& m : kJsMethods) m_methods[m.name] = m.id;
    int id = 1001;
    for (const wchar_t* name : kJsVideoEvents) m_events[name] = id++;
}

DISPID ControllerObject::Find(const std::wstring& name) const {
    const auto it = m_methods.find(name);
    return it == m_methods.end() ? DISPID_UNKNOWN : it->second;
}

HRESULT STDMETHODCALLTYPE ControllerObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                   VARIANT* result, EXCEPINFO*, UINT*) {
    // Tests a single bit, so a method call combined with a property read is accepted, while a pure
    // property access fails.
    if (!(flags & DISPATCH_METHOD)) return E_FAIL;
    std::vector<std::wstring> args;
    // DISPPARAMS stores arguments last first. Walking down from cArgs - 1 to 0 restores page
    // order: for two arguments, rgvarg[1] becomes args[0]. The decrement inside the condition also
    // ends correctly at zero arguments with an unsigned index.
    if (params && params->rgvarg)
        for (UINT i = params->cArgs; i-- > 0;) args.push_back(JsArgText(params->rgvarg[i]));
    return Call(id, args, result);
}

// Runs one method on the observers and writes any answer to result, which may be null. Calls with
// too few arguments or a rejected address still return S_OK and reach no observer; an unknown id
// is the one case that returns an error.
HRESULT ControllerObject::Call(DISPID id, const std::vector<std::wstring>& args, VARIANT* result) {
    using vek::online::IsWebAddress;
    using vek::online::LeadingInt;
    using vek::online::LeadingInt64;
    // The observers may change while a call runs (a page load registers the
    // host); iterate over a copy, and keep the object alive meanwhile.
    AddRef();
    // An observer registered during this call is not in the copy and first hears the next call.
    const std::vector<IJSObjectCallback*> observers = m_observers;
    const size_t n = args.size();
    HRESULT hr = S_OK;
    switch (id) {
    case 201:
        // The first argument is read as a number, the second is the script. The answer is true
        // regardless of whether anything was forwarded.
        if (n >= 2)
            for (auto* o : observers) o->Eval(LeadingInt(args[0]), args[1]);
        JsSetBool(result, true);
        break;
    case 402: for (auto* o : observers) o->Play(); break;
    case 403: for (auto* o : observers) o->Stop(); break;
    case 404: for (auto* o : observers) o->Pause(); break;
    case 405: for (auto* o : observers) o->SeekForward(); break;
    case 406: for (auto* o : observers) o->SeekBackward(); break;
    case 407: for (auto* o : observers) o->NextFile(); break;
    case 408: for (auto* o : observers) o->PreviousFile(); break;
    case 409: for (auto* o : observers) o->SeekForwardEx(); break;
    case 410: for (auto* o : observers) o->SeekBackwardEx(); break;
    case 411:
    case 426:
        if (n >= 2 && IsWebAddress(args[0])) {
            // A missing third argument counts as false.
            const bool flag = n >= 3 && JsIsTrueText(args[2]);
            for (auto* o : observers) {
                if (id == 411)
                    o->EnqueueFile(args[0], args[1], flag);
                else
                    o->PlayFile(args[0], args[1], flag);
            }
        }
        break;
    case 412: for (auto* o : observers) o->PlayFirst(); break;
    case 413: for (auto* o : observers) o->PlayNext(); break;
    case 414: for (auto* o : observers) o->PlayPrevious(); break;
    case 415:
        if (n >= 1)
            for (auto* o : observers) o->SetVolume(LeadingInt(args[0]));
        break;
    // The first positive volume wins. The local is reset for each observer, so one that leaves it
    // alone contributes 0: answers of 0 and then 70 give 70. A result of 0 can mean silence or
    // that nobody answered.
    case 416: {
        int answer = 0;
        for (auto* o : observers) {
            int volume = 0;
            o->GetVolume(&volume);
            if (volume > 0) {
                answer = volume;
                break;
            }
        }
        JsSetInt(result, answer);
        break;
    }
    case 417: for (auto* o : observers) o->VideoEnded(); break;
    case 418: {
        bool accepted = false;
        if (n >= 2)
            for (auto* o : observers) accepted = o->AddEventListener(args[0], args[1]) || accepted;
        JsSetBool(result, accepted);
        break;
    }
    case 419: JsSetText(result, n >= 1 ? GetInstalledProgramVersion(args[0]) : std::wstring()); break;
    // A rejected address leaves result untouched, while a call without arguments clears it.
    case 420:
        if (n >= 1 && IsWebAddress(args[0]))
            for (auto* o : observers) o->Navigate(args[0], 1);
        else if (n == 0 && result)
            VariantClear(result);
        break;
    case 421:
        if (n >= 1)
            for (auto* o : observers) o->ShowMiniWebWnd(JsIsTrueText(args[0]));
        else if (result)
            VariantClear(result);
        break;
    case 422:
        // Only the first registered observer decides, and the empty check guards front(). With no
        // observer the answer is "local".
        JsSetText(result, !observers.empty() && observers.front()->GetPlayerState() != 0 ? L"browser" : L"local");
        break;
    // The first observer with a nonzero kind ends the search, even if its kind has no name here.
    // Kinds 0 and 2 give "MAIN"; kinds 3 and 1 give "NONE".
    case 423: {
        const wchar_t* who = L"NONE";
        for (auto* o : observers) {
            const int kind = o->WhoAmI();
            if (kind == 0) continue;
            who = kind == 1 ? L"WING" : kind == 2 ? L"MAIN" : L"NONE";
            break;
        }
        JsSetText(result, who);
        break;
    }
    case 424:
    case 425:
        if (n >= 1) {
            // Observers receive a pointer to this local, so one that needs the value after its
            // call returns must copy it.
            const LONGLONG value = LeadingInt64(args[0]);
            for (auto* o : observers) {
                if (id == 424)
                    o->SetPosition(&value);
                else
                    o->SetRange(&value);
            }
        }
        break;
    // The answer tells whether the event name is in the table, not whether an observer reacted.
    // "EV_VIDEO_PLAYING" reaches the observers as 1003.
    case 427: {
        bool found = false;
        if (n >= 1) {
            const auto it = m_events.find(args[0]);
            if (it != m_events.end()) {
                found = true;
                for (auto* o : observers) o->RaiseEvent(it->second);
            }
        }
        JsSetBool(result, found);
        break;
    }
    case 428: for (auto* o : observers) o->ClearPlayList(); break;
    case 429: JsSetBool(result, n >= 1 && vek::online::IsCodecInstalled(args[0])); break;
    // These four methods share the seven-value record. Fewer values make the call a no-op, which
    // also protects the fixed indexes in JsRecord.
    case 430:
    case 431:
    case 434:
    case 440:
        if (n >= 7) {
            const MiniAppMediaItem item = JsRecord(args);
            // Items that get played or queued must be web addresses; a bookmark
            // or the current item is only stored and shown.
            if ((id == 430 || id == 431) && !IsWebAddress(item.playurl)) break;
            for (auto* o : observers) {
                if (id == 430) o->APIPlayFile(item);
                else if (id == 431) o->APIAddPlayList(item);
                else if (id == 434) o->APISetBookmarkInfo(item);
                else o->APIAddBookmark(item);
            }
        }
        break;
    case 432:
    case 433: {
        std::vector<MiniAppMediaItem> list;
        // Observers are asked in registration order until one leaves the list non-empty; later
        // ones are not consulted, so lists are not merged across them.
        for (auto* o : observers) {
            if (id == 432)
                o->APIGetBookmarkList(list);
            else
                o->APIGetWatchHistoryList(list);
            if (!list.empty()) break;
        }
        JsSetText(result, id == 432 ? vek::online::BookmarkListText(list) : vek::online::WatchHistoryListText(list));
        break;
    }
    case 435:
        if (n >= 1)
            for (auto* o : observers) o->APISetGnbBackgroundColor(vek::online::PageColourValue(args[0]));
        break;
    case 436:
        if (n >= 1)
            for (auto* o : observers) o->APISetWatchHistoryState(LeadingInt(args[0]));
        break;
    // A return of 1 means the observer has answered, and that ends the search even when its state
    // is 0. The page sees any nonzero state as "1".
    case 437: {
        int value = 0;
        for (auto* o : observers) {
            int state = 0;
            if (o->APIGetWatchHistoryState(&state) == 1) {
                value = state;
                break;
            }
        }
        JsSetText(result, value != 0 ? L"1" : L"0");
        break;
    }
    case 438:
        if (n >= 1)
            for (auto* o : observers) o->APIDelWatchHistory(args[0]);
        break;
    case 439:
        if (n >= 1)
            for (auto* o : observers) o->APIDelBookmark(args[0]);
        break;
    default: hr = DISP_E_MEMBERNOTFOUND; break;
    }
    // Balances the AddRef above. The cases leave by break so that they arrive here; a return
    // inside the switch would leak a reference. This may destroy the object, so nothing after it
    // may touch a member.
    Release();
    return hr;
}

// ------------------------------------------------------------------ helpers

namespace vek::online {

// Ends the section after the two brackets and opens a new one before the ">", so a parser that
// joins adjacent sections reads the original text back.
std::wstring CdataEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Near the end of the text compare sees fewer than three characters and can't match. In
        // "]]]>" the first bracket is copied alone and the match starts at the second.
        if (text.compare(i, 3, L"]]>") == 0) {
            out += L"]]]]><![CDATA[>";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each source character is handled once, so inserted ampersands are not escaped again. Text that
// already holds an entity is escaped as literal text and reads back unchanged.
std::wstring XmlEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::wstring BookmarkListText(const std::vector<MiniAppMediaItem>& items) {
    return JsListText(items, L"bookmarklist");
}

std::wstring WatchHistoryListText(const std::vector<MiniAppMediaItem>& items) {
    return JsListText(items, L"watchhistorylist");
}

int PageColourValue(const std::wstring& text) {
    // A leading "#" makes seven characters and is refused.
    if (text.size() != 6) return -1;
    int rgb[3] = {};
    for (int pair = 0; pair < 3; ++pair) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const wchar_t c = text[pair * 2 + k];
            int digit;
            if (c >= L'0' && c <= L'9') digit = c - L'0';
            else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
            else return -1;
            value = value * 16 + digit;
        }
        rgb[pair] = value;
    }
    // Red lands in the lowest byte: "FF8000" gives 255, 128 and 0, hence 255 + 128 * 256 = 33023.
    // The result fits in 24 bits, so it can't collide with -1.
    return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
}

bool IsWebAddress(const std::wstring& url) {
    size_t rest;
    if (StartsWithNoCase(url, L"http://")) rest = 7;
    else if (StartsWithNoCase(url, L"https://")) rest = 8;
    else return false;
    // Something must follow the prefix; this also keeps the read of url[rest] in range.
    if (rest >= url.size()) return false;
    const wchar_t first = url[rest];
    if (first == L'/' || first == L'\\' || first == L'?' || first == L'#') return false;
    // A control character anywhere refuses the address, including tabs and line breaks.
    for (wchar_t c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool IsScriptIdentifier(const std::wstring& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L'$';
        const bool digit = c >= L'0' && c <= L'9';
        // A digit is allowed from the second character on: "a1" passes, "1a" does not.
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// Produces pure ASCII with the quotes included. Escaping the angle brackets also keeps the text
// from closing a script element when the literal is placed in HTML.
std::string ScriptStringLiteral(const std::wstring& text) {
    std::string out = "\"";
    static const char hex[] = "0123456789abcdef";
    // Writes exactly four hexadecimal digits, highest first, so the argument must not exceed
    // 0xFFFF.
    auto unit = [&](unsigned u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
    };
    // Each wchar_t is treated as a whole code point. Values above 0xFFFF are split into a
    // surrogate pair; a value inside the surrogate range, or beyond 0x10FFFF, becomes U+FFFD.
    for (wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if (c == U'"') out += "\\\"";
        else if (c == U'\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == U'<' || c == U'>') unit(c);
        else if (c < 0x80) out += static_cast<char>(c);
        else if (c >= 0x10000 && c <= 0x10FFFF) {
            // For U+1F600, v is 0xF600: v >> 10 is 0x3D and the low ten bits are 0x200, giving
            // D83D and DE00.
            const char32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else if (c >= 0xD800 && c <= 0xDFFF) unit(0xFFFD);
        else if (c > 0x10FFFF) unit(0xFFFD);
        else unit(c);
    }
    out += "\"";
    return out;
}

bool IsCodecInstalled(const std::wstring& clsidText) {
    const std::string narrow = vek::text::WideToUtf8(clsidText);
    UUID wanted{};
    // Malformed text returns before COM is initialised, so there is nothing to undo. The cast is
    // needed because the function takes a non-const string.
    if (UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(narrow.c_str())), &wanted) != RPC_S_OK)
        return false;
    // S_FALSE, for a thread already initialised, is a success too and needs its own
    // CoUninitialize. If the thread uses another apartment model this fails, the search still
    // runs, and the closing call is skipped.
    const HRESULT init = CoInitialize(nullptr);
    bool found = false;
    {
        // The inner block makes these interface pointers go out of scope before CoUninitialize
        // runs.
        vek::ComPtr<ICreateDevEnum> devices;
        if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                       reinterpret_cast<void**>(&devices))) &&
            devices) {
            vek::ComPtr<IEnumMoniker> monikers;
            // An empty category returns S_FALSE with no enumerator, so testing for success alone
            // would not be enough.
            if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0) == S_OK && monikers) {
                vek::ComPtr<IMoniker> moniker;
                while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
                    vek::ComPtr<IPropertyBag> bag;
                    VARIANT value;
                    VariantInit(&value);
                    // A filter whose properties can't be opened or read is skipped and the search
                    // goes on.
                    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                         reinterpret_cast<void**>(&bag))) &&
                        bag && SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR &&
                        value.bstrVal) {
                        CLSID clsid{};
                        // Comparing parsed identifiers makes braces and letter case in the stored
                        // text irrelevant.
                        if (SUCCEEDED(CLSIDFromString(value.bstrVal, &clsid)) && clsid == wanted) found = true;
                    }
                    // Frees the string from Read on every pass, whether or not it matched.
                    VariantClear(&value);
                    moniker = nullptr;
                }
            }
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return found;
}

} // namespace vek::online
