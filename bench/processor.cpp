// Prints the processor the benchmark runs on (model name, vendor, its own
// family and model) and the search that the library takes on it, for the
// benchmark's header. Built from the library's own headers, it makes the
// library's choice, which reads an AMD family newer than the compiler knows
// as 19h: the header then says so.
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

// The family and model as the processor reports them (CPUID leaf 1), with
// the extended fields added where the vendors' rule adds them; false
// elsewhere than on x86-64.
bool own_family_model(unsigned &family, unsigned &model) {
#if defined(QUILLMARK_X86_FEATURES)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned base_family = (eax >> 8) & 0xfU;
  family = base_family == 0xfU ? base_family + ((eax >> 20) & 0xffU) : base_family;
  model = (eax >> 4) & 0xfU;
  if (base_family == 0x6U || base_family == 0xfU) model |= ((eax >> 16) & 0xfU) << 4;
  return true;
#else
  family = 0;
  model = 0;
  return false;
#endif
}

}  // namespace

int main() {
  const quillmark::Processor cpu = quillmark::this_processor();
  char name[128];
  model_name(name, sizeof name);
  unsigned family = 0;
  unsigned model = 0;
  char identity[96];
  if (own_family_model(family, model)) {
    std::snprintf(identity, sizeof identity, "family %Xh, model %02Xh", family, model);
    if (family != cpu.family && cpu.family != 0) {
      const std::size_t used = std::strlen(identity);
      std::snprintf(identity + used, sizeof identity - used, "; chosen as family %Xh", cpu.family);
    }
  } else {
    std::snprintf(identity, sizeof identity, "family and model not reported");
  }
  std::printf("%s (%s, %s), search %s\n", name, vendor_name(cpu.vendor), identity,
              quillmark::search_name(quillmark::choose_search(cpu, quillmark::this_build)));
  return 0;
}
