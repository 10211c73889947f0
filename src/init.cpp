// What R learns of the library when its initialisation entry runs.
#include <cstddef>

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

extern "C" void check_rtf_brackets(char **path, int *status);

namespace {

// R stores every routine as a generic function pointer; going through
// void (*)() says the cast is meant.
using generic_routine = void (*)();

// The one .C routine; its argument types are not declared.
const R_CMethodDef c_routines[] = {
    {"check_rtf_brackets", reinterpret_cast<DL_FUNC>(reinterpret_cast<generic_routine>(&check_rtf_brackets)), 2,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Named for the package "plumwick", not for this library: a library loaded as
// quillmark runs no entry and its routine is found by its exported name.
extern "C" attribute_visible void R_init_plumwick(DllInfo *dll) {
  R_registerRoutines(dll, c_routines, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
