// Scaling a dialog for the display's dots per inch when it is made, limited so that it fits on the
// monitor under the mouse cursor.
#pragma once

class QWidget;

// The program-wide scaling value (dots per inch, 96 = unscaled); 96 until the start-up sets it.
int ProgramScaling();
void SetProgramScaling(int value);

// value, lowered when window scaled by value/96 would not fit on the monitor under the mouse cursor
// (with 64 pixels to spare in height).
int FitScaleToMonitor(const QWidget* window, int value);

// The program-wide value at start-up from the "Display"/"Scaling" setting: 0 (ask the display) gives 96,
// since Qt already draws for the screen's logical dots per inch; another value is taken relative to it.
int StartupScaling(int configured);
// Scales the window's font by value/96.
void ScaleWindowFont(QWidget* window, int value);

// Scales the dialog's fonts and size by value/96 (limited as above) and centres it on the screen; 96
// does nothing. Edits and combo boxes keep the dialog's font, without bold.
void ScaleForm(QWidget* form, int value);
