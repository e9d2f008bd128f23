// Program entry (placeholder until the session flow lands).
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-V"))) {
    printf("KerluGLINT v1.0.7\n");
    return 0;
  }
  return 0;
}
