#pragma once
// Chunk streams: a queue of sources (file ranges, or chunk lists in memory)
// read ahead into one caller-supplied ring and handed out as whole chunks,
// in place, to up to several consumers (taps) chosen by chunk type.
//
// A chunk is little-endian {type, size counting the 8-byte header} followed
// by its payload; every source ends with its end chunk.
#include <cstdint>

#include "platform/sarncore/thread.h"

inline constexpr std::uint32_t STREAM_ID = 0x4D525453;
inline constexpr std::uint32_t STREAM_CHUNK_WRAP = 0xFFFFFFFFu;  // reading continues at the ring start
inline constexpr std::uint32_t STREAM_CHUNK_FREE = 0xFFFFFFFEu;  // released or filtered-out space
inline constexpr std::uint32_t STREAM_MAX_CHUNK = 0x1000000u;    // sizes stay below 16 MiB
inline constexpr int STREAM_MIN_BUFFER = 6144;
inline constexpr int STREAM_NAME_MAX = 253;  // longest file name a request takes

struct STREAMCHUNKHDR {
  std::uint32_t type;
  std::uint32_t size;  // little-endian in the data; includes the header
};

enum STREAMSTATE {
  STREAM_IDLE = 0,     // nothing to read
  STREAM_RUNNING = 1,  // reading
  STREAM_STOPPED = 2,  // waiting for room
};

struct STREAMHEADERtag;

// A stream request (free, queued, reading, read to its end chunk, cancelled).
struct STREAMREQUEST {
  int id = 0;  // (counter << 8) | slot index
  int state = 0;
  STREAMREQUEST* next = nullptr;  // the next older request
  STREAMREQUEST* prev = nullptr;  // the next newer request; also the free-list link
  int kind = 0;                   // 0 file, 1 memory
  char filename[256] = {};
  const unsigned char* memaddr = nullptr;  // next source byte of a memory request
  int offset = 0;  // start offset of a file request, or total length of a memory request
  std::uint32_t endchunkid = 0;
  unsigned char* startpos = nullptr;  // where its data began in the ring
};

struct FILTERSTRUCTtag {
  std::uint32_t mask;
  std::uint32_t value;
  int tapnum;  // 1..taps, or -1 / -2 to discard
};

// The consumer handle: every stream call takes one.
struct TAPSTRUCTtag {
  STREAMHEADERtag* stream;
  int tapnum;
  int gettable;              // bytes of chunks waiting for this tap
  unsigned char* getptr;     // its next chunk
};

using STREAMHANDLE = TAPSTRUCTtag*;

struct STREAMHEADERtag {
  std::uint32_t id = STREAM_ID;  // 0 after destruction
  MUTEX mutex;
  STREAMREQUEST* request = nullptr;
  int requests = 0;
  FILTERSTRUCTtag* filter = nullptr;
  int filters = 0;
  TAPSTRUCTtag* tap = nullptr;
  int taps = 0;
  unsigned char* actualbufferstart = nullptr;  // first 32-byte boundary after the tables
  unsigned char* bufferstart = nullptr;        // ring start (up to 31 bytes later after a wrap)
  unsigned char* bufferend = nullptr;
  int state = STREAM_IDLE;
  int prioritylow = 150;
  int priorityhigh = 50;
  int greedylevel = 0;
  int greedystate = 0;
  int bufferusage = 0;  // bytes of parsed, routed, unconsumed chunks
  unsigned char* datastart = nullptr;  // oldest byte still in use
  unsigned char* datatail = nullptr;   // end of the parsed chunks
  unsigned char* dataend = nullptr;    // end of the data read
  STREAMREQUEST* firstreq = nullptr;   // oldest request still holding data
  STREAMREQUEST* curreq = nullptr;     // the request being read
  STREAMREQUEST* lastreq = nullptr;    // newest
  STREAMREQUEST* freereq = nullptr;
  char fname[255] = {};  // the file now open
  int fhandle = 0;
  int foffset = 0;  // next file offset (bytes so far of a memory request)
  int fop = 0;      // operation in flight
  int readsize = 0;
  int readblocksize = 0;
  unsigned requestcounter = 0;
  unsigned char* wrapmarker = nullptr;  // the wrap marker datastart has still to pass
  int capacity = 0;                     // largest chunk the ring always completes
};

// The stream interface has plain linkage, so callers in plain code use the
// same functions.
extern "C" {

int STREAM_overhead(int requests, int filters, int taps);
// The handle of tap 1, or null.
STREAMHANDLE STREAM_create(int requests, int filters, int taps, void* block, int size);
void STREAM_destroy(STREAMHANDLE handle);
void STREAM_setfilter(STREAMHANDLE handle, int filternum, std::uint32_t mask, std::uint32_t value, int tapnum);
STREAMHANDLE STREAM_taphandle(STREAMHANDLE handle, int tapnum);
void STREAM_setpriority(STREAMHANDLE handle, int low, int high);
void STREAM_setgreedylevel(STREAMHANDLE handle, int level);
void STREAM_setgreedystate(STREAMHANDLE handle, int state);
// Request id, or 0 (no free request, or a name of more than 253 characters).
int STREAM_queuefile(STREAMHANDLE handle, const char* name, int offset, std::uint32_t endchunkid);
// A length of 0 walks the chunks at `address` up to and including the end
// chunk (or up to the first impossible size).
int STREAM_queuemem(STREAMHANDLE handle, const void* address, int length, std::uint32_t endchunkid);
STREAMCHUNKHDR* STREAM_get(STREAMHANDLE tap);
void STREAM_release(STREAMHANDLE tap, STREAMCHUNKHDR* chunk);
void STREAM_cancelrequest(STREAMHANDLE handle, int requestid);
void STREAM_kill(STREAMHANDLE handle);
int STREAM_gettable(STREAMHANDLE tap);
int STREAM_state(STREAMHANDLE handle);
bool STREAM_isendofstream(STREAMHANDLE tap);
int STREAM_buffersize(STREAMHANDLE handle);

}  // extern "C"
