#pragma once
// Synchronous file calls: one operation of the file system, waited for and
// collected. On the main thread the synchronous tasks keep running while
// they wait.

// File handle, or 0.
int FILESYS_opensync(const char* name, unsigned mode, int priority);
// Bytes read, in slices of LargeReadSliceSize; a negative count reads nothing.
int FILESYS_readsync(int handle, int offset, void* buffer, int bytes, int priority);
bool FILESYS_closesync(int handle, int priority);
// File length (low 32 bits).
int FILESYS_sizesync(int handle, int priority);
bool FILESYS_existssync(const char* name, int priority);

bool FILE_exists(const char* name);
// Opens, sizes and closes the file as an atomic section of its device at
// priority 100; 0 for a file that does not open.
int FILE_size(const char* name);
