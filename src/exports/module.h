// What the module holds for its whole life.
#pragma once

#include "exports/exported_text.h"

namespace parvello {

ExportedText& module_text() noexcept;

}  // namespace parvello
