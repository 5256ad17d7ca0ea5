// GlintwatchActivate: switches every running detector of the session on. Arguments other than --help and
// --version are ignored.
#include "platform/Broadcast.h"
#include "tools/SwitchTool/SwitchTool.h"

int main(int argc, char* argv[]) {
    return RunSwitchTool("GlintwatchActivate", GlintwatchActivateMessage, argc, argv);
}
