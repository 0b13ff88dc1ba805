// The Linux module has no resource section, so it carries the property list and the
// scripting dictionary as exported data named PluginResource_<type>_<id>; a host finds
// them with dlsym and takes their size from the symbol table, without running any code.
#include <array>
#include <cstdint>

#include "resources/plugin_resources.h"

extern "C" {
__attribute__((visibility("default"))) extern const std::array<uint8_t, tessarin::kPropertyListSize>
    PluginResource_PIPL_16000;
__attribute__((visibility("default"))) extern const std::array<uint8_t, tessarin::kDictionarySize>
    PluginResource_AETE_16000;
}

const std::array<uint8_t, tessarin::kPropertyListSize> PluginResource_PIPL_16000 =
    tessarin::kPropertyList;
const std::array<uint8_t, tessarin::kDictionarySize> PluginResource_AETE_16000 =
    tessarin::kDictionary;
