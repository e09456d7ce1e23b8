#pragma once
// The render-error dialogs: a medium that cannot be played is explained by
// listing the output pins that found no filter (CDlgErrorMediaType) or by
// showing the file's first bytes (CDlgErrorMediaFile). Both offer a button
// that opens the codec information page for the format in question.
//
// The graph object makes a CDlgErrorMediaType, through the maker the window
// that runs it installs, before its graph builder goes away, so the dialog
// keeps its own copy of the builder's dead ends; the window shows it later and
// deletes it.

#include "common/BackgroundWork.h"
#include "engine/GraphBuilder.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxGdi.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/CustomButton.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the dialogs ask of the system; replaceable for tests.
struct ErrorMediaHost {
    std::function<bool()> isInternetConnected;
    std::function<int(int kind, const std::wstring& guidText)> openCodecPage;
    // The system message box: IDABORT, IDRETRY or IDIGNORE.
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)> messageBox;
    std::function<bool()> hasAudioOutput;
    // Whether a codec page is there to open (the program's settings name one).
    std::function<bool()> hasCodecPage;
};
ErrorMediaHost& TheErrorMediaHost();
void ResetErrorMediaHost();

// Opens the codec page for the kind and GUID text when connected; otherwise
// asks Abort / Retry / Ignore (Ignore opens it all the same). True when the
// page was opened.
bool FindCodecOnline(HWND owner, int kind, const std::wstring& guidText);

// The text dump of one media type (from "[AM_MEDIA_TYPE]" on). Format blocks
// shorter than their structure are not read.
std::wstring FormatMediaTypeDump(const AM_MEDIA_TYPE& type);
// "BINARY INFO" with the file name and, when the file opens, its first 512
// bytes (zeros past its end) as 32 lines of hexadecimal and characters.
std::wstring FormatFileHeaderDump(const std::wstring& path);
// The GUID text the codec page is asked for about a file that cannot be
// played: known source types have their own, others one made of the extension.
std::wstring CodecGuidTextForFile(const std::wstring& path);
// The same for a media-format code found already.
std::wstring CodecGuidTextForFormat(const std::wstring& path, int formatCode);
std::wstring GuidText(const GUID& guid);

class CDlgErrorMedia : public CDialog {
public:
    enum { IDD = 184 };
    static constexpr int kResultCodecPageOpened = 10;
    // The heights of the dialog without and with its details; taller when the
    // texts of the language in use need more room.
    static constexpr int kCollapsedHeight = 225;
    static constexpr int kExpandedHeight = 445;

    CDlgErrorMedia(CWnd* parent, int bulletOffset);
    ~CDlgErrorMedia() override;
    static void RegisterTemplate();

    // The caller's error text; pushed into the controls when the window exists.
    void SetMessage(const std::wstring& text);
    const std::wstring& GetMessage() const { return m_message; }
    bool IsExpanded() const { return m_expanded; }
    int CollapsedHeight() const { return m_collapsedHeight; }
    int ExpandedHeight() const { return m_expandedHeight; }

    virtual void FindCodec() = 0;
    virtual void ShowInfo() = 0;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnSelChangePins();
    void OnCodec();
    void OnMore();
    void OnClose();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnPaint();

    // Appends text to the information box ("\n" becomes a line break).
    void AppendInfo(const std::wstring& text);
    void ClearInfo();
    std::wstring InfoText() const;

    CComboBox m_comboPins;
    CEdit m_editInfo;
    // The buttons wear faces of four state pictures (normal, hover, pressed,
    // disabled).
    CCustomButton m_btnCodec, m_btnMore, m_btnClose;

    DECLARE_MESSAGE_MAP()

protected:
    // Sets the three texts and places them, the pin list and the information
    // box so that the whole of each text shows.
    void SetTexts(const wchar_t* headerKey, const wchar_t* descriptionKey, const wchar_t* labelKey);

    std::wstring m_message;
    bool m_expanded = false;
    int m_bulletOffset = 0;
    int m_collapsedHeight = kCollapsedHeight;
    int m_expandedHeight = kExpandedHeight;
    CFont m_fontHeader;
    CFont m_fontDescription;
    CFont m_fontLabel;
    CBrush m_brushWhite;
    // The details button has one face for showing and one for hiding the
    // details. The dialog owns the bitmaps.
    HBITMAP m_faceCodec = nullptr, m_faceMoreShow = nullptr, m_faceMoreHide = nullptr, m_faceClose = nullptr;

private:
    void MakeButtonFaces();
    void FreeButtonFaces();
    void LayOutTexts();
};

class CDlgErrorMediaType : public CDlgErrorMedia {
public:
    // Copies every dead end, field by field, up to the first empty slot.
    CDlgErrorMediaType(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds, CWnd* parent);
    ~CDlgErrorMediaType() override;

    BOOL OnInitDialog() override;
    void FindCodec() override;
    void ShowInfo() override;

    const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& DeadEnds() const { return m_deadEnds; }
    int CodecKind() const { return m_codecKind; }
    const GUID& CodecSubtype() const { return m_codecSubtype; }

private:
    std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>> m_deadEnds;
    int m_codecKind = 0; // 1 video, 2 audio
    GUID m_codecSubtype = GUID_NULL;
};

class CDlgErrorMediaFile : public CDlgErrorMedia {
public:
    CDlgErrorMediaFile(const std::wstring& path, CWnd* parent);
    ~CDlgErrorMediaFile() override;

    BOOL OnInitDialog() override;
    void FindCodec() override;
    void ShowInfo() override;

private:
    std::wstring m_path;
    CFont m_fontFixed;
    // The format probe of a network address (it downloads a copy) runs on a
    // thread of its own; its answer goes on with the search, and the dialog's
    // end drops it.
    std::shared_ptr<Yul::BackgroundWork> m_formatCheck;
};

// Lets the graph objects make a CDlgErrorMediaType (as a CWnd) for the window
// that installs this; the posted pointer is turned back with AsMediaTypeErrorDialog.
void InstallRenderErrorDialog();
CDlgErrorMediaType* AsMediaTypeErrorDialog(LPARAM posted);
