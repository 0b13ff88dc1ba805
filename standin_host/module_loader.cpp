/*
 * Loads a plug-in module through four small helpers (open, symbol lookup, close and resource
 * lookup), each defined once per platform branch. Load opens the library and fetches the PIPL
 * 16000 resource. It parses that resource with ParsePropertyList, requires kind "8BFM" and
 * resolves the entry point the list names. Any failure after opening releases the library and
 * reports the path with the reason. On Linux the resource is an exported data symbol whose size
 * comes from the ELF symbol table; on Windows it comes from the resource section in US English.
 */
#include "standin_host/module_loader.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

// The resource type and id under which Load looks for the property list; the Linux branch turns
// them into a symbol name through ResourceSymbolName.
constexpr const char* kPropertyListType = "PIPL";
constexpr int kPropertyListId = 16000;

#ifdef _WIN32

void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    *error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
  }
  // The message is already set when the handle is null, so Load can stop at once on a null return.
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The module's threading runtime keeps idle worker threads, so like the Linux branch the
// module stays mapped until the process ends.
void CloseLibrary(void*) {}

// A resource in US English, as the module's resource section holds it.
bool LibraryResource(void* library, const char* type, int id, const uint8_t** data,
                     size_t* size) {
  const HMODULE module = static_cast<HMODULE>(library);
  HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return false;
  *data = static_cast<const uint8_t*>(bytes);
  *size = SizeofResource(module, found);
  return true;
}

std::string ProgramDirectory() {
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A zero return means the call failed, and n reaching MAX_PATH means the path was cut short;
  // both fall back to the current directory.
  if (n == 0 || n >= MAX_PATH) return ".";
  std::string path(buffer, size_t(n));
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

constexpr const char* kModuleFileName = "tessarin.8bf";

#else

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

// A Linux module exports each resource as data; its size comes from the symbol table.
bool LibraryResource(void* library, const char* type, int id, const uint8_t** data,
                     size_t* size) {
  void* symbol = dlsym(library, standin::ResourceSymbolName(type, id).c_str());
  if (symbol == nullptr) return false;
  Dl_info info;
  void* extra = nullptr;
  // RTLD_DL_SYMENT makes dladdr1 store the matching ELF symbol entry in extra; without that entry
  // there is no size, so the resource is refused.
  if (dladdr1(symbol, &info, &extra, RTLD_DL_SYMENT) == 0 || extra == nullptr) return false;
  const auto* entry = static_cast<const ElfW(Sym)*>(extra);
  *data = static_cast<const uint8_t*>(symbol);
  *size = size_t(entry->st_size);
  return true;
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  // readlink does not write a terminating zero, so the string is built from the returned length n.
  std::string path(buffer, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

constexpr const char* kModuleFileName = "tessarin.so";

#endif

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
  void* library = OpenLibrary(path, error);
  if (library == nullptr) return nullptr;
  // Every failure after the library opened goes through refuse, which prefixes the path and
  // releases the library before returning null.
  auto refuse = [&](const std::string& why) -> std::unique_ptr<PluginModule> {
    *error = path + " " + why;
    CloseLibrary(library);
    return nullptr;
  };
  const uint8_t* list = nullptr;
  size_t listSize = 0;
  if (!LibraryResource(library, kPropertyListType, kPropertyListId, &list, &listSize)) {
    return refuse("has no plug-in property list (PIPL 16000) to name its entry point (PluginMain)");
  }
  standin::PluginProperties properties;
  std::string why;
  if (!standin::ParsePropertyList(list, listSize, &properties, &why)) return refuse("has a " + why);
  if (properties.kind != "8BFM") return refuse("is not a filter (kind '" + properties.kind + "')");
  auto entry =
      reinterpret_cast<PluginEntryProc>(LibrarySymbol(library, properties.entryPoint.c_str()));
  if (entry == nullptr) {
    return refuse("has no entry point " + properties.entryPoint + " (named by its property list)");
  }
  // The constructor is private, so Load can only build the object with new rather than
  // make_unique.
  return std::unique_ptr<PluginModule>(new PluginModule(library, entry, std::move(properties)));
}

PluginModule::~PluginModule() { CloseLibrary(library_); }

void* PluginModule::FindSymbol(const char* name) const { return LibrarySymbol(library_, name); }

// The module file is looked up next to the running executable, not in the current directory,
// unless the executable's path cannot be read.
std::string DefaultModulePath() { return ProgramDirectory() + "/" + kModuleFileName; }
