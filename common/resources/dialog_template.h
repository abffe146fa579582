#pragma once
// Dialog templates of the language module name every control after its numeric id:
//   objectName "IDC_<id>", for example "IDC_1004" for control 1004, "IDC_1" for IDOK and
//   "IDC_2" for IDCANCEL.
// Controls that have no id of their own are named by role: the constants below.
// A template's root widget carries the dynamic properties "backgroundId" (its BACKGROUND picture)
// and "titleTextId" (its title text); a skinned button carries "bitmapId" (its CUSTBTN strip) and
// "fourState". Widgets named "DECO_..." are pieces of the background picture only and are removed
// when a window is built from the template.
#include <QString>
#include <QWidget>

namespace common {

inline QString ControlName(int id) { return QStringLiteral("IDC_%1").arg(id); }

// The control with the given id below dialog (at any depth); nullptr when there is none or it is
// not a T.
template <class T = QWidget>
T* FindControl(const QWidget* dialog, int id) {
  return dialog->findChild<T*>(ControlName(id));
}

// Controls without an id of their own.
inline constexpr char kListControlName[] = "IDC_LIST";               // the list of a page or dialog
inline constexpr char kTreeControlName[] = "IDC_TREE";               // the check-box tree list (spyware)
inline constexpr char kProgressControlName[] = "IDC_PROGRESS";       // the gradient progress bar
inline constexpr char kFolderTreeControlName[] = "IDC_FOLDER_TREE";  // the virus page's folder tree
inline constexpr char kWebViewControlName[] = "IDC_WEBVIEW";         // the virus page's web view

// Prefix of the background-only pieces of a template.
inline constexpr char kDecorationPrefix[] = "DECO_";

// Template properties.
inline constexpr char kBackgroundIdProperty[] = "backgroundId";
inline constexpr char kTitleTextIdProperty[] = "titleTextId";
inline constexpr char kBitmapIdProperty[] = "bitmapId";
inline constexpr char kFourStateProperty[] = "fourState";

}  // namespace common
