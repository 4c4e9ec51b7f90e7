// The game's desktop executable.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Ostrel game: content at %s\n", OSTREL_CONTENT_DIR);
  return 0;
}
