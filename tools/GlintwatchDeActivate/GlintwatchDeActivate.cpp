// GlintwatchDeActivate: switches every running detector of the session off. Arguments are ignored.
#include "platform/Broadcast.h"
#include "tools/SwitchTool/SwitchTool.h"

int main() {
    return RunSwitchTool(GlintwatchDeActivateMessage);
}
