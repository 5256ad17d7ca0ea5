#include "tools/SwitchTool/SwitchTool.h"

#include "platform/Broadcast.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

std::string TypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : mangled;
}

} // namespace

int RunSwitchTool(const char* messageName) {
    try {
        if (const std::string error = PostBroadcast({messageName, 0, 0}); !error.empty())
            throw EBroadcastError(error);
    } catch (const std::exception& error) {
        std::printf("%s: %s\n", TypeName(error).c_str(), error.what());
    }
    return 0;
}
