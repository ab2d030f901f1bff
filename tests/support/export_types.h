// The type of a pointer to each export, as parvello.h declares it, for
// programs that look the exports up at run time: name_fn for each export
// of Parvello.def, so a name the header does not declare fails the build,
// and so does a pointer type of the header's that is not its export's.
#pragma once

#include <type_traits>

#include "parvello.h"

namespace parvello_exports {

#define PARVELLO_EXPORT(name, ordinal, stack_bytes) \
    using name##_fn = decltype(&::name);            \
    static_assert(std::is_same_v<name##_fn, ::parvello_##name##_fn>, "parvello_" #name "_fn is not " #name "'s type");
#include "parvello_exports.inc"
#undef PARVELLO_EXPORT

}  // namespace parvello_exports
