#pragma once
// VobSub subpicture units and packs made in memory, for the tests of the
// subtitle engine and of the player control's VobSub provider.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vobsub_fixture {

// A subpicture unit: a w × h area at (x, y) whose pixels all have value 1,
// colour word 0x3210, contrast word 0xFFF0, and an optional stop after `stopTicks`.
inline std::vector<uint8_t> MakeUnit(int x, int y, int w, int h, bool forced, int stopTicks = -1) {
    std::vector<uint8_t> rle;
    // Each line: one run of w pixels of value 1 (count w, value 1), byte aligned.
    auto line = [&](std::vector<uint8_t>& out) {
        const int code = (w << 2) | 1;
        if (w < 4) { // 1 nibble... keep it simple: always use the 4-nibble form when it fits
        }
        // Four nibbles 0 0 hi lo for counts up to 63; fill-to-end code otherwise.
        if (w < 64) {
            out.push_back(static_cast<uint8_t>((code >> 8) & 0x0F));
            out.push_back(static_cast<uint8_t>(code & 0xFF));
        } else {
            out.push_back(0x00);
            out.push_back(0x01); // count 0: fill to the end with value 1
        }
    };
    std::vector<uint8_t> top, bottom;
    for (int row = 0; row < h; ++row)
        line(row % 2 == 0 ? top : bottom);
    std::vector<uint8_t> unit(4);
    const int topOffset = 4;
    unit.insert(unit.end(), top.begin(), top.end());
    const int bottomOffset = static_cast<int>(unit.size());
    unit.insert(unit.end(), bottom.begin(), bottom.end());
    const int control = static_cast<int>(unit.size());
    std::vector<uint8_t> cmd;
    cmd.push_back(forced ? 0x00 : 0x01);
    cmd.insert(cmd.end(), {0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0});
    const int x2 = x + w - 1, y2 = y + h - 1;
    cmd.insert(cmd.end(),
               {0x05, static_cast<uint8_t>(x >> 4), static_cast<uint8_t>(((x & 0xF) << 4) | (x2 >> 8)),
                static_cast<uint8_t>(x2 & 0xFF), static_cast<uint8_t>(y >> 4),
                static_cast<uint8_t>(((y & 0xF) << 4) | (y2 >> 8)), static_cast<uint8_t>(y2 & 0xFF)});
    cmd.insert(cmd.end(), {0x06, static_cast<uint8_t>(topOffset >> 8), static_cast<uint8_t>(topOffset),
                           static_cast<uint8_t>(bottomOffset >> 8), static_cast<uint8_t>(bottomOffset)});
    cmd.push_back(0xFF);
    const int first = control;
    int second = first + 4 + static_cast<int>(cmd.size());
    const int next1 = stopTicks >= 0 ? second : first;
    unit.insert(unit.end(), {0, 0, static_cast<uint8_t>(next1 >> 8), static_cast<uint8_t>(next1)});
    unit.insert(unit.end(), cmd.begin(), cmd.end());
    if (stopTicks >= 0)
        unit.insert(unit.end(),
                    {static_cast<uint8_t>(stopTicks >> 8), static_cast<uint8_t>(stopTicks),
                     static_cast<uint8_t>(second >> 8), static_cast<uint8_t>(second), 0x02, 0xFF});
    unit[0] = static_cast<uint8_t>(unit.size() >> 8);
    unit[1] = static_cast<uint8_t>(unit.size());
    unit[2] = static_cast<uint8_t>(control >> 8);
    unit[3] = static_cast<uint8_t>(control);
    return unit;
}

// One 2048-byte pack holding the whole unit for substream 0x20 | slot.
inline std::string Pack(const std::vector<uint8_t>& unit, int slot) {
    std::string p(2048, '\xFF');
    const uint8_t head[] = {0, 0, 1, 0xBA, 0x44, 0,    4,    0,    4, 1,    1, 0x89, 0xC3, 0xF8,
                            0, 0, 1, 0xBD, 0x07, 0xEC, 0x81, 0x80, 5, 0x21, 0, 1,    0,    1};
    std::memcpy(p.data(), head, sizeof head);
    const int h = 5;
    p[23 + h] = static_cast<char>(0x20 | slot);
    std::memcpy(p.data() + 24 + h, unit.data(), unit.size());
    return p;
}

} // namespace vobsub_fixture
