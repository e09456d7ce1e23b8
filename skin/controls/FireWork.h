#pragma once
// The data of the about page's fireworks: sparks, three pictures and two
// counters. The page itself draws them.

#include "common/DibImage.h"

#include <list>
#include <memory>

class CFireWork {
public:
    struct Spark {
        int x = 0, y = 0;
        int dx = 0, dy = 0;
        int life = 0;
        COLORREF color = 0;
    };

    CFireWork();
    ~CFireWork();
    CFireWork(const CFireWork&) = delete;
    CFireWork& operator=(const CFireWork&) = delete;

    std::list<Spark> m_sparks;
    std::unique_ptr<CDibImage> m_images[3];
    int m_nFirst = 0;
    int m_nSecond = 50;
};
