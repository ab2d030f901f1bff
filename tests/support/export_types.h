// The type of a pointer to each export, as parvello.h declares it, for
// programs that look the exports up at run time: name_fn for each export
// of Parvello.def, so a name the header does not declare fails the build.
#pragma once

#include "parvello.h"

namespace parvello_exports {

#define PARVELLO_EXPORT(name, ordinal, stack_bytes) using name##_fn = decltype(&::name);
#include "parvello_exports.inc"
#undef PARVELLO_EXPORT

}  // namespace parvello_exports
