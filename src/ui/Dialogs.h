#pragma once
// Where Corkle's alerts, questions and file dialogs stand. While the board window shows, a
// dialog is a child window of it: the window manager keeps it above the board (which stays
// above other windows), and it takes the keyboard. Otherwise it stands free, above other
// windows. Every time the board window shows again, each dialog that is open is made the
// board's again and raised: a window manager forgets whom a dialog belongs to while its owner
// is hidden, and would then show the board over it.

class QWidget;

namespace corkle {

// The board window, told once by the application; dialogs look at it when they are made.
void setDialogHost(QWidget *board);

// The parent for a dialog made now: the board window while it shows, else none.
QWidget *dialogParent();

// Makes the dialog a child window of the board window while that shows, else a window of its
// own (its other window flags kept), above other windows either way.
void adoptDialog(QWidget *dialog);

// Raises a shown dialog and gives it the keyboard.
void raiseDialog(QWidget *dialog);

} // namespace corkle
