# Writes the kernel sources into a C++ file as string literals, so the library carries them itself.
# Called with OUTPUT and SOURCES (a list of .cl files; each is named after its file's stem).
set(body "")
foreach(source IN LISTS SOURCES)
  get_filename_component(name "${source}" NAME_WE)
  file(READ "${source}" text)
  string(APPEND body "    {\"${name}\", R\"pmlkernel(${text})pmlkernel\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from library/kernels at build time.\n#include \"library/opencl/KernelSources.h\"\n\n#include <utility>\n\nnamespace {\nconst std::pair<std::string_view, const char*> KernelTexts[] = {\n${body}};\n} // namespace\n\nconst char* KernelSource(std::string_view type, std::string_view name) {\n    if (type != \"CL\")\n        return nullptr;\n    for (const auto& [kernelName, text] : KernelTexts)\n        if (kernelName == name)\n            return text;\n    return nullptr;\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
