#pragma once
// The render-error dialogs: a medium that cannot be played is explained by
// listing the output pins that found no filter (CDlgErrorMediaType) or by
// showing the file's first bytes (CDlgErrorMediaFile, with the dialog's window).
//
// The graph object makes a CDlgErrorMediaType before its graph builder goes
// away, so the dialog keeps its own copy of the builder's dead ends; the main
// window shows it later and deletes it.

#include "engine/GraphBuilder.h"
#include "platform/ui/AfxWin.h"

#include <memory>
#include <string>
#include <vector>

class CDlgErrorMedia : public CDialog {
public:
    CDlgErrorMedia(CWnd* parent, int bulletOffset);
    ~CDlgErrorMedia() override;

    // The caller's error text; pushed into the controls when the window exists.
    void SetMessage(const std::wstring& text);
    const std::wstring& GetMessage() const { return m_message; }

    virtual void FindCodec() = 0;
    virtual void ShowInfo() = 0;

protected:
    std::wstring m_message;
    bool m_expanded = false;
    int m_bulletOffset = 0;
};

class CDlgErrorMediaType : public CDlgErrorMedia {
public:
    // Copies every dead end, field by field, up to the first empty slot.
    CDlgErrorMediaType(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds, CWnd* parent);
    ~CDlgErrorMediaType() override;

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
