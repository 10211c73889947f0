// Loads quillmark.dll on Windows as R would, without R: the stand-in R.dll
// beside it takes the library's console text and registration calls.
//
//   driver.exe DLL LIST
//
// Checks the export table (by name and by ordinal), runs R_init_plumwick
// with a stand-in DllInfo and checks the three calls it makes, then checks
// every file named in LIST (one path a line) and prints, for each,
//   == PATH
//   <the console text, byte for byte>
//   status: N
// on standard output. Any fault in the exports or the registration is
// printed on standard error and ends the run with exit status 1.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "processor.h"
#include "stand_in.h"

namespace {

using check_fn = void (*)(char **path, int *status);
using init_fn = void (*)(DllInfo *dll);

int faults = 0;

// Between function pointer types, through the generic one, which says the
// cast is meant.
template <typename To, typename From>
To function_cast(From routine) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(routine));
}

void expect(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "driver: FAULT: %s\n", what);
  ++faults;
}

// The library's export directory as the loader mapped it.
const IMAGE_EXPORT_DIRECTORY *export_directory(HMODULE module) {
  const auto *base = reinterpret_cast<const unsigned char *>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0) return nullptr;
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
}

void check_exports(HMODULE library, init_fn init, check_fn check) {
  const IMAGE_EXPORT_DIRECTORY *exports = export_directory(library);
  expect(exports != nullptr, "the library has an export table");
  if (exports == nullptr) return;
  const auto *base = reinterpret_cast<const char *>(library);
  std::fprintf(stderr, "driver: export table of %s: ordinal base %lu, %lu functions, %lu names\n",
               base + exports->Name, static_cast<unsigned long>(exports->Base),
               static_cast<unsigned long>(exports->NumberOfFunctions), static_cast<unsigned long>(exports->NumberOfNames));
  expect(std::strcmp(base + exports->Name, "quillmark.dll") == 0, "the library names itself quillmark.dll");
  expect(exports->Base == 1, "the ordinal base is 1");
  expect(exports->NumberOfFunctions == 2 && exports->NumberOfNames == 2, "exactly two exports, both named");

  const FARPROC first = GetProcAddress(library, MAKEINTRESOURCEA(1));
  const FARPROC second = GetProcAddress(library, MAKEINTRESOURCEA(2));
  expect(first != nullptr && function_cast<init_fn>(first) == init, "ordinal 1 is R_init_plumwick");
  expect(second != nullptr && function_cast<check_fn>(second) == check, "ordinal 2 is check_rtf_brackets");
  expect(GetProcAddress(library, MAKEINTRESOURCEA(3)) == nullptr, "no ordinal 3");
  std::fprintf(stderr, "driver: R_init_plumwick %p (by name) %p (ordinal 1); check_rtf_brackets %p (by name) %p (ordinal 2)\n",
               reinterpret_cast<void *>(init), reinterpret_cast<void *>(first), reinterpret_cast<void *>(check),
               reinterpret_cast<void *>(second));
}

// R_init_plumwick must register one .C routine and nothing else, then turn
// off dynamic lookup, then force symbols, all on the DllInfo it was given.
void check_registration(init_fn init, check_fn check, stand_in_calls_fn stand_in_calls) {
  int count = -1;
  stand_in_calls(&count);
  expect(count == 0, "loading the library makes no registration call");

  // DllInfo is R's own record and opaque to the library: any distinct
  // address will do to see that it is passed on.
  alignas(16) static unsigned char dll_storage[256];
  auto *dll = reinterpret_cast<DllInfo *>(dll_storage);
  std::fprintf(stderr, "driver: calling R_init_plumwick(dll %p)\n", static_cast<void *>(dll));
  init(dll);

  const RegistrationCall *calls = stand_in_calls(&count);
  expect(count == 3, "R_init_plumwick makes exactly three calls");
  if (count < 3) return;
  expect(calls[0].routine == called_register_routines, "first call: R_registerRoutines");
  expect(calls[1].routine == called_use_dynamic_symbols, "second call: R_useDynamicSymbols");
  expect(calls[2].routine == called_force_symbols, "third call: R_forceSymbols");
  for (int i = 0; i < 3; ++i) expect(calls[i].dll == dll, "each call on the DllInfo given");

  const R_CMethodDef *rows = calls[0].c_routines;
  expect(rows != nullptr, "a .C table");
  if (rows != nullptr) {
    expect(rows[0].name != nullptr && std::strcmp(rows[0].name, "check_rtf_brackets") == 0,
           ".C row 1 is named check_rtf_brackets");
    expect(function_cast<check_fn>(rows[0].fun) == check, ".C row 1 points at the exported routine");
    expect(rows[0].numArgs == 2, ".C row 1 takes 2 arguments");
    expect(rows[0].types == nullptr, ".C row 1 has no type list");
    expect(rows[1].name == nullptr && rows[1].fun == nullptr && rows[1].numArgs == 0 && rows[1].types == nullptr,
           ".C row 2 is the end row");
  }
  expect(calls[0].call_routines == nullptr, "no .Call table");
  expect(calls[0].fortran_routines == nullptr, "no .Fortran table");
  expect(calls[0].external_routines == nullptr, "no .External table");
  expect(calls[1].value == FALSE, "R_useDynamicSymbols(FALSE)");
  expect(calls[2].value == TRUE, "R_forceSymbols(TRUE)");
}

void check_files(const char *list_path, check_fn check) {
  std::FILE *list = std::fopen(list_path, "rb");
  expect(list != nullptr, "the list of files can be read");
  if (list == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    std::printf("== %s\n", line);
    std::fflush(stdout);
    char *paths[] = {line};
    int status = -1;  // shows a status that was never written
    check(paths, &status);
    std::fflush(stdout);
    std::printf("status: %d\n", status);
  }
  std::fclose(list);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: driver.exe DLL LIST\n");
    return 2;
  }
  // The console text is compared byte for byte: no CR LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "driver: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  const auto init = function_cast<init_fn>(GetProcAddress(library, "R_init_plumwick"));
  const auto check = function_cast<check_fn>(GetProcAddress(library, "check_rtf_brackets"));
  HMODULE r_dll = GetModuleHandleA("R.dll");
  const auto stand_in_calls =
      r_dll == nullptr ? nullptr : function_cast<stand_in_calls_fn>(GetProcAddress(r_dll, "stand_in_calls"));
  if (init == nullptr || check == nullptr || stand_in_calls == nullptr) {
    std::fprintf(stderr, "driver: R_init_plumwick, check_rtf_brackets or the R.dll stand-in is missing\n");
    return 1;
  }

  check_exports(library, init, check);
  check_registration(init, check, stand_in_calls);
  if (faults == 0) std::fprintf(stderr, "driver: exports and registration as expected\n");
  // Built with the library's flags, the driver makes the library's choice.
  const quillmark::Processor cpu = quillmark::this_processor();
  std::fprintf(stderr, "driver: the library takes the %s search on this processor (vendor %d, family %xh)\n",
               quillmark::search_name(quillmark::choose_search(cpu, quillmark::this_build)),
               static_cast<int>(cpu.vendor), cpu.family);
  check_files(argv[2], check);
  std::fflush(stdout);
  return faults == 0 ? 0 : 1;
}
