#pragma once
// The playlist search dialog's way back to the main window: one search request
// (the text, and whether the search starts again from the top).

#include "platform/core/WinTypes.h"

#include <string>

class IOnSearch {
public:
    virtual ~IOnSearch() = default;
    virtual void OnSearch(const std::wstring& text, BOOL restart) = 0;
};
