#pragma once
// A true-colour image list loaded from a bitmap strip of 24-pixel-wide images.

#include "platform/ui/AfxCmn.h"

class CTruImageList : public CImageList {
public:
    ~CTruImageList() override = default;
    // Loads the bitmap resource and adds it as 24-pixel-wide images with
    // magenta as the transparent colour. 0 when the bitmap cannot be loaded or
    // the list cannot be made.
    BOOL CreateFromBitmapStrip(HINSTANCE instance, UINT bitmapId);
};
