#pragma once
// The class-library-shaped layer: windows and dialogs (AfxWin.h), frames with
// toolbars and status bars (AfxFrame.h), controls,
// menus and image lists (AfxCmn.h), drawing (AfxGdi.h), property sheets and
// common dialogs (AfxDlgs.h), drag and drop (AfxOle.h).

#include "platform/ui/AfxWin.h"
#include "platform/ui/AfxFrame.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxGdi.h"
#include "platform/ui/AfxDlgs.h"
#include "platform/ui/AfxOle.h"
#include "platform/ui/WinShell.h"
