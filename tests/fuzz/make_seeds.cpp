// Writes the seed stories to the corpus folder given as the argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/fuzz/seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  for (const auto& [name, ops] : differential::SeedStories()) {
    const std::vector<std::uint8_t> bytes = differential::Encode(ops);
    std::ofstream out(std::string(argv[1]) + "/seed_" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
