// kerlu-songs OUTDIR: writes the game's three songs as the MIDI files the
// door uploads, so they can be played, inspected and rendered outside it.
#include <cstdio>
#include <string>

#include "extras.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kerlu-songs OUTDIR\n");
    return 2;
  }
  for (int song = SONG_TITLE; song <= SONG_BOSS_MUSIC; song++) {
    size_t size = 0;
    const uint8_t* data = song_file(song, &size);
    const std::string path = std::string(argv[1]) + "/" + song_name(song);
    FILE* f = data ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
      std::fprintf(stderr, "kerlu-songs: could not write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s %zu bytes\n", path.c_str(), size);
  }
  return 0;
}
