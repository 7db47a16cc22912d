// The dialog's small pictures, drawn by code into the strip: one for each subsystem's tab, one
// for each kind of inner page, and the symbols on the faces of its buttons.
#pragma once

#include <QPainter>
#include <QRectF>

namespace quillon {

inline constexpr int kTabPictureSize = 16;

enum class TabPicture { AnalogIn, AnalogOut, DigitalIn, DigitalOut, Counters, Worksheet, Setup, Setup2 };
enum class ButtonSymbol { Ok, Cancel, TellMe, Silence };

// a at t = 0, b at t = 1.
[[nodiscard]] QColor Mix(const QColor& a, const QColor& b, double t);

// Within `box` (kTabPictureSize square).
void DrawTabPicture(QPainter& g, const QRectF& box, TabPicture picture);
// Centred on the painter's origin, about 14 pixels across; t 0 … 1 lights it up.
void DrawButtonSymbol(QPainter& g, ButtonSymbol symbol, double t);

}  // namespace quillon
