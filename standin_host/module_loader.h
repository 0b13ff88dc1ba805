// Loads a plug-in module and finds its entry point. The system's loader stays behind this
// interface so each platform needs only its own branch in module_loader.cpp.
#pragma once

#include <memory>
#include <string>

#include "host/host_api.h"

class PluginModule {
 public:
  // Loads the module at `path` and finds PluginMain; null with *error set when either fails.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  PluginEntryProc entry() const { return entry_; }
  // The address of a named symbol of the module, or null.
  void* FindSymbol(const char* name) const;

 private:
  PluginModule(void* library, PluginEntryProc entry) : library_(library), entry_(entry) {}
  void* library_;
  PluginEntryProc entry_;
};

// The module built beside the running program (tessarin.so on Linux).
std::string DefaultModulePath();
