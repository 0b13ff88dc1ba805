// tessarin-resgen: writes the files the resource compiler takes into the Windows module,
// from plugin_resources.h: pipl.bin, aete.bin and tessarin_generated.rc (string table and
// release numbers), and strings.txt, the string table as tools/pe_resources.py lists it,
// for checking the built module. Runs on the build machine.
#include <cstdio>
#include <string>
#include <string_view>

#include "resources/plugin_resources.h"

namespace {

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "tessarin-resgen: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && ok;
}

// Decodes one UTF-8 sequence (the table holds only well-formed text of the basic plane).
unsigned NextCodePoint(std::string_view text, std::size_t* i) {
  const unsigned c = uint8_t(text[(*i)++]);
  if (c < 0x80) return c;
  const int extra = c >= 0xE0 ? 2 : 1;
  unsigned cp = c & (extra == 2 ? 0x0Fu : 0x1Fu);
  for (int k = 0; k < extra && *i < text.size(); ++k) cp = (cp << 6) | (uint8_t(text[(*i)++]) & 0x3Fu);
  return cp;
}

// A wide string literal for the resource compiler: ASCII as it is, everything else as a
// \x escape of one UTF-16 unit, so the .rc file does not depend on a code page.
std::string RcWideLiteral(std::string_view text) {
  std::string out = "L\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned cp = NextCodePoint(text, &i);
    char buf[16];
    if (cp == '"') {
      out += "\"\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += char(cp);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%04x", cp);
      out += buf;
    }
  }
  return out + "\"";
}

std::string GeneratedRc() {
  const auto& n = tessarin::kReleaseNumbers;
  std::string rc = "// Written by tessarin-resgen from plugin_resources.h; do not edit.\n";
  rc += "#define TESSARIN_RELEASE_NUMBERS " + std::to_string(n[0]) + "," + std::to_string(n[1]) +
        "," + std::to_string(n[2]) + "," + std::to_string(n[3]) + "\n";
  rc += "#define TESSARIN_RELEASE_TEXT \"" + std::string(tessarin::kReleaseText) + "\"\n";
  rc += "#define TESSARIN_PLUGIN_NAME \"" + std::string(tessarin::kPluginName) + "\"\n\n";
  rc += "LANGUAGE 0x09, 0x01\n";  // English, United States: 1033
  rc += "STRINGTABLE\nBEGIN\n";
  for (const tessarin::StringResource& s : tessarin::kStringTable)
    rc += "  " + std::to_string(s.id) + ", " + RcWideLiteral(s.text) + "\n";
  rc += "END\n";
  return rc;
}

// "id<TAB>text" lines with backslashes and line breaks escaped.
std::string StringListing() {
  std::string out;
  for (const tessarin::StringResource& s : tessarin::kStringTable) {
    out += std::to_string(s.id) + "\t";
    for (char c : s.text) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    out += "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessarin-resgen OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string rc = GeneratedRc();
  const std::string listing = StringListing();
  const bool ok =
      WriteFile(dir + "/pipl.bin", tessarin::kPropertyList.data(), tessarin::kPropertyList.size()) &&
      WriteFile(dir + "/aete.bin", tessarin::kDictionary.data(), tessarin::kDictionary.size()) &&
      WriteFile(dir + "/tessarin_generated.rc", rc.data(), rc.size()) &&
      WriteFile(dir + "/strings.txt", listing.data(), listing.size());
  return ok ? 0 : 1;
}
