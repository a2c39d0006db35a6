// String identifiers: a 24-bit number for every name the engine looks up.
//
// Identifier layout: bits 16-23 hold the name's first byte exactly as given,
// bits 0-15 the offset of the name's characters in that byte's bucket of the
// pool; 0 is the empty name (never stored). Names with the same first byte
// that compare equal without regard to case (StrCompareNoCase) share an
// identifier, so only the characters after the first ignore case, and the
// text kept is the spelling first inserted.
//
// A text that a person typed (a description, a model's name) must come back
// with its own letters, so SM_TextToID keeps another spelling of a known
// name as an entry of its own. Such a spelling is never what a name's
// look-up finds: SM_StrToID still answers every spelling with the first
// one's identifier, so keys and symbols keep ignoring case.
//
// Each bucket's text block is a run of entries {u16 length little-endian,
// characters, NUL}. A block never moves: a text pointer from SM_IDToStr
// stays valid until smStringCleanup.
//
// The pool has no lock: insertions, and look-ups that may overlap one, stay
// on one thread (the thread that runs the GUI and the flight).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/korvel_api.h"

// Longest name the pool stores (its length field is 16 bits), and the most
// bytes a bucket's text block may use (every offset fits in 16 bits).
constexpr size_t kSmMaxNameLength = 65535;
constexpr uint32_t kSmMaxBucketBytes = 65535;

struct KORVEL_API CSmStringBucket {
  uint32_t used;   // bytes of the text block in use
  uint32_t size;   // capacity of the text block, grown in steps of 100 bytes
  uint8_t* block;  // the text block; null until the bucket's first name

  // Search, then append when absent; returns the offset (0: refused).
  uint32_t FindOrInsert(const char* name, size_t length);
  // The search alone: the offset, or 0 when absent.
  uint32_t Find(const char* name, size_t length) const;
  // The append alone, for a name just failed to find; 0 when refused (the
  // name or the bucket would exceed its limit; logged).
  // `indexed` false: the entry is another spelling of a stored name and is
  // kept out of the look-up index (see SM_TextToID).
  uint32_t Insert(const char* name, size_t length, bool indexed = true);
  // The entry whose characters are exactly these (case counts); 0 when
  // absent.
  uint32_t FindExact(const char* text, size_t length) const;
  // True when a name of `length` characters still fits the block's limit.
  bool HasRoom(size_t length) const;
};

struct KORVEL_API CSmStringData {
  uint8_t initialised;
  CSmStringBucket buckets[256];

  // Find-or-insert; 0 for an empty name or a refused one (longer than
  // 65535 characters, or every bucket full). When the bucket of the name's
  // first byte is full the name is stored in another bucket with room, and
  // its identifier's bits 16-23 name that bucket.
  int32_t FindOrInsert(const char* name);
  int32_t FindOrInsert(const char* name, size_t length);
  // The identifier of a name already in the pool, 0 when absent; inserts
  // nothing.
  int32_t Find(const char* name, size_t length) const;
  // Find-or-insert of a text spelled exactly: the identifier whose stored
  // characters are the text's own, letter case included. It is the name's
  // usual identifier when the name is absent or first spelled so; otherwise
  // an entry of that spelling (found or added). 0 as FindOrInsert.
  int32_t FindOrInsertText(const char* text, size_t length);
  // The stored text of an identifier; null for 0 or for an offset outside
  // its bucket's used bytes.
  const char* IDToStr(int32_t id) const;
};

// A static holder for one fixed name: {-1, name} until first used, then the
// name's identifier.
struct KORVEL_API CSmStrID {
  int32_t identifier;
  const char* name;

  explicit constexpr CSmStrID(const char* text) : identifier(-1), name(text) {}
  int32_t GetID();
  operator int32_t() { return GetID(); }
};

// Declares the holder class CSmStrID_<name> and its instance strid_<name>;
// SM_DEFINE_STRID makes the instance in one source file.
#define SM_DECLARE_STRID_CLASS(n)                          \
  struct CSmStrID_##n : CSmStrID {                         \
    constexpr CSmStrID_##n() : CSmStrID(#n) {}             \
  }
#define SM_DECLARE_STRID(n) \
  SM_DECLARE_STRID_CLASS(n); \
  extern CSmStrID_##n strid_##n
#define SM_DEFINE_STRID(n) CSmStrID_##n strid_##n

// The process-wide pool.
extern KORVEL_API CSmStringData smStrings;

// Holders korvel exports for the language names.
SM_DECLARE_STRID_CLASS(langFrench);
SM_DECLARE_STRID_CLASS(langGerman);
SM_DECLARE_STRID_CLASS(langItalian);
extern KORVEL_API CSmStrID_langFrench strid_langFrench;
extern KORVEL_API CSmStrID_langGerman strid_langGerman;
extern KORVEL_API CSmStrID_langItalian strid_langItalian;

extern "C" {

// Find-or-insert; an empty or null name gives 0 without touching the pool.
// A name longer than 65535 characters is refused with a logged error and
// gives 0; so is a new name once every bucket of the pool is full.
KORVEL_API int32_t SM_StrToID(const char* name);
// Find-or-insert of a text that must read back with its own letter case
// (see CSmStringData::FindOrInsertText); 0 as SM_StrToID.
KORVEL_API int32_t SM_TextToID(const char* text);
// The stored text; null for 0.
KORVEL_API const char* SM_IDToStr(int32_t id);
// The holder's identifier, resolving it on first use.
KORVEL_API int32_t SM_GetStrID(CSmStrID* holder);
// Marks the pool initialised; returns 1.
KORVEL_API int smStringInit(void);
// When initialised: frees every bucket's text block and empties the pool;
// returns 1. Every identifier issued before is stale afterwards.
KORVEL_API int smStringCleanup(void);

}  // extern "C"
