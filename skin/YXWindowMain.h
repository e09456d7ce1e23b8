#pragma once
// The skinned window. One object is a native window and at the same time a
// skin control: it loads a skin description from a skin source (a folder or a
// package), builds its controls, lays them out, paints them into a back buffer,
// routes mouse, keyboard, timer and cursor messages to the control under the
// mouse or the focused control, runs the skin script and tells its owner window
// what happens (WM_COMMAND, the controls' notification messages and
// WM_YXSKIN_NOTIFY codes 0-5).
//
// The owner loads a skin in this order: SetSkinSource, LoadControlIdDefinitions
// (and AddControlId for its own names), LoadSkin, BuildSkin, ApplyTooltipStyle;
// GetLoadErrorText tells why a step failed. Everything runs on the thread that
// created the window.

#include "skin/SkinTypes.h"
#include "skin/YXConBase.h"

#include "platform/ui/AtlWin.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Yul {
class YXmp;
class YXmpData;
} // namespace Yul
class CArchiveReader;
class YXManAlign;
class YXManTimer;
class YXScriptHost;
class YXSubBitmap;
class YXSubFont;
class YXSubTooltipWindow;
class YXWindowMain;
class YXScriptNativeCall;
struct YXSVal;
// A native function of the skin script (see skin/script/YXScriptNative.h).
using YXScriptNativeFunc = void (*)(YXScriptNativeCall& call);

// Makes a control of an owner-defined kind for the window that loads it.
using YXControlFactory = std::function<YXConBase*(YXWindowMain* window)>;

// A control whose shape is part of the window region (the region controls of
// "RegionDefine"): its region, how it combines, and where its region was last placed.
class YXRegionShape {
public:
    virtual ~YXRegionShape() = default;
    virtual HRGN ShapeRegion() const = 0;
    virtual int ShapeCombineMode() const = 0;
    virtual POINT& ShapeOrigin() = 0;
};

// The number of skin windows alive and the shared tooltip window.
int YXLiveWindowCount();
YXSubTooltipWindow* YXSharedTooltipWindow();

// Regions. The window region of a "SetWindowRgn" element (false with the
// load-error code and detail; the caller deletes a region left in *region);
// the region of a picture's pixels that differ from the key (0: every pixel
// that is not fully transparent black).
bool CreateRegionFromElement(Yul::YXmpData* element, HRGN* region, int* code, std::wstring* detail,
                             YXWindowMain* window);
HRGN CreateRegionFromBitmap(const YXSubBitmap* picture, DWORD key);

// Colour themes: each channel plus its offset, limited to 0-255.
DWORD OffsetArgbColor(const SColorTheme& theme, DWORD argb);
COLORREF OffsetColorRef(COLORREF color, const SColorTheme& theme);
// The body of the "OpenHomepage" script native: the program that owns the skin
// windows defines it (the main window opens its home page); a skin window alone
// has none and the call does nothing.
void OpenHomepage(const wchar_t* text);

class YXWindowMain
    : public CWindowImpl<YXWindowMain, CWindow, CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN>>,
      public YXConBase {
public:
    // A window with no containing window makes the script host and its natives.
    explicit YXWindowMain(YXWindowMain* containing = nullptr);
    ~YXWindowMain() override;

    // Its one own virtual operation: every control of the main list gets the
    // theme (skin windows among them pass it on to their controls first).
    virtual void ApplyColorTheme(const SColorTheme& theme);
    using YXConBase::ApplyColorTheme;
    void Destroy() override;

    // ---- creation ----
    // Registers "YXWINDOW" once and creates the window in the owner; false when
    // it exists already.
    bool Create(HWND ownerWindow, const RECT& rect, DWORD style, DWORD exStyle);

    // ---- loading ----
    bool SetSkinSource(const std::wstring& path);
    void CloseSkinSource();
    bool GetSkinSource(std::wstring& path, int* resource, int* package) const;
    bool GetExtractFolder(std::wstring& path);
    // The file in a new buffer (a folder file gets two zero bytes after it);
    // null when it cannot be read or is larger than the limit.
    std::unique_ptr<BYTE[]> ReadSkinFile(const std::wstring& name, size_t* size);
    bool LoadControlIdDefinitions(const std::wstring& path);
    bool LoadControlIdXml(const std::wstring& path);
    // Starts reading a control-id XML file on a thread of its own: the next
    // LoadControlIdXml of that path takes what was read (waiting for it)
    // instead of reading the file itself. One file at a time; a later call
    // replaces an earlier one that was not taken.
    static void ReadControlIdsAhead(const std::wstring& path);
    // A child window takes the names its parent read: the same file, read
    // once per skin load instead of once per window.
    bool UseControlIdsOf(const YXWindowMain& parent);
    bool LoadControlIdIni(const std::wstring& path);
    bool AddControlId(const std::wstring& name, int id);
    bool AddWindowControlId(const std::wstring& name, int id, HWND window);
    bool LoadSkin(const std::wstring& fileName);
    bool BuildSkin(int colorThemeIndex);
    bool LoadChildSkin(Yul::YXmpData* element, const std::wstring& sourcePath);
    void ApplyTooltipStyle();
    void UnloadSkin();
    std::wstring GetLoadErrorText() const;

    // ---- use ----
    YXConBase* GetControl(int controlId) const;
    YXConBase* FindControlFromTop(int controlId) const;
    bool FindControlInfo(const std::wstring& name, SYxControlInfo& info, bool searchParent) const;
    bool GetControlIdByName(const std::wstring& name, int* controlId, bool searchParent) const;
    YXWindowMain* GetChildWindow(int controlId) const;
    YXConBase* GetFocusedControl() const;
    // The control that takes the keys (an edit field that got the focus sets itself).
    void SetFocusControl(YXConBase* control) { focus_ = control; }
    void ResetSkin();
    // Set while the window is about to draw itself whole over an opaque
    // background: controls then leave their own drawing to that (see ResetSkin).
    bool ControlsPaintHeld() const { return paintHeld_; }
    void PresentBuffer(HDC dc, const RECT* rect);
    void RenderToBuffer(const RECT* rect);
    void RefreshControl(YXConBase* control);
    void MarkDirty(const YXConBase* control);
    // Lays both anchoring trees out for the client size with the given repaint mode.
    void LayoutControls(int repaint);
    bool CallScript(const std::wstring& text);
    // Calls a function the script declared with these values as its arguments;
    // no source text is made, so outside text can never become script.
    bool CallScriptFunction(const std::wstring& name, const std::vector<YXSVal>& args);
    // A value starting with "$": the string the expression after it gives, else the value.
    std::wstring EvaluateValue(const std::wstring& value);
    // Natives the owner adds: without a context; under two names (the short one
    // when not empty) with a context; under two names without a context.
    bool RegisterScriptApi(const std::wstring& name, const std::wstring& signature, YXScriptNativeFunc function);
    bool RegisterScriptApiWithAlias(const std::wstring& name, const std::wstring& shortName,
                                    const std::wstring& signature, YXScriptNativeFunc function, void* context);
    bool RegisterScriptApiFor(const std::wstring& name, const std::wstring& shortName, const std::wstring& signature,
                              YXScriptNativeFunc function);
    bool SetColorTheme(int n);
    std::wstring GetColorThemeName() const;
    YXSubFont* GetFont(const std::wstring& name) const;
    bool AddFont(const std::wstring& name, std::unique_ptr<YXSubFont> font);
    YXSubBitmap* LoadImage(const std::wstring& name);
    // How picture files of a skin folder are read into a surface: a host with
    // loaders of its own sets it on the top window before LoadSkin. Without
    // one the surface decodes the file itself (YXSubBitmap::LoadFile).
    using PictureFileReader = std::function<bool(const std::wstring& path, YXSubBitmap& picture)>;
    void SetPictureFileReader(PictureFileReader reader) { pictureFileReader_ = std::move(reader); }
    const PictureFileReader& GetPictureFileReader() const { return pictureFileReader_; }
    HCURSOR FindCursor(const std::wstring& name) const;
    HCURSOR LoadCursorFile(const std::wstring& fileName);
    LRESULT NotifyOwner(int code, LPARAM parameter);
    HBRUSH ColorEditControl(HDC dc, HWND edit);
    void RegisterControlFactory(const std::wstring& element, YXControlFactory factory);
    void ApplyWindowRegion(HRGN region);
    bool UpdateRegionFromControls(int sizeType, int width, int height);
    // The topmost skin window of this one's chain of containing windows.
    YXWindowMain* TopWindow();
    const YXWindowMain* TopWindow() const;
    YXWindowMain* Containing() const { return containing_; }
    bool IsChildWindow() const { return childWindow_; }
    YXScriptHost* ScriptHost() const { return script_; }
    YXManTimer* Timers() const { return timers_.get(); }
    // The window's picture; drawn first when the window was left undrawn out of view.
    YXSubBitmap* BackBuffer();
    YXManAlign* LayoutRoot() const { return layout_.get(); }
    const std::vector<YXConBase*>& Controls() const { return controls_; }
    const std::vector<YXConBase*>& RegionControls() const { return regionControls_; }
    const std::vector<YXConBase*>& MouseOverControls() const { return mouseOverControls_; }
    void AddMouseOverControl(YXConBase* control) { mouseOverControls_.push_back(control); }
    YXManAlign* CustomListBoxNode() const { return customListNode_; }
    YXManAlign* RegionLayoutRoot() const { return regionLayout_.get(); }
    // The parsed description (null before LoadSkin and after an unload).
    Yul::YXmp* Document() const { return document_.get(); }
    int ThemeIndex() const { return themeIndex_; }
    int ThemeCount() const { return static_cast<int>(themes_.size()); }
    // The names of the colour themes, in the skin's order.
    std::vector<std::wstring> ThemeNames() const {
        std::vector<std::wstring> names;
        names.reserve(themes_.size());
        for (const SColorTheme& theme : themes_) names.push_back(theme.name);
        return names;
    }
    const std::wstring& ControlIdFilePath() const { return controlIdPath_; }

    // ---- input (the message handlers) ----
    YXConBase* ControlFromPoint(int x, int y) const;
    YXConBase* MouseOverControlFromPoint(int x, int y) const;
    int UpdateHover(YXConBase* control);
    void BeginCapture(int button, YXConBase* control);
    int EndCapture(int button);
    int ComputeHitTest(POINT client, bool* byControl) const;

    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override;
    void OnFinalMessage(HWND hwnd) override;

    // ---- window options from the "SkinWindow" element ----
    int baseWidth = 0;
    int baseHeight = 0;
    int initShow = 1;
    int initLeft = -1;
    int initTop = -1;
    int resizeBorder = 0;
    int clientCaption = 0;
    int draggable = 0;
    int actAsControl = 0;
    int popupWindow = 0;
    int moveParent = 0;
    int minTrackWidth = -1;
    int minTrackHeight = -1;
    int maxTrackWidth = -1;
    int maxTrackHeight = -1;

    // ---- public settings the owner writes ----
    int hitTestMode = 1; // 0 default hit-testing, 1 full, 2 caption only
    int clientOnly = 0;
    int clickToFocus = 0;
    int regionFromControls = 1;
    int inputEnabled = 1;

    HWND ownerWindow = nullptr;
    // The background: a cached picture (not owned), a colour and a kind
    // (0 tile, 1 stretch, 2 frame, 3 colour, 4 picture at its own size).
    YXSubBitmap* bkgndImage = nullptr;
    COLORREF bkgndColor = 0;
    int bkgndKind = 3;

    static WNDPROC& SuperProc();

protected:
    friend class YXWindowChild;
    friend class YXDMBControl;
    friend struct YXWindowLoader;

    // ---- loading pieces ----
    bool LoadSkinWindowElement(Yul::YXmpData* element, int colorThemeIndex);
    bool LoadDefinition(Yul::YXmpData* element);
    bool LoadControlElement(Yul::YXmpData* element, YXManAlign* parentNode, std::vector<YXConBase*>& list);
    std::unique_ptr<YXSubBitmap> ReadImage(const std::wstring& lowerName);
    bool CreateSkinFont(Yul::YXmpData* element);
    bool CreateImageFont(Yul::YXmpData* element);
    bool CreateCursor(Yul::YXmpData* element);
    bool RunScriptText(const std::wstring& text, std::wstring* place, std::wstring* error);
    void RegisterScriptNatives();
    bool ScriptDefines(const wchar_t* function) const;
    void ForgetControl(YXConBase* control);
    void ClearMouseState();
    bool IsOwnControl(const void* control) const;
    void DestroyScriptHost();
    void ResetScriptHost();

    // ---- handlers ----
    LRESULT OnSizeMessage(UINT type, int width, int height);
    void OnMove();
    void OnPaint();
    // Has the window show the back buffer itself; false when it cannot.
    bool ShowBuffer();
    // Whether the whole client area waits for a WM_PAINT.
    bool WholePaintPending() const;
    // The buffer drawn inside `part` (the whole buffer when null).
    void RenderClipped(const RECT* part);
    // The largest part of the client area that a window over it hides (see RenderToBuffer).
    RECT HiddenPart() const;
    // Whether the background RenderToBuffer draws is opaque over the whole buffer.
    bool BackgroundCoversBuffer() const;
    LRESULT OnMouseMoveMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnButtonDownMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnButtonUpMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnMouseWheelMessage(WPARAM wParam, LPARAM lParam, bool& handled);
    void OnMouseLeaveMessage();
    bool OnSetCursor();
    LRESULT OnNcHitTest(LPARAM lParam);
    LRESULT OnNcButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnGetMinMaxInfo(MINMAXINFO* info) const;
    LRESULT OnControlNotify(const SYxNotifyRecord* record);
    void OnRefreshControl(YXConBase* control);
    LRESULT PassToOwner(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- state ----
    YXWindowMain* containing_ = nullptr;
    bool childWindow_ = false;
    std::unique_ptr<YXSubBitmap> backBuffer_;
    RECT dirty_{};
    bool dirtyOn_ = false;
    bool bufferBehind_ = false; // changes made out of view are not in the buffer yet
    RECT released_{};           // the part hidden by a window over this one, left undrawn
    bool paintHeld_ = false;
    std::unique_ptr<Yul::YXmp> document_;
    std::vector<YXConBase*> controls_;       // owned
    std::vector<YXConBase*> regionControls_; // owned
    std::vector<YXConBase*> mouseOverControls_;
    std::unique_ptr<YXManAlign> layout_;
    std::unique_ptr<YXManAlign> regionLayout_;
    YXManAlign* customListNode_ = nullptr;
    std::unordered_map<std::wstring, SYxControlInfo> names_;
    std::map<int, YXConBase*> byId_;
    std::wstring controlIdPath_;
    // The names and numbers of the control-id XML file last read (null after an INI file).
    struct ControlIdTable {
        std::vector<std::pair<std::wstring, unsigned>> windows;
        std::vector<std::pair<std::wstring, unsigned>> controls;
    };
    std::shared_ptr<const ControlIdTable> controlIds_;
    // The file's names and numbers; null when it cannot be parsed, and `noFile`
    // set when it cannot be read at all.
    static std::shared_ptr<const ControlIdTable> ReadControlIdXml(const std::wstring& path, bool* noFile);
    // What ReadControlIdsAhead read of `path` (null for another path or none).
    static std::shared_ptr<const ControlIdTable> TakeControlIdsAhead(const std::wstring& path);
    bool ApplyControlIds(const std::wstring& path, std::shared_ptr<const ControlIdTable> table);
    std::unordered_map<std::wstring, std::unique_ptr<YXSubFont>> fonts_;
    std::unordered_map<std::wstring, std::unique_ptr<YXSubBitmap>> images_;
    PictureFileReader pictureFileReader_;
    std::unordered_map<std::wstring, HCURSOR> cursors_;
    std::set<std::wstring> lockImages_;
    std::vector<SColorTheme> themes_;
    int themeIndex_ = -1;
    SColorTheme theme_;
    YXScriptHost* script_ = nullptr;
    bool ownsScript_ = false;
    std::unordered_map<std::wstring, YXControlFactory> factories_;
    std::wstring sourcePath_;
    int package_ = 0;
    std::unique_ptr<CArchiveReader> packageReader_;
    std::wstring extractFolder_;
    std::unique_ptr<YXManTimer> timers_;
    HRGN appliedRegion_ = nullptr;

    // mouse and focus
    int capturing_ = 0;
    YXConBase* captured_ = nullptr;
    int captureButton_ = 0;
    int hovering_ = 0;
    YXConBase* hovered_ = nullptr;
    POINT lastMouse_{-1, -1};
    YXConBase* lastUnderMouse_ = nullptr;
    YXConBase* mouseOverUnderMouse_ = nullptr;
    int leaveArmed_ = 0;
    int tooltipPending_ = 0;
    YXConBase* focus_ = nullptr;
    bool countedLive_ = false;
};

// A skin window that is a control of another skin window (a nested
// "SkinWindow" element): a popup owned by the containing window's native
// window, snapping to its neighbours.
class YXWindowChild : public YXWindowMain {
public:
    explicit YXWindowChild(YXWindowMain* containing);
    ~YXWindowChild() override;
    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void ShowNative(int showCommand) override;
    void Destroy() override;
    void SetSize(int width, int height);

private:
    struct Snapper;
    std::unique_ptr<Snapper> snap_;
};

// The mobile-TV view: a skin window made by the owner's "DMBControl" factory;
// its native window follows the control rectangle.
class YXDMBControl : public YXWindowMain {
public:
    explicit YXDMBControl(YXWindowMain* creating);
    ~YXDMBControl() override;
    void SetRect(int x, int y, int width, int height, int repaint) override;
};
YXConBase* CreateDMBControl(YXWindowMain* creating);
