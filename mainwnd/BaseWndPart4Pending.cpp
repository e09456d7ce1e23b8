// Operations of the other main-window handler groups (window fitting and
// screen modes, the rate and volume setters, the video area and layered
// panels, repeat marks, the open dialogs, YouTube links, the background
// movie) and of the bookmark store, which the skin, playlist and layout
// handlers call. Each keeps the window usable until its group lands: it does
// nothing and answers "nothing there". None of them is done.

#include "mainwnd/BaseWnd.h"
