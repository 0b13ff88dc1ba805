#include "standin_host/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

void* OpenLibrary(const std::string& path, std::string* error) {
  // Never unmapped: the module's threading runtime keeps idle worker threads that would
  // wake into unmapped code.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* message = dlerror();
    *error = message != nullptr ? message : "cannot load " + path;
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

constexpr const char* kModuleFileName = "tessarin.so";

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
  void* library = OpenLibrary(path, error);
  if (library == nullptr) return nullptr;
  auto entry = reinterpret_cast<PluginEntryProc>(LibrarySymbol(library, "PluginMain"));
  if (entry == nullptr) {
    *error = path + " has no entry point PluginMain";
    CloseLibrary(library);
    return nullptr;
  }
  return std::unique_ptr<PluginModule>(new PluginModule(library, entry));
}

PluginModule::~PluginModule() { CloseLibrary(library_); }

void* PluginModule::FindSymbol(const char* name) const { return LibrarySymbol(library_, name); }

std::string DefaultModulePath() { return ProgramDirectory() + "/" + kModuleFileName; }
