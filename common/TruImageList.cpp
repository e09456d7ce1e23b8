/*
 * Turns a bitmap resource into a masked image list whose images are as high as the bitmap.
 */
#include "common/TruImageList.h"

#include "platform/ui/WinResources.h"

BOOL CTruImageList::CreateFromBitmapStrip(HINSTANCE instance, UINT bitmapId) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    if (!bitmap) return FALSE;
    BITMAP bm{};
    BOOL ok = FALSE;
    // The list starts with no images and grows by two at a time.
    if (GetObjectW(bitmap, sizeof bm, &bm) && Create(24, bm.bmHeight, ILC_COLOR24 | ILC_MASK, 0, 2)) {
        ImageList_AddMasked(m_hImageList, bitmap, RGB(255, 0, 255));
        ok = TRUE;
    }
    // The list keeps its own copy of the pictures.
    DeleteObject(bitmap);
    return ok;
}
