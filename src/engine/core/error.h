#pragma once
// The engine error record: the first failure since start is kept.
#include <cstdint>

struct ZwErrorRecord {
  std::int32_t pluginValue;
  std::uint32_t code;
};

// Core codes (bit 31 set; recorded with plug-in value 0).
enum : std::uint32_t {
  E_ZW_NOERROR = 0x80000000,
  E_ZW_BADENGINESTATE = 0x80000001,
  E_ZW_BADOPEN = 0x80000002,
  E_ZW_INVALIDARGUMENT = 0x80000003,
  E_ZW_BADVERSION = 0x80000004,
  E_ZW_NOMEM = 0x80000013,
  E_ZW_INVALIDOPENPARAMS = 0x80000016,
  E_ZW_PLUGINREFUSED = 0x80000017,
  E_ZW_READ = 0x8000001A,
  E_ZW_WRITE = 0x8000001C,
  E_ZW_NAMETOOLONG = 0x8000001E,
};

// Codes recorded with plug-in value 1.
enum : std::uint32_t {
  E_ZW_ENDOFSTREAM = 5,
  E_ZW_RESOURCESEXHAUSTED = 12,
  E_ZW_BADSTREAMACCESS = 13,
  E_ZW_BADSTREAMTYPE = 14,
  E_ZW_DEVICEREQUEST = 0x18,
  E_ZW_ZEROLENGTHVECTOR = 0x19,
};

// Returns `code`; the descriptive arguments are accepted and discarded.
std::uint32_t _zwerror(std::uint32_t code, ...);

// Records `error` when the record holds no error yet; core codes are stored
// with plug-in value 0.
void ZwErrorSet(const ZwErrorRecord* error);

// Copies the current record (the error module's, or before the engine starts
// the pre-start record) into `out`; returns `out`.
ZwErrorRecord* ZwErrorGet(ZwErrorRecord* out);

// Shorthand used inside the engine: record (pluginValue, code).
void _zwErrorRecord(std::int32_t pluginValue, std::uint32_t code);

// Clears the pre-start record (engine initialisation and termination).
void _zwErrorResetStatic();

void* _zwErrorOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwErrorClose(void* instance, std::int32_t offset, std::int32_t size);
