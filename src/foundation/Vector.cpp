// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Vector.h"

namespace KW {

namespace {

// Reads up to two hexadecimal digits; false when none is there.
bool ReadHexPair(const char*& p, unsigned& value) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // A single hexadecimal digit is read as its own value, 0 to 15. Only a second digit shifts it
    // up by 16.
    int d0 = digit(*p);
    if (d0 < 0) return false;
    ++p;
    value = unsigned(d0);
    int d1 = digit(*p);
    if (d1 >= 0) {
        value = value * 16 + unsigned(d1);
        ++p;
    }
    return true;
}

void ReadHTMLColour(const char* text, unsigned out[4]) {
    // The components start at 255, so a missing '#' gives opaque white, and stopping early leaves
    // the remaining components at full intensity.
    out[0] = out[1] = out[2] = out[3] = 255;
    if (!text || *text != '#') return;
    const char* p = text + 1;
    // Stops at the first byte that is not a hexadecimal digit, or after four components.
    for (int i = 0; i < 4 && ReadHexPair(p, out[i]); ++i) {
    }
}

}  // namespace

template <>
void Vector4D<unsigned char>::SetFromHTML(const char* text, unsigned char* out) {
    unsigned c[4];
    ReadHTMLColour(text, c);
    // Each component read has at most two hexadecimal digits, so it is at most 255 and fits an
    // unsigned char.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(c[i]);
}

template <>
void Vector4D<float>::SetFromHTML(const char* text, float* out) {
    unsigned c[4];
    ReadHTMLColour(text, c);
    // The factor is about 1/255, so 255 becomes about 1.0 and 0 becomes 0.0.
    for (int i = 0; i < 4; ++i) out[i] = float(c[i]) * 0.003921569f;
}

}  // namespace KW
