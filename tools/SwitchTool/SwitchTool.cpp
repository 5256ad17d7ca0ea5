/*
 * Parses the switch tools' only two options, then posts one broadcast named messageName with both
 * parameters 0. A failed post prints one "type: message" line on standard output, whether the
 * failure comes back as an error string or as a thrown exception. The exit code is 0 in every
 * case.
 */
#include "tools/SwitchTool/SwitchTool.h"

#include "platform/Broadcast.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// Demangles the dynamic type of the exception, so an EBroadcastError prints by its readable name.
// If demangling fails, the raw typeid name is used instead. The demangled buffer is malloc'ed,
// which is why std::free is the deleter.
std::string TypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? name.get() : mangled;
}

} // namespace

int RunSwitchTool(const char* toolName, const char* messageName, int argc, const char* const* argv) {
    // Whichever of --help and --version comes first wins. The null check stops the scan at a null
    // entry even before argc is reached.
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: %s\n"
                        "Sends \"%s\" to every Glintwatch detector running in this session.\n"
                        "Other arguments are ignored. Prints nothing when the message went out, one line\n"
                        "\"type: message\" when it could not be sent; the exit code is 0 either way.\n"
                        "\n"
                        "  --help     show this text and exit\n"
                        "  --version  show the version and exit\n",
                        toolName, messageName);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (Glintwatch) %s\n", toolName, GW_VERSION);
            return 0;
        }
    }
    try {
        // An error string is turned into an EBroadcastError so that it leaves through the same
        // catch and print path as exceptions thrown inside PostBroadcast.
        if (const std::string error = PostBroadcast({messageName, 0, 0}); !error.empty())
            throw EBroadcastError(error);
    } catch (const std::exception& error) {
        std::printf("%s: %s\n", TypeName(error).c_str(), error.what());
    }
    return 0;
}
