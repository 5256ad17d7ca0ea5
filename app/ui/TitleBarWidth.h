// How wide a window must be for the window manager to show its whole title.
#pragma once

class QWidget;

// The title as the window manager gets it (Qt appends " — " and the application's display name) in a
// bold font, as title bars draw it, with room for the title bar's icon and buttons; at most the width
// of the window's screen.
int TitleBarWidth(const QWidget& window);
