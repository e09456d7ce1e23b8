/*
 * Seeds the C library's random generator from the clock and owns three image objects until
 * destruction.
 */
#include "skin/controls/FireWork.h"

#include <cstdlib>
#include <ctime>

CFireWork::CFireWork() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (auto& image : m_images)
        image = std::make_unique<CDibImage>();
}

CFireWork::~CFireWork() {
    for (auto& image : m_images)
        if (image) image->Destroy();
    m_sparks.clear();
}
