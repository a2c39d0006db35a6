// Scene database loading: ".sm" files into scene objects, models, property
// lists and texture slots; the palette scan that reads only their textures;
// the range scale and the texture-slot functions.
//
// A file that does not read (wrong tag or version, a length, offset, count
// or index outside its body, nesting deeper than the level stack, too many
// textures, an include cycle or too deep a chain of includes) fails with a
// log line naming the file and the fault; objects made before the fault
// stay.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene/smdbformat.h"
#include "scene/smtypes.h"

// Levels of the loader's nesting stack: the root and 31 nested groups or
// containers, counted across includes.
constexpr int SMDB_MAX_LEVELS = 32;
// Longest chain of includes below the file first asked for.
constexpr int SMDB_MAX_INCLUDE_DEPTH = 8;
// Texture slots and remap entries of one file: 1 to 649.
constexpr int SM_TEXTURE_SLOTS = 649;

// What the loader needs of the 3D library's texture functions: the
// library's own unless another table is installed. The stand-in answers
// with the five standard size classes, keys made from the name, flags,
// class and parameter, and does nothing for definitions (for tools and
// tests that load without a 3D library).
struct SmTextureLibrary {
  bool (*isBuildingClut)();
  void (*getTexSize)(int sizeClass, int* width, int* height);
  uint32_t (*computeTexKey)(int sizeClass, const char* name, uint32_t flags, double parameter);
  void (*colorDef)(int index, int red, int green, int blue);
  bool (*texDef)(int id, int sizeClass, const char* name, uint32_t flags, double parameter);
  void (*texFree)(int id);
};

// Installs a texture library (null restores the default); the table is copied.
void smSetTextureLibrary(const SmTextureLibrary* library);
const SmTextureLibrary* smStandInTextureLibrary();
const SmTextureLibrary& smGetTextureLibrary();

// A scene database read whole: the chunks after the header chunk, the
// header's declared body length and the file's version.
struct SmDBFile {
  std::vector<uint8_t> chunks;
  uint32_t headerLength = 0;
  int version = 0;
};
// Opens and reads a file, checking its header chunk; false, with a log line
// naming the file and the fault, when it does not open, is not a scene
// database of a known version or does not read whole.
bool smReadDBFile(const char* name, SmDBFile* file);

// A string-pool chunk as the file's string offsets read it: its bytes,
// closed by a NUL when the file did not close it, every string interned.
void smReadDBStrings(const uint8_t* body, uint32_t length, std::vector<char>* pool);

// A texture record's fields; body holds SMDB_TEXTURE_SIZE bytes.
SmDBTexture smDecodeDBTexture(const uint8_t* body);

// A file's texture remap: {file texture id, slot}.
using SmTextureRemap = std::vector<std::pair<uint32_t, uint32_t>>;
// Gives a texture record of a file a slot (see smdbtex.cpp); false, with
// the reason in *error, when the file's remap table is full.
bool smReadDBTexture(const SmDBTexture& record, const char* name, SmTextureRemap& remap,
                     const char** error);

struct SmMatrix;
class CSmPropList;

extern "C" {

KORVEL_API int smLoadDB(const char* fileName);
KORVEL_API int smScanDBTextures(const char* fileName);
KORVEL_API int smSetRangeScale(double scale);
KORVEL_API double smGetRangeScale(void);
KORVEL_API int smAllocTextureID(void);
KORVEL_API int smFreeTextureID(int n);

}  // extern "C"

// One file, also for includes: objects at base, the dynamic flag, the
// caller's pending property list (taken over at the outermost load) and a
// degree of freedom whose list the call frees.
int smParseDB(const char* fileName, const SmMatrix* base, bool dynamic, CSmPropList** pending,
              SmDBDof dof);
