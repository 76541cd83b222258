#pragma once

#include "scan/ScannerLibrary.h"

namespace scan {

// One card from the readings of its two sides, the front first: what the front shows is
// kept and the back fills in what the front lacks, each field with how sure its own side
// was. Of two readings of a name, company, title or address the Chinese one is taken, on
// whichever side it is (a card printed in English on the front, in Chinese on the back).
// One number read into two phone columns, one on each side, stays in the surer side's.
// Either side's error is the card's, the front's first.
ScannerLibrary::Result joinSides(const ScannerLibrary::Result& front,
                                 const ScannerLibrary::Result& back);

} // namespace scan
