// The file manager: the one way korvel, the program and the plug-ins open
// data files. Names are relative to the data tree; reads look in the
// read-only root, then the numbered archives, then the alternate read-only
// root; every mode that writes works in the read-write root alone.
//
// On this system '\\' in names becomes '/', every component of a name is
// found without regard to case, and a name given to a write, a delete, a copy
// target or a unique-name folder must stay inside the read-write root (no
// absolute names, no ".." that leaves it; such names are refused and logged).
// A write, delete or copy-target name that ends in a separator, "." or ".."
// names a folder and is refused too.
// Names longer than 65535 characters are refused.
//
// The functions are meant for the engine thread; the manager's own tables are
// guarded, but a handle must not be used on one thread while another closes
// it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/diskfile.h"
#include "foundation/korvel_api.h"
#include "foundation/str.h"

// One entry reported by mfFind.
struct mfFindData {
  int32_t kind;   // 1 folder, 2 file
  uint32_t size;  // bytes; 0 for a folder reported from an archive
  int32_t time;   // last-write time, seconds since 1970
  str name;       // path relative to the root, '/' separators
  str pattern;    // the pattern searched, for archive entries; empty from disk
};

typedef void (*mfFindCallback)(const mfFindData* data, uintptr_t context);

extern "C" {

// Counts one user; the first creates the manager. True while it exists.
KORVEL_API bool mfCreateManager(void);
// Drops one user; the last one closes every file and archive.
KORVEL_API void mfDestroyManager(void);

// The roots: read-only (Media), alternate read-only (CDMedia), read-write
// (Cache). '\\' becomes '/' and a trailing '/' is added. An empty text leaves
// the root unset (nothing is found or written under it).
KORVEL_API bool mfSetRORoot(const char* path);
KORVEL_API bool mfSetROAltRoot(const char* path);
KORVEL_API bool mfSetRWRoot(const char* path);

// Opens a file; mode is a combination of MF_READ, MF_UPDATE, MF_CREATE,
// MF_APPEND and MF_TEMPORARY (stream mode by precedence create, update, read,
// append). Modes with create, update or temporary, and modes without read,
// work in the read-write root; read alone looks in the read roots and the
// archives. Answers the handle, 0 when nothing could be opened.
KORVEL_API mfHandle mfOpenFile(const char* name, uint32_t mode);
// Closes the handle. False for an unknown handle, or when the system reported
// a failure while closing (the handle is then gone all the same when the
// stream could not be kept).
KORVEL_API bool mfClose(mfHandle handle);

KORVEL_API uint32_t mfRead(mfHandle handle, void* buffer, uint32_t length);
KORVEL_API uint32_t mfWrite(mfHandle handle, const void* buffer, uint32_t length);
// origin MF_SEEK_SET (and any unknown value), MF_SEEK_CUR, MF_SEEK_END;
// answers the new position.
KORVEL_API uint32_t mfSeek(mfHandle handle, int32_t offset, uint32_t origin);
KORVEL_API uint32_t mfGetLength(mfHandle handle);
KORVEL_API uint32_t mfTell(mfHandle handle);
KORVEL_API bool mfIsEOF(mfHandle handle);
// 0 on success; -1 for a failure or an unknown handle.
KORVEL_API int32_t mfFlush(mfHandle handle);
// Read with a request (see mfReadRequest); archive members refuse (0).
KORVEL_API uint32_t mfReadAsync(mfHandle handle, void* buffer, uint32_t length, mfReadRequest* request);

// True when the name can be opened for reading.
KORVEL_API bool mfFileExists(const char* name);
// True when the name can be read (from disk or an archive).
KORVEL_API bool mfIsOnDisk(const char* name);
// Removes a file of the read-write root.
KORVEL_API bool mfDeleteFile(const char* name);
// Lists the entries matching pattern (a folder path and a name filter such
// as "aircraft/*.mpf" or "fields/*.*"): the read-only root on disk, then the
// archives. Always answers false.
KORVEL_API bool mfFind(const char* pattern, mfFindCallback callback, uintptr_t context);
// Overwrites the buffer with where the name was found for reading (the disk
// path, or the member's name inside its archive), cut to size with a
// terminator. False (buffer unchanged) when nothing opened.
KORVEL_API bool mfLocateFile(char* name, uint32_t size);
// Copies a readable file into the read-write root in blocks of 8192 bytes.
// False when either side cannot be opened, on any short write, and when the
// target is the source itself.
KORVEL_API bool mfCopyFile(const char* from, const char* to);
// Makes a new, unused file name in a folder of the read-write root (created
// when missing); name receives it relative to the root. False when no name
// could be made.
KORVEL_API bool mfCreateUniqueFilename(const char* folder, str* name);
// Creates and opens a temporary file in the read-write root; it is removed
// when closed. 0 on failure.
KORVEL_API mfHandle mfCreateTempFile(void);

// Counts the changes that can alter which file a name opens for reading or
// what it holds: a root set, a manager created or destroyed, a file opened
// for writing or closed after, deleted or copied to. Callers that remember
// what a name resolved to compare it to know when to look again.
KORVEL_API uint32_t mfChangeCount(void);

// Check values: contents with the status record, contents only, path with the
// status record (an archive member answers its stored check value for the
// first and the last). 0 when nothing opened.
KORVEL_API uint32_t mfGetFileCRCSlow(const char* name);
KORVEL_API uint32_t mfGetFileCRCSlowh(mfHandle handle);
KORVEL_API uint32_t mfGetFileCRCSlowNet(const char* name);
KORVEL_API uint32_t mfGetFileCRCSlowhNet(mfHandle handle);
KORVEL_API uint32_t mfGetFileCRCQuickh(mfHandle handle);

// Writes the path's file name without folder and extension into out, which
// must hold at least strlen(path) + 1 characters.
KORVEL_API void GetFileBaseName(const char* path, char* out);

}  // extern "C"

// The file object behind a handle, or null (korvel-internal: the read worker
// and the texture cache reach files through it).
mfFile* mfGetFile(mfHandle handle);

// The operating-system path that a whole-file write of `name` replaces in
// the read-write root (its missing folders made): from then on reads and
// listings of the name find the file there, in this run and the next. False
// (with a logged reason) for a name outside the root.
KORVEL_API bool mfPrepareWrite(const char* name, std::string* path);
