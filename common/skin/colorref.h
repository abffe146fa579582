#pragma once
// Colours are given as the suite's COLORREF values, 0x00BBGGRR (red in the lowest byte).
#include <QColor>
#include <cstdint>

namespace common {

using COLORREF = uint32_t;

inline QColor ColorFromColorRef(COLORREF color) {
  return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

inline COLORREF ColorRefFromColor(const QColor& color) {
  return COLORREF(color.red()) | (COLORREF(color.green()) << 8) | (COLORREF(color.blue()) << 16);
}

// The colour left out of every skinned button face: pure blue.
inline constexpr COLORREF kSkinTransparentColor = 0xFF0000;

}  // namespace common
