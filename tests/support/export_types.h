// The type of a pointer to each export, as parvello.h declares it, for
// programs that look the exports up at run time.
#pragma once

#include "parvello.h"

namespace parvello_exports {

using GetAppVersionFn = decltype(&::GetAppVersion);
using GetPrinterPaperFn = decltype(&::GetPrinterPaper);
using GetPrinterPaperDetailsFn = decltype(&::GetPrinterPaperDetails);
using IsProgramRunFn = decltype(&::IsProgramRun);
using ConvertFn = decltype(&::convert);
using DectohexFn = decltype(&::dectohex);
using GetcupidFn = decltype(&::getcupid);
using PbcompressFn = decltype(&::pbcompress);
using PbdecompressFn = decltype(&::pbdecompress);
using SetNewTimeFn = decltype(&::setNewTime);
using Setstring2Fn = decltype(&::setstring2);
using SetstringFn = decltype(&::setstring);

}  // namespace parvello_exports
