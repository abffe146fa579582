#pragma once
// The skinned button: drawn from a strip of four cells, one per state (normal, hover, pressed,
// selected), or from a single cell.
#include <QPushButton>

#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdBmp.h"

namespace common {

class CBackGrdButton : public QPushButton {
  Q_OBJECT
  // Set by dialog templates; ApplyTemplateFace loads them.
  Q_PROPERTY(int bitmapId READ BitmapId WRITE SetBitmapId)
  Q_PROPERTY(bool fourState READ FourState WRITE SetFourState)

 public:
  // Cell drawn for a state: 3 when selected, else 2 while pressed, else 1 while hovered, else 0.
  static int CellIndex(bool selected, bool pressed, bool hover);

  explicit CBackGrdButton(QWidget* parent = nullptr);

  // Loads the strip from module (nullptr: the current module) and resizes the button to one cell,
  // keeping its top-left corner.
  bool SetBitmap(int resourceId, std::string_view resourceType = kButtonFaceType,
                 COLORREF transparentColor = kSkinTransparentColor, bool fourState = true,
                 const ResourceModule* module = nullptr);
  // SetBitmap with the face the template named (bitmapId, fourState); false when it named none.
  bool ApplyTemplateFace(const ResourceModule* module = nullptr);

  // A selected button shows cell 3 and ignores left-button presses.
  void SetSelected();
  void ClearSelected();
  bool IsSelected() const { return selected_; }
  bool IsHovered() const { return hover_; }

  void SetToolTipText(const QString& text) { setToolTip(text); }

  int CurrentCellIndex() const { return CellIndex(selected_, isDown(), hover_); }

  int BitmapId() const { return bitmapId_; }
  void SetBitmapId(int id) { bitmapId_ = id; }
  bool FourState() const { return fourState_; }
  void SetFourState(bool fourState) { fourState_ = fourState; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  CBackGrdBmp strip_;
  COLORREF transparentColor_ = kSkinTransparentColor;
  bool selected_ = false;
  bool hover_ = false;
  bool tracking_ = false;  // hover and leave notices asked for since the mouse came over
  int bitmapId_ = 0;
  bool fourState_ = true;
};

}  // namespace common
