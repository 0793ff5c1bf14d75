// The linkage of the constant tables that the kernels read inside their
// loops. Each is defined once in the codecs and read only from within the
// image that links them, so it is hidden: a 32-bit shared object then
// reaches it from its own base address, instead of loading its address from
// the global offset table, which on i686 costs a register or a reload in
// every loop.
#ifndef KOVA_CODECS_TABLE_LINKAGE_H
#define KOVA_CODECS_TABLE_LINKAGE_H

#if defined(__ELF__)
#define KOVA_TABLE_LINKAGE __attribute__((visibility("hidden")))
#else
#define KOVA_TABLE_LINKAGE
#endif

#endif
