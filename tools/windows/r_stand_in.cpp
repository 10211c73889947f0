// A stand-in for R.dll with the entry points quillmark.dll imports, so that
// the library can be loaded and run on Windows without R. Nothing interrupts
// a check here, so a protected call runs its cleanup and returns. Console text
// goes to standard output; the registration calls are printed on standard
// error and kept for the driver, which reads them through stand_in_calls.
#include <cstdarg>
#include <cstdio>

// Built as R.dll itself: R's data is defined here, not imported.
#define R_DLL_BUILD
#define R_NO_REMAP
#include <R_ext/Print.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include "stand_in.h"

namespace {

constexpr int most_calls = 16;
RegistrationCall calls[most_calls];
int call_count = 0;

void keep(const RegistrationCall &call) {
  if (call_count < most_calls) calls[call_count] = call;
  ++call_count;  // past the room, the count still shows that too many came
}

const char *flag_name(Rboolean value) { return value == FALSE ? "FALSE" : value == TRUE ? "TRUE" : "neither"; }

}  // namespace

extern "C" {

void Rprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

int R_registerRoutines(DllInfo *info, const R_CMethodDef *const c_routines, const R_CallMethodDef *const call_routines,
                       const R_FortranMethodDef *const fortran_routines,
                       const R_ExternalMethodDef *const external_routines) {
  std::fprintf(stderr, "R.dll stand-in: R_registerRoutines(dll %p, .C %p, .Call %p, .Fortran %p, .External %p)\n",
               static_cast<const void *>(info), static_cast<const void *>(c_routines),
               static_cast<const void *>(call_routines), static_cast<const void *>(fortran_routines),
               static_cast<const void *>(external_routines));
  for (const R_CMethodDef *row = c_routines; row != nullptr; ++row) {
    std::fprintf(stderr, "R.dll stand-in:   .C row: name %s%s%s, routine %p, %d arguments, types %p\n",
                 row->name != nullptr ? "\"" : "", row->name != nullptr ? row->name : "null",
                 row->name != nullptr ? "\"" : "", reinterpret_cast<const void *>(row->fun), row->numArgs,
                 static_cast<const void *>(row->types));
    if (row->name == nullptr) break;
  }
  keep({called_register_routines, info, c_routines, call_routines, fortran_routines, external_routines, 0});
  return 1;
}

Rboolean R_useDynamicSymbols(DllInfo *info, Rboolean value) {
  std::fprintf(stderr, "R.dll stand-in: R_useDynamicSymbols(dll %p, %s)\n", static_cast<const void *>(info),
               flag_name(value));
  keep({called_use_dynamic_symbols, info, nullptr, nullptr, nullptr, nullptr, static_cast<int>(value)});
  return TRUE;
}

Rboolean R_forceSymbols(DllInfo *info, Rboolean value) {
  std::fprintf(stderr, "R.dll stand-in: R_forceSymbols(dll %p, %s)\n", static_cast<const void *>(info),
               flag_name(value));
  keep({called_force_symbols, info, nullptr, nullptr, nullptr, nullptr, static_cast<int>(value)});
  return FALSE;
}

// R's value for nothing; the library only hands it back.
SEXP R_NilValue = nullptr;

void R_CheckUserInterrupt(void) {}

SEXP R_MakeUnwindCont(void) { return R_NilValue; }

SEXP R_UnwindProtect(SEXP (*fun)(void *data), void *data, void (*cleanfun)(void *data, Rboolean jump),
                     void *cleandata, SEXP /*cont*/) {
  SEXP result = fun(data);
  cleanfun(cleandata, FALSE);
  return result;
}

SEXP Rf_protect(SEXP value) { return value; }

void Rf_unprotect(int /*count*/) {}

const RegistrationCall *stand_in_calls(int *count) {
  *count = call_count;
  return calls;
}

}  // extern "C"
