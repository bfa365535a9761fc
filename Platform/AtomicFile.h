// Replacing a file as a whole: readers see the old file or the new one, never a
// part, also when the machine stops in between.
#pragma once

#include <sys/types.h>

#include <string>

namespace zorb {

// Writes aText to a temporary file in aPath's folder, flushes it to the disk
// and renames it over aPath, then flushes the folder. The new file gets aMode,
// or, when aPath exists already, that file's mode, owner and group. Raises
// EOSError (naming aPath and the system's reason) and leaves aPath as it was
// when any step fails.
void WriteFileAtomically(const std::string& aPath, const std::string& aText, mode_t aMode = 0644);

}  // namespace zorb
