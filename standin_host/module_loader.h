// Loads a plug-in module and finds its entry point. The system's loader stays behind this
// interface so each platform needs only its own branch in module_loader.cpp.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "host/host_api.h"
#include "standin_host/plugin_properties.h"

class PluginModule {
 public:
  // Loads the module at `path`, reads its property list (resource PIPL 16000) as a host
  // does and finds the entry point the list names; null with *error set when any step fails.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  PluginEntryProc entry() const { return entry_; }
  const standin::PluginProperties& properties() const { return properties_; }
  // The address of a named symbol of the module, or null.
  void* FindSymbol(const char* name) const;

 private:
  PluginModule(void* library, PluginEntryProc entry, standin::PluginProperties properties)
      : library_(library), entry_(entry), properties_(std::move(properties)) {}
  void* library_;
  PluginEntryProc entry_;
  standin::PluginProperties properties_;
};

// The module built beside the running program (tessarin.so on Linux, tessarin.8bf on Windows).
std::string DefaultModulePath();
