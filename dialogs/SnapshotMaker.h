#pragma once
// The thumbnail-sheet maker: one sheet per media item, a grid of frames taken
// at even intervals, each with a thin frame, a drop shadow and optionally its
// time, under a header (file name, size, resolution, play time) and the
// logo; written as one BMP, JPEG or PNG file named "<title>_Snapshot.<ext>".
// Texts are drawn by the renderer's outline text rasteriser and styled from
// the optional "Snapshot.ini" in the player's documents folder.

#include "common/DibImage.h"
#include "dialogs/GalleryMaker.h"
#include "common/FontStyle.h"

#include <optional>

// "977KB (1,000,000 Bytes)"-style size line of a byte count.
std::wstring FormatSnapshotSize(LONGLONG bytes);
// The thumbnail size of a sheet: (width - (columns x 8 + 32)) / columns wide,
// keeping the video's aspect; zeros when the video or the sheet gives no room.
SIZE SnapshotThumbnailSize(int sheetWidth, int columns, SIZE video);

class SnapshotMaker : public GalleryBase {
public:
    SnapshotMaker(GalleryMakerListener* listener, IGraphWrapper* wrapper);
    ~SnapshotMaker() override;

    int CountImages(const GalleryJobSettings& settings, const std::list<GalleryMediaItem>& items) override;
    int MakeItem(const GalleryJobSettings& settings, const GalleryMediaItem& item, LONGLONG interval,
                 int* counter) override;

    // Where "Snapshot.ini" is looked for; the player's documents folder by default.
    void SetLayoutFile(const std::wstring& path) { m_layoutFile = path; }
    // The path a sheet of the item is saved under.
    static std::wstring SheetPath(const GalleryJobSettings& settings, const GalleryMediaItem& item);

    std::atomic<BYTE> m_checkExisting{1};

    // The layout of the last sheet, for checks: header box and thumbnail size.
    RECT LastHeader() const { return m_headerRect; }
    SIZE LastThumbnail() const { return SIZE{m_thumbWidth, m_thumbHeight}; }
    int LastHeaderHeight() const { return m_headerRect.bottom > 0 ? m_headerRect.bottom : 0; }
    const SFontStyle& HeaderStyle() const { return m_headerStyle; }
    const SFontStyle& TimeStyle() const { return m_timeStyle; }

private:
    bool PrepareSheet(const GalleryJobSettings& settings, const GalleryMediaItem& item);
    bool CheckExistingFiles(const GalleryJobSettings& settings);
    void LoadStyles(const GalleryJobSettings& settings);
    std::wstring ValuesText(const GalleryMediaItem& item, int labelsWidth, int sheetWidth, int* lines, int* lineHeight,
                            int* room);
    bool PlaceThumbnail(const std::vector<BYTE>& frame, SIZE size, bool timeStamps);
    void DrawLogo();
    void DrawBorder();
    bool SaveSheet(const GalleryJobSettings& settings, const GalleryMediaItem& item);
    void CloseSheet();
    void FreeFonts();

    CDibImage m_sheet;
    bool m_sheetOpen = false;
    std::wstring m_outputFolder;
    int m_cursorX = 12;
    int m_cursorY = 0;
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
    int m_sheetHeight = 0;
    HFONT m_timeFont = nullptr;
    HFONT m_headerFont = nullptr;
    SFontStyle m_headerStyle;
    SFontStyle m_timeStyle;
    RECT m_headerRect{};
    std::wstring m_values;
    std::wstring m_labels;
    std::wstring m_layoutFile;
    LONGLONG m_itemLength = 0;
    // The frame buffer handed to the video filter: kept for the maker's life,
    // since a copy in flight may still land after a request was stopped.
    std::vector<BYTE> m_frameBuffer;
};
