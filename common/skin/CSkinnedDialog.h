#pragma once
// The pattern every skinned page and dialog follows: built from a dialog template of the language
// module, its background picture painted unscaled at the origin, its buttons given their faces, the
// Enter and Escape keys kept from closing it, and times and dates in the module's locale. A
// free-standing dialog has no frame and no system menu, is clipped to a rounded rectangle and drags
// from anywhere in its client area.
//
// The frame buttons of a template work without code in the window: minimise (1004) posts the
// system's minimise command, close (1005) calls CloseCommand() and cancel (2) calls reject(). A
// window that refuses to close while busy overrides CloseCommand() or reject().
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPoint>
#include <optional>

#include "common/resources/dialog_template.h"
#include "common/resources/shared_ids.h"
#include "common/skin/CEnBitmap.h"

namespace common {

class CSkinUiLoader;
class ResourceModule;

// The locale of the language module's texts: every skinned window and its controls show times and
// dates in it, whatever the host's locale is.
QLocale ModuleLocale();

// Region of a free-standing skinned window: the rectangle of size plus one pixel each way with
// corners cut by an 11 by 11 ellipse.
QRegion RoundedWindowRegion(const QSize& size);

class CSkinnedDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Frame {
    FreeStanding,  // a window of its own: frameless, rounded, dragged from its client area
    Child,         // a page shown inside another window
  };
  // The window icon of every free-standing window of the suite.
  static constexpr int kWindowIconId = IDI_WINDOW_ICON;

  // Builds the dialog from template templateId of module (nullptr: the current module), with loader
  // (nullptr: the skinned classes only). A missing template leaves an empty dialog (IsBuilt false).
  CSkinnedDialog(int templateId, Frame frame, QWidget* parent = nullptr, CSkinUiLoader* loader = nullptr,
                 const ResourceModule* module = nullptr);

  bool IsBuilt() const { return form_ != nullptr; }
  int TemplateId() const { return templateId_; }

  // The control of the template with the given id; nullptr when there is none or it is not a T.
  template <class T = QWidget>
  T* Control(int id) const {
    return FindControl<T>(this, id);
  }

  // The module the dialog was built from (nullptr when none was loaded).
  const ResourceModule* Module() const { return module_; }

  // Replaces the background picture (type BACKGROUND) from the dialog's module; on failure the
  // previous one stays.
  bool SetBackground(int backgroundId);
  const CEnBitmap& Background() const { return background_; }

 protected:
  // The close button (1005): closes the window (reject) unless a window says otherwise.
  virtual void CloseCommand();

  // A free-standing window whose place was not set opens centred on the window it belongs to, or on
  // the screen (window_placement.h).
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildFromTemplate(CSkinUiLoader& loader, const ResourceModule& module);
  void ConnectSharedFrameButtons();
  // Whether a window may place itself on this window system (not on Wayland).
  static bool WindowsPlaceThemselves();

  const ResourceModule* module_;
  int templateId_;
  Frame frame_;
  QWidget* form_ = nullptr;  // the template's widget tree, covering the dialog
  CEnBitmap background_;

  struct Drag {
    QPoint pointerAtPress;  // global
    QPoint clientAtPress;   // the client area's top-left corner, global
  };
  std::optional<Drag> drag_;  // while the window follows the pointer itself
};

// Text controls that sit on a background picture: drawn on a white brush in a fixed colour.
void SetStaticColors(QWidget* control, COLORREF textColor);

// Shows text in a label that may be too narrow for it: a long text keeps its beginning and end
// (or, with Qt::ElideRight, its beginning), the whole text in the tooltip. Nothing for no label.
void ShowFittedText(QLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideMiddle);

}  // namespace common
