// The application object and its main window, made as main() makes them, and the window's controls found
// by name, for the window's tests.
#pragma once

#include "app/core/GlintwatchApp.h"
#include "app/ui/FormMain.h"
#include "app/ui/ScreenGeometry.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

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

// A window's control by its object name, the name of its member in the window; null, failing the test, when
// the window has no control of that name and type.
template <typename T> T* Control(const QObject& window, const char* name) {
    T* control = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << "the window has no control " << name;
    return control;
}
