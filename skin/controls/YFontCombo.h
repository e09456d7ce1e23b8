#pragma once
// An owner-drawn list of the installed font families, each face once, in
// enumeration order; TrueType faces are marked with a picture.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxGdi.h"

#include <memory>
#include <string>
#include <unordered_map>

class YFontObj : public CObject {
public:
    explicit YFontObj(DWORD type) : m_nType(type) {}
    DWORD m_nType; // bit 0: TrueType
};

class YFontCombo : public CComboBox {
public:
    YFontCombo();
    ~YFontCombo() override;

    // Lists every family of every character set of the screen.
    void FillFontList();
    // The enumeration callback: raster fonts and vertical ("@") faces are left out.
    static int EnumFontProc(const LOGFONTW* logFont, const TEXTMETRICW* metric, DWORD fontType,
                            LPARAM lParam);
    // Adds a face not yet listed; false for one already there.
    bool AddFont(const std::wstring& face, DWORD type);
    const YFontObj* FontObj(const std::wstring& face) const;

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    std::unordered_map<std::wstring, std::unique_ptr<YFontObj>> m_fonts;
    CImageList m_images;
};
