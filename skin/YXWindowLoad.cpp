// Reading a "SkinWindow" element: the window attributes, the script, the
// definitions before and after the controls, and the control tree.

#include "skin/YXWindowMain.h"

#include "skin/YXControlKinds.h"
#include "skin/YXManAlign.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXSubFont.h"

#include "app/SkinKeywords.h"
#include "common/YXmp.h"
#include "platform/gdi/Cursors.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/text/Case.h"

#include <algorithm>

namespace {

// Blank-only text gives an empty string, which FaceInstalled then rejects. For " Arial " a is 1
// and b is 5, so five characters from position 1 are kept.
std::wstring TrimFaceName(const std::wstring& s) {
    const wchar_t* blanks = L" \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    if (a == std::wstring::npos) return std::wstring();
    size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

// GetObjectW returns 0 on failure and the face name may be empty; either way the name falls back
// to "System", so callers never get an empty face.
std::wstring StockGuiFace() {
    LOGFONTW lf{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf) && lf.lfFaceName[0]) return lf.lfFaceName;
    return L"System";
}

// The GDI+ constructor reports an unknown family through its status, not an exception, so the
// status must be read before the family is used. GDI+ has to be started before this runs.
bool FaceInstalled(const std::wstring& face) {
    if (face.empty()) return false;
    Gdiplus::FontFamily family(face.c_str());
    return family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable();
}

// The first installed face of a comma-separated list; the stock GUI face when none is.
std::wstring ResolveFaceList(const std::wstring& list) {
    size_t start = 0;
    // With <= the loop also runs once for an empty list or after a trailing comma; the empty face
    // this gives is rejected. For "Foo, Arial" the comma is at 3, so the second round starts at 4
    // and trims " Arial".
    while (start <= list.size()) {
        size_t comma = list.find(L',', start);
        std::wstring face = TrimFaceName(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        // The keyword may stand anywhere in the list. It is swapped for the stock face, which must
        // then pass the same installed check as the others.
        if (face == SkinKw::FontDef::kDefaultGUIFont) face = StockGuiFace();
        if (FaceInstalled(face)) return face;
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return StockGuiFace();
}

// Lets a script inside a quoted attribute write its strings with apostrophes. Every apostrophe is
// changed, so one meant as a character within a string would end that string.
std::wstring ApostrophesToQuotes(std::wstring text) {
    std::replace(text.begin(), text.end(), L'\'', L'"');
    return text;
}

} // namespace

// The first failure returns at once and leaves what was loaded so far in place; BuildSkin and
// LoadChildSkin then call UnloadSkin to clear it. The order matters: script and definitions come
// before the controls, which look up ids, fonts and script values while they load.
bool YXWindowMain::LoadSkinWindowElement(Yul::YXmpData* element, int colorThemeIndex) {
    using namespace SkinKw::Window;
    if (!element || element->GetName() != kSkinWindow) {
        SetLoadError(kSkinErrNoSkinWindow, L"%s", {kSkinWindow});
        return false;
    }
    std::wstring v;
    if (element->GetAttribute(kWidth, v)) baseWidth = SkinAtoi(v);
    if (element->GetAttribute(kHeight, v)) baseHeight = SkinAtoi(v);
    // The debug level is global, so only a window without a containing one may set it.
    if (!containing_ && element->GetAttribute(kDebug, v)) g_nYXDebugLevel = SkinAtoi(v);
    if (element->GetAttribute(kInitShow, v)) {
        if (IsScriptValue(v)) {
            std::wstring shown = EvaluateValue(v);
            // A script value must evaluate to "true", in any case, to show the window; a result
            // equal to the input counts as not evaluated. Plain text works the other way round:
            // anything except "FALSE" or "0" shows it.
            initShow = shown != v && vek::text::ToUpper(shown) == L"TRUE" ? 1 : 0;
        } else {
            const std::wstring upper = vek::text::ToUpper(v);
            initShow = (upper == L"FALSE" || upper == L"0") ? 0 : 1;
        }
    }
    if (element->GetAttribute(kInitLeft, v)) initLeft = SkinAtoi(v);
    if (element->GetAttribute(kInitTop, v)) initTop = SkinAtoi(v);
    std::wstring image;
    element->GetAttribute(kBkgndImage, image);
    // An image takes precedence: the background colour is read only when no image is named. The
    // kind numbers set here are the ones RenderClipped switches on, where 3 is the plain colour
    // fill.
    if (!image.empty()) {
        if (!element->GetAttribute(kBkgndType, v)) {
            SetLoadError(kSkinErrNoBkgndType);
            return false;
        }
        if (v == kValTile)
            bkgndKind = 0;
        else if (v == kValStretch)
            bkgndKind = 1;
        else if (v == kValFrame)
            bkgndKind = 2;
        else if (v == kValNone)
            bkgndKind = 4;
        else {
            SetLoadError(kSkinErrBadBkgndType, L"%s", {v});
            return false;
        }
        // The picture belongs to the image cache of the top window, so it must not be deleted
        // here; UnloadSkin only clears the pointer.
        bkgndImage = LoadImage(image);
        if (!bkgndImage) {
            SetLoadError(kSkinErrImage, L"%s", {image});
            return false;
        }
    } else if (element->GetAttribute(kBkgndColor, v)) {
        bkgndColor = ParseSkinColor(v);
        bkgndKind = 3;
    }
    if (element->GetAttribute(kResizeBorder, v)) resizeBorder = SkinFlagValue(v);
    if (element->GetAttribute(kClientCaption, v)) clientCaption = SkinFlagValue(v);
    if (element->GetAttribute(kDraggable, v)) draggable = SkinFlagValue(v);
    if (element->GetAttribute(kActAsControl, v)) actAsControl = SkinAtoi(v);
    if (element->GetAttribute(kPopupWindow, v)) popupWindow = SkinFlagValue(v);
    // Read for popup windows only. Once set, OnMove and OnSizeMessage make the owner window follow
    // this one.
    if (popupWindow && element->GetAttribute(kMoveParent, v)) moveParent = SkinFlagValue(v);
    // Class styles are reached through a window handle, so this needs a window that already
    // exists. The old style is ORed in because the call replaces the whole value.
    if (element->GetAttribute(kEnableDblClk, v) && SkinFlagValue(v) && m_hWnd)
        SetClassLongPtrW(m_hWnd, GCL_STYLE, static_cast<LONG_PTR>(GetClassLongPtrW(m_hWnd, GCL_STYLE) | CS_DBLCLKS));
    if (element->GetAttribute(kMinMaxSize, v)) {
        // A limit that the scan does not fill stays -1, which keeps it apart from a given 0.
        int m[4] = {-1, -1, -1, -1};
        SkinScanInts(v, m, 4);
        minTrackWidth = m[0];
        minTrackHeight = m[1];
        maxTrackWidth = m[2];
        maxTrackHeight = m[3];
    }

    // The window's script: the first "Script" instruction.
    if (Yul::YXmpData* script = element->FindScriptChild()) {
        // The constructor registers the natives only for a window without a containing one, so a
        // nested window can arrive here with no script host yet.
        if (!script_) RegisterScriptNatives();
        std::wstring place, error;
        if (!RunScriptText(script->scriptText, &place, &error)) {
            SetLoadError(kSkinErrScript, L"EXP:%s CODE:%s", {place, error});
            return false;
        }
    }

    if (Yul::YXmpData* pre = element->FindChild(kPreDefine))
        for (auto& child : pre->children)
            if (!LoadDefinition(child.get())) return false;

    // Must follow the PreDefine loop, which fills themes_, and precede the controls, so that they
    // load with the theme already chosen. LoadChildSkin passes -1 as the index.
    if (!themes_.empty()) SetColorTheme(colorThemeIndex);

    // Region controls get their own layout root and list. RenderClipped walks controls_ only and
    // so never paints them; OnSizeMessage uses them to update the window region.
    if (Yul::YXmpData* regions = element->FindChild(kRegionDefine)) {
        regionLayout_ = std::make_unique<YXManAlign>();
        regionLayout_->root = true;
        for (auto& child : regions->children)
            if (!LoadControlElement(child.get(), regionLayout_.get(), regionControls_)) return false;
    }

    // The tag is required even for a window without controls.
    Yul::YXmpData* controls = element->FindChild(kControlDefine);
    if (!controls) {
        SetLoadError(kSkinErrMissingTag, L"%s", {kControlDefine});
        return false;
    }
    layout_ = std::make_unique<YXManAlign>();
    layout_->root = true;
    // Document order becomes list order, and RenderClipped paints in list order, so a later
    // control is drawn over an earlier one.
    for (auto& child : controls->children)
        if (!LoadControlElement(child.get(), layout_.get(), controls_)) return false;

    // These definitions run once the controls exist and have their ids, so a script here can work
    // on them.
    if (Yul::YXmpData* post = element->FindChild(kPostDefine))
        for (auto& child : post->children)
            if (!LoadDefinition(child.get())) return false;
    return true;
}

bool YXWindowMain::LoadDefinition(Yul::YXmpData* element) {
    using namespace SkinKw::Definitions;
    const std::wstring name = element->GetName();
    std::wstring v;
    if (name == kColorTheme) {
        SColorTheme theme;
        if (!element->GetAttribute(kValue, v)) {
            SetLoadError(kSkinErrNoThemeValue);
            return false;
        }
        int offsets[3] = {0, 0, 0};
        SkinScanInts(v, offsets, 3);
        theme.red = offsets[0];
        theme.green = offsets[1];
        theme.blue = offsets[2];
        if (!element->GetAttribute(kName, v)) {
            SetLoadError(kSkinErrNoThemeName);
            return false;
        }
        theme.name = IsScriptValue(v) ? EvaluateValue(v) : v;
        themes_.push_back(std::move(theme));
        return true;
    }
    if (name == kFont) return CreateSkinFont(element);
    if (name == kImageFont) return CreateImageFont(element);
    if (name == kCursor) return CreateCursor(element);
    if (name == kColorThemeLockImage) {
        if (!element->GetAttribute(kImage, v)) {
            SetLoadError(kSkinErrNoLockImage);
            return false;
        }
        // Pictures are cached in the top window, so the names to lock are kept there too,
        // lowercased like the cache keys. A script value is also evaluated by the top window, not
        // by the nested one that holds the element.
        YXWindowMain* keeper = childWindow_ && containing_ ? TopWindow() : this;
        const std::wstring picture = IsScriptValue(v) ? keeper->EvaluateValue(v) : v;
        keeper->lockImages_.insert(SkinLowerName(picture));
        return true;
    }
    if (name == kDefineControlID || name == kDefineWindowControlID) {
        std::wstring controlName, value;
        bool found = element->GetAttribute(kID, controlName) && element->GetAttribute(kValue, value);
        // If either "ID" or the value is missing, the name is read again from "CID". The value is
        // needed in both cases.
        if (!found) found = element->GetAttribute(kCID, controlName) && element->GetAttribute(kValue, value);
        if (!found) {
            SetLoadError(kSkinErrDefineId);
            return false;
        }
        const int controlId = SkinAtoi(value);
        if (name == kDefineControlID) return AddControlId(controlName, controlId);
        // The item is looked up in the owner window, so it must exist there before the skin is
        // loaded.
        HWND item = ownerWindow ? ::GetDlgItem(ownerWindow, controlId) : nullptr;
        if (!item) {
            SetLoadError(kSkinErrBadWindowId, L"%s", {controlName});
            return false;
        }
        return AddWindowControlId(controlName, controlId, item);
    }
    if (name == kDoScript) {
        // A script definition without a command is skipped, not treated as a failure.
        if (!element->GetAttribute(kCMD, v)) return true;
        std::wstring place, error;
        // The added semicolon lets the attribute hold a bare call: go('a') runs as go("a");
        const std::wstring text = ApostrophesToQuotes(v) + L";";
        if (!RunScriptText(text, &place, &error)) {
            SetLoadError(kSkinErrScript, L"EXP:%s CODE:%s", {place, error});
            return false;
        }
        return true;
    }
    // "Image" and unknown definitions fail the load without a code of their own.
    return false;
}

bool YXWindowMain::CreateSkinFont(Yul::YXmpData* element) {
    using namespace SkinKw::FontDef;
    std::wstring name, v;
    element->GetAttribute(kFontName, name);
    std::wstring faceList;
    if (element->GetAttribute(kFaceName, v)) faceList = IsScriptValue(v) ? EvaluateValue(v) : v;
    int size = 9;
    if (element->GetAttribute(kSize, v)) size = SkinAtoi(v);
    // The style is a sum of GDI+ font style bits: bold with underline gives 1 | 4 = 5.
    int style = 0;
    if (element->GetAttribute(kBold, v) && SkinFlagValue(v)) style |= 1;
    if (element->GetAttribute(kUnderline, v) && SkinFlagValue(v)) style |= 4;
    if (element->GetAttribute(kStrikeout, v) && SkinFlagValue(v)) style |= 8;
    const bool pixels = element->GetAttribute(L"Unit", v) && vek::text::ToLower(v) == L"pixel";
    auto font = std::make_unique<YXSubFont>();
    // With no face name the list is empty and ResolveFaceList returns the stock GUI face, so the
    // attribute is optional.
    font->SetFont(ResolveFaceList(faceList), size, style, pixels);
    font->made = 1;
    // A font without a name is kept under the empty name, which FontName="" finds.
    if (!font->font) {
        SetLoadError(kSkinErrFontCreate, L"%s", {name});
        return false;
    }
    // Only this window's own fonts are checked, so a nested window may reuse a name from the
    // window around it. A refused font is freed with the moved pointer.
    if (!AddFont(name, std::move(font))) {
        SetLoadError(kSkinErrDuplicateFont, L"%s", {name});
        return false;
    }
    return true;
}

bool YXWindowMain::CreateImageFont(Yul::YXmpData* element) {
    using namespace SkinKw::Definitions;
    std::wstring name, picture, text;
    if (!element->GetAttribute(kFontName, name) || !element->GetAttribute(kImage, picture) ||
        !element->GetAttribute(kText, text)) {
        SetLoadError(kSkinErrImageFont);
        return false;
    }
    auto font = std::make_unique<YXSubFont>();
    if (!font->SetImageFont(this, picture, text)) {
        SetLoadError(kSkinErrFontCreate, L"%s", {name});
        return false;
    }
    // Image fonts share one map with ordinary fonts, so a name can be used by only one of the two.
    if (!AddFont(name, std::move(font))) {
        SetLoadError(kSkinErrDuplicateFont, L"%s", {name});
        return false;
    }
    return true;
}

bool YXWindowMain::CreateCursor(Yul::YXmpData* element) {
    using namespace SkinKw::Definitions;
    std::wstring name, file, predefined;
    const bool hasName = element->GetAttribute(kCursorName, name);
    const bool hasFile = element->GetAttribute(kFileName, file);
    const bool hasPredefined = element->GetAttribute(kPredefinedCursor, predefined);
    if (!hasName || (!hasFile && !hasPredefined)) {
        SetLoadError(kSkinErrCursorInfo);
        return false;
    }
    // Checked before loading, so that a duplicate name never creates a handle that nothing would
    // hold.
    if (cursors_.count(name)) {
        SetLoadError(kSkinErrDuplicateCursor, L"%s", {name});
        return false;
    }
    HCURSOR cursor = nullptr;
    // A file wins when both attributes are given. An unknown predefined name gives id 0, which
    // leaves the cursor null and ends in the error below.
    if (!file.empty()) {
        cursor = LoadCursorFile(file);
    } else if (int idNumber = GetPredefinedCursorId(predefined)) {
        cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(idNumber));
    }
    if (!cursor) {
        SetLoadError(kSkinErrCursorOpen, L"%s", {file});
        return false;
    }
    cursors_[name] = cursor;
    return true;
}

// Creates one control, loads its attributes, ids and alignment, then calls itself for the nested
// elements. False stops the whole load; true can also mean the element was skipped. A plain
// control belongs to this method until it enters the list, after which UnloadSkin deletes it.
bool YXWindowMain::LoadControlElement(Yul::YXmpData* element, YXManAlign* parentNode, std::vector<YXConBase*>& list) {
    using namespace SkinKw::Controls;
    const std::wstring name = element->GetName();
    if (name.empty()) {
        SetLoadError(kSkinErrNoControlTag, L"Line:%d Col:%d", {element->line + 1, element->column + 1});
        return false;
    }
    if (name == kFont) return true; // fonts among the controls are skipped

    YXConBase* control = nullptr;
    bool elementInDetail = false;
    void (*afterLoad)(YXWindowMain*, YXConBase*) = nullptr;
    YXWindowChild* child = nullptr;
    if (name == kSkinWindow) {
        child = new YXWindowChild(this);
        control = child;
    } else if (const YXControlKind* kind = FindControlKind(name)) {
        control = kind->create(this);
        elementInDetail = kind->elementInDetail;
        afterLoad = kind->afterLoad;
    } else {
        // Built-in kinds were tried first, so a registered factory cannot replace one. The search
        // goes outward and the nearest factory that yields a control wins, but the control is
        // always created for this window.
        for (YXWindowMain* w = this; w && !control; w = w->containing_) {
            auto it = w->factories_.find(name);
            if (it != w->factories_.end() && it->second) control = it->second(this);
        }
    }
    if (!control) {
        SetLoadError(kSkinErrControlTag, L"%s", {name});
        return false;
    }

    // A nested skin window is already in controls_ by the time this can run, so it must be taken
    // out or UnloadSkin would delete it a second time. A plain control is simply not found there.
    auto discard = [&](YXConBase* c) {
        auto it = std::find(controls_.begin(), controls_.end(), c);
        if (it != controls_.end()) controls_.erase(it);
        c->Destroy();
        delete c;
    };

    if (child) {
        const bool created = child->LoadAttributes(m_hWnd, backBuffer_.get(), element) != 0;
        // Added before the result is checked, so controls_ owns the child even if it failed. That
        // is why the failures below return without deleting it.
        controls_.push_back(child);
        if (!created) {
            SetLoadError(child->loadError, L"%s(%s)", {name, child->loadErrorDetail});
            return false;
        }
        // Has to come before the child's skin loads, because id names are resolved while each
        // control is being loaded.
        if (!controlIdPath_.empty()) child->UseControlIdsOf(*this);
        // The child reads its window attributes, definitions and controls from this same element,
        // which is why the nested loop further down leaves it out.
        if (!child->LoadChildSkin(element, sourcePath_)) {
            SetLoadError(child->loadError, L"%s(%s)", {name, child->loadErrorDetail});
            return false;
        }
        int w = child->baseWidth, h = child->baseHeight;
        // Only when both sizes are 0 does the native window's size stand in: left 100 and right
        // 420 give a width of 320.
        if (w == 0 && h == 0 && child->m_hWnd) {
            RECT r{};
            ::GetWindowRect(child->m_hWnd, &r);
            w = r.right - r.left;
            h = r.bottom - r.top;
        }
        child->SetSize(w, h);
    } else if (!control->LoadAttributes(m_hWnd, backBuffer_.get(), element)) {
        if (elementInDetail)
            SetLoadError(control->loadError, L"%s(%s)", {name, control->loadErrorDetail});
        else
            SetLoadError(control->loadError, L"%s", {control->loadErrorDetail});
        delete control;
        return false;
    }

    // Ids: "ID" (else "CID") by name; the others must name defined ids too.
    std::wstring idName;
    int controlId = -1;
    // "CID" is read only when "ID" is absent. An empty name or "IDC_NONE" keeps -1, meaning no id,
    // and such a control is never entered in byId_.
    if (element->GetAttribute(kID, idName) || element->GetAttribute(kCID, idName)) {
        if (!idName.empty() && idName != L"IDC_NONE") {
            if (!GetControlIdByName(idName, &controlId, true)) {
                // An undefined name leaves this control out; the load goes on.
                SetLoadError(kSkinErrUndefinedId, L"ControlName:%s, ControlID:%s", {name, idName});
                // Elements nested in this one are left out with it. The error code stays set
                // although the result is true, so callers must go by the return value.
                discard(control);
                return true;
            }
            // Searches the top window and the skin windows directly inside it, so an id cannot be
            // repeated between them.
            if (FindControlFromTop(controlId)) {
                SetLoadError(kSkinErrDuplicateId, L"ControlName:%s, ControlID:%s", {name, idName});
                discard(control);
                return false;
            }
        }
    }
    // Each row gives an attribute, an optional second name and the field to fill. A field whose
    // attribute is absent keeps its default.
    struct {
        const wchar_t* first;
        const wchar_t* second;
        int* slot;
    } others[] = {{kID2, kCID2, &control->id2}, {kCMD, nullptr, &control->commandId}, {kRCMD, nullptr, &control->rightCommandId}};
    for (auto& o : others) {
        std::wstring value;
        const wchar_t* used = o.first;
        bool present = element->GetAttribute(o.first, value);
        if (!present && o.second) {
            used = o.second;
            present = element->GetAttribute(o.second, value);
        }
        if (!present) continue;
        int number = 0;
        // Unlike the control's own id, an undefined name here fails the whole load.
        if (!GetControlIdByName(value, &number, true)) {
            SetLoadError(kSkinErrBadValue, L"%s=\"%s\"", {used, value});
            discard(control);
            return false;
        }
        *o.slot = number;
    }
    control->id = controlId;
    // Entered only after every id has resolved, so the failures above leave no entry for a deleted
    // control. A failure after this point must erase it, as the alignment step does.
    if (controlId != -1) byId_[controlId] = control;

    if (name == kWindowControl && childWindow_ && control->nativeWindow && ::GetParent(control->nativeWindow) != m_hWnd)
        ::SetParent(control->nativeWindow, m_hWnd);

    SAlignInfo info{};
    int alignError = 0;
    if (!control->LoadAlign(element, &info, &alignError)) {
        SetLoadError(alignError);
        if (controlId != -1) byId_.erase(controlId);
        discard(control);
        return false;
    }
    // The aligned size includes the gaps: a width of 100 with gaps of 5 and 10 leaves a natural
    // width of 85.
    control->naturalWidth = info.width - info.gapLeft - info.gapRight;
    control->naturalHeight = info.height - info.gapTop - info.gapBottom;
    YXManAlign* node = parentNode->AddChild(control, info);
    // A later element of this name replaces the earlier node.
    if (name == L"CustomListBoxControl") customListNode_ = node;

    if (!child) {
        // The parent goes in before its nested controls and is therefore painted beneath them.
        // From here the list owns it, so a failing nested element returns without deleting it.
        list.push_back(control);
        for (auto& nested : element->children)
            if (!LoadControlElement(nested.get(), node, list)) return false;
    }
    // Runs last, so the hook finds the nested controls already loaded.
    if (afterLoad) afterLoad(this, control);
    return true;
}
