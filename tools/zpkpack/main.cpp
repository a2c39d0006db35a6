// zpkpack: packs a folder into a numbered archive.
//   zpkpack <folder> <archive>
#include <cstdio>

#include "tools/zpkpack/zpkwriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zpkpack <folder> <archive>\n");
    return 2;
  }
  std::vector<zpk::Member> members;
  std::vector<unsigned char> bytes;
  std::string error;
  if (!zpk::Collect(argv[1], members, error, argv[2]) || !zpk::Build(std::move(members), bytes, error) ||
      !zpk::WriteFile(argv[2], bytes, error)) {
    std::fprintf(stderr, "zpkpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
