// Prints the processor the benchmark runs on (model, vendor, family) and the
// search that the library takes on it, for the benchmark's header. Built
// from the library's own headers, it makes the library's choice.
#include <cstdio>
#include <cstring>

#include "processor.h"

namespace {

const char *vendor_name(quillmark::Vendor vendor) {
  switch (vendor) {
    case quillmark::Vendor::intel: return "GenuineIntel";
    case quillmark::Vendor::amd: return "AuthenticAMD";
    case quillmark::Vendor::hygon: return "HygonGenuine";
    default: return "another vendor";
  }
}

// The model's name as the processor spells it, or as the system reports it.
void model_name(char *name, std::size_t size) {
  std::snprintf(name, size, "unknown model");
#if defined(QUILLMARK_X86_FEATURES)
  unsigned words[12] = {};
  for (unsigned i = 0; i < 3; ++i) {
    if (__get_cpuid(0x80000002U + i, &words[4 * i], &words[4 * i + 1], &words[4 * i + 2], &words[4 * i + 3]) == 0) {
      return;
    }
  }
  char brand[49] = {};
  std::memcpy(brand, words, 48);
  const char *start = brand;
  while (*start == ' ') ++start;
  std::snprintf(name, size, "%s", start);
#else
  std::FILE *info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    const char *colon = std::strchr(line, ':');
    if (colon != nullptr && (std::strncmp(line, "model name", 10) == 0 || std::strncmp(line, "CPU part", 8) == 0)) {
      std::snprintf(name, size, "%s", colon + 2);
      name[std::strcspn(name, "\n")] = '\0';
      break;
    }
  }
  std::fclose(info);
#endif
}

}  // namespace

int main() {
  const quillmark::Processor cpu = quillmark::this_processor();
  char name[128];
  model_name(name, sizeof name);
  std::printf("%s (%s, family %xh), search %s\n", name, vendor_name(cpu.vendor), cpu.family,
              quillmark::search_name(quillmark::choose_search(cpu, quillmark::this_build)));
  return 0;
}
