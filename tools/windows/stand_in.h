/* What the stand-in for R.dll keeps of the registration calls it receives,
   for the driver to check. Shared by r_stand_in.cpp and driver.cpp. */
#ifndef QUILLMARK_STAND_IN_H
#define QUILLMARK_STAND_IN_H

#include <R_ext/Rdynload.h>

enum registration_routine : int {
  called_register_routines = 1,
  called_use_dynamic_symbols = 2,
  called_force_symbols = 3,
};

struct RegistrationCall {
  registration_routine routine;
  const DllInfo *dll;
  // R_registerRoutines: the four tables as given.
  const R_CMethodDef *c_routines;
  const R_CallMethodDef *call_routines;
  const R_FortranMethodDef *fortran_routines;
  const R_ExternalMethodDef *external_routines;
  // R_useDynamicSymbols and R_forceSymbols: the flag as given.
  int value;
};

/* The calls received so far, oldest first; their number goes to *count. */
using stand_in_calls_fn = const RegistrationCall *(*)(int *count);

#endif
