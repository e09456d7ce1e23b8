// The render-error dialogs: construction and the message.

#include "dialogs/DlgErrorMedia.h"

CDlgErrorMedia::CDlgErrorMedia(CWnd* parent, int bulletOffset) : m_bulletOffset(bulletOffset) {
    m_pParentWnd = parent;
}

CDlgErrorMedia::~CDlgErrorMedia() = default;

void CDlgErrorMedia::SetMessage(const std::wstring& text) {
    m_message = text;
    if (GetSafeHwnd()) UpdateData(FALSE);
}

CDlgErrorMediaType::CDlgErrorMediaType(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds,
                                       CWnd* parent)
    : CDlgErrorMedia(parent, 1) {
    for (const auto& deadEnd : deadEnds) {
        if (!deadEnd) break;
        auto copy = std::make_unique<CGraphBuilder::DeadEnd>();
        copy->stream = deadEnd->stream;
        copy->filterName = deadEnd->filterName;
        copy->pinName = deadEnd->pinName;
        copy->mediaTypes = deadEnd->mediaTypes;
        copy->path = deadEnd->path;
        m_deadEnds.push_back(std::move(copy));
    }
}

CDlgErrorMediaType::~CDlgErrorMediaType() = default;

// The pin list, the information box and the codec page belong to the
// dialog's window, which is built with the other dialogs; until a window
// exists there is nothing to fill or open.
void CDlgErrorMediaType::FindCodec() {}
void CDlgErrorMediaType::ShowInfo() {}
