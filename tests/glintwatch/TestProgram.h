// The application object and its main window, made as main() makes them, for the window's tests.
#pragma once

#include "app/core/GlintwatchApp.h"
#include "app/ui/FormMain.h"
#include "app/ui/ScreenGeometry.h"

#include <memory>

struct TTestProgram {
    TTestProgram(TDialogs& dialogs, const TPictomatchBinding& pictomatch, bool startMinimized)
        : App(dialogs, pictomatch, &GetMonitorGeometry), Form(App, startMinimized) {}
    TGlintwatchApp App;
    TFormMain Form; // after the application, so it goes first
};

// The window, holding its application object with it.
inline std::shared_ptr<TFormMain> MakeProgram(TDialogs& dialogs, const TPictomatchBinding& pictomatch,
                                              bool startMinimized = false) {
    auto program = std::make_shared<TTestProgram>(dialogs, pictomatch, startMinimized);
    return std::shared_ptr<TFormMain>(program, &program->Form);
}
