// The dialog's pictures, drawn by code when the dialog is made: one strip holding Quillon, a
// quill pen with a face, standing still, in its four body animations and with its mouth
// moving, the faces of the dialog's buttons and the pictures of its tabs, cut into the
// sprites its controls show.
#pragma once

#include <QColor>
#include <QPoint>

namespace quillon {

class TBmpList;

inline constexpr int kFigureWidth = 72, kFigureHeight = 150;
// The mouth's sprite lies over the still figure's mouth at this point of the figure.
inline constexpr int kMouthWidth = 20, kMouthHeight = 14;
inline constexpr QPoint kMouthAt{26, 65};
// A button's face: frames lighting up as the mouse comes, its symbol before the caption.
inline constexpr int kButtonWidth = 88, kButtonHeight = 25, kButtonFrames = 5;

// The strip's sprites, in its rectangle order.
enum FigureSprite : int {
  kStillSprite = 0,
  kFirstAnimSprite = 1,  // Anim1 … Anim4: 1 … 4
  kMouthSprite = 5,
  kDummySprite = 6,  // a see-through face for the credits button
  kOkSprite = 7,
  kCancelSprite = 8,
  kTellMeSprite = 9,   // the speak button while speech is off
  kSilenceSprite = 10, // and while it is on
  kFirstTabSprite = 11,  // the five subsystems' tabs: 11 … 15
  kWorksheetSprite = 16,
  kSetupSprite = 17,
  kSetup2Sprite = 18,
  kSpriteCount = 19,
};
// No figure pixel has this colour: the see-through parts of the strip have it.
inline const QColor kFigureKey{255, 0, 255};

// Fills `strip` with the figures over the dialog's `background`, so a figure in front hides the
// ones behind it, and cuts its sprites.
void DrawQuillonStrip(TBmpList& strip, const QColor& background);

}  // namespace quillon
