/* R's configuration header as R for 64-bit Windows has it, for building the
   library there from this machine's copy of R's other headers. */
#ifndef R_RCONFIG_H
#define R_RCONFIG_H

#ifndef R_CONFIG_H

#define HAVE_F77_UNDERSCORE 1
#define IEEE_754 1
#define R_INLINE inline
/* No visibility attribute: a DLL exports what its .def file lists. */
#define SUPPORT_UTF8 1
#define SUPPORT_MBCS 1
#define ENABLE_NLS 1
#define SIZEOF_SIZE_T 8
#define HAVE_UINTPTR_T 1

#endif /* not R_CONFIG_H */

#endif /* not R_RCONFIG_H */
