#pragma once
// Block fill, clear and copy, and the little-endian integer reader.

// Writes `value` over n bytes: single bytes and halfwords until the
// destination is word aligned, then words; the 32-bit pattern therefore
// appears only in word-aligned whole words. n <= 0 writes nothing.
void MEM_fill(void* dst, unsigned value, int n);
void MEM_clear(void* dst, int n);
// Copies n bytes front to back with the widest access both pointers share.
// Overlapping ranges are copied correctly only when dst is below src.
void MEM_copy(void* dst, const void* src, int n);
// Reads an n-byte little-endian unsigned integer, n = 1..4; other n give 0.
unsigned geti(const void* p, int n);
