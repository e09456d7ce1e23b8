#pragma once
// Picture files (BMP, JPEG, PNG, GIF, ICO) decoded by the drawing layer's
// GDI+ into the pixel blocks of the image maker.

#include "filters/yvf/ImageMaker.h"

namespace yvf {

class GdiPictureFileDecoder : public IPictureFileDecoder {
public:
    // The first frame as 32-bit ARGB rows, top-down; false when the file is
    // missing or no decoder reads it. Starts and stops GDI+ around the call.
    bool Decode(const std::wstring& path, PixelBlock& block) override;
};

} // namespace yvf
