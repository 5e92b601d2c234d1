// Where the data folder lives beyond the process. On the desktop it is the disk, and a write
// that returned is already there; in the browser it is a copy in memory that IndexedDB keeps
// across page loads, brought up to date after each durable write.
#pragma once

namespace engine {

// Asks for the data folder to be kept as it is now. Returns at once; the browser's copy is
// stored in one IndexedDB transaction, so a closed tab loses at most the write in flight,
// never a file. Nothing to do on the desktop.
void PersistDataFolder();

}  // namespace engine
