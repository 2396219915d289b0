// The MP3 play list: tracks read from list files, taken in order or
// shuffled so that every track is played about as often as the others.
#include <cctype>
#include <cstring>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "platform/win_kernel.h"
#include "sound/rnd.h"
#include "sound/snd_internal.h"

namespace {

struct SND_TRACK {
  int32_t plays;
  char* name;
};

SND_TRACK* tracks;  // "MP3 Filename Array"
int track_size, track_count;
int current = -1;     // the track taken last
uint32_t list_seed;   // the shuffle's own generator seed; 0 plays in order
int32_t least;        // the play count every track has reached

// A line names a track when it is not empty, not a comment and holds
// ".MP3" in any letter case.
bool is_track(const char* line) {
  if (!line[0] || line[0] == '#') return false;
  for (const char* p = line; *p; p++)
    if (p[0] == '.' && std::toupper(uint8_t(p[1])) == 'M' && std::toupper(uint8_t(p[2])) == 'P' && p[3] == '3')
      return true;
  return false;
}

}  // namespace

int pk_snd_mp3_load_list(const char* file_name) {
  if (!file_name || !(pk_io_exists(file_name, 2) & 2)) return 0;
  PK_IO_FILE* f = pk_io_fopen(file_name, "rb");
  if (!f) {
    snd_report(PK_SND_MSG_NO_LIST, file_name);
    return 0;
  }
  if (!tracks) {
    tracks = static_cast<SND_TRACK*>(pk_mem_calloc(10, sizeof(SND_TRACK)));
    if (!tracks) {
      pk_io_fclose(f);
      return 0;
    }
    snd_name(tracks, "MP3 Filename Array");
    track_size = 10;
  }
  char line[255];
  while (pk_io_fgets(line, sizeof line, f)) {
    if (!is_track(line)) continue;
    if (track_count == track_size) {
      SND_TRACK* grown = static_cast<SND_TRACK*>(pk_mem_realloc(tracks, sizeof(SND_TRACK) * size_t(track_size + 10)));
      if (!grown) {
        pk_dsp_message_box("MP3 List buffer reallocation error", "MP3 List truncated", 0);
        break;
      }
      tracks = grown;
      snd_name(tracks, "MP3 Filename Array Reallocated");
      track_size += 10;
    }
    char* name = snd_copy_text(line);
    if (!name) break;
    snd_name(name, line);
    tracks[track_count++] = SND_TRACK{0, name};
  }
  pk_io_fclose(f);
  snd.playlist_count = track_count;
  return track_count;
}

int pk_snd_mp3_set_order(int first, int shuffle) {
  current = (first >= 1 && first <= track_count - 1) ? first - 1 : -1;
  list_seed = 0;
  if (shuffle == 1) {
    // Seeded as the generator seeds itself, so that no tick count gives
    // the seed of the order of the list (0) or one the generator sticks at.
    const uint32_t kept = rnd_get_seed();
    rnd_seed(GetTickCount());
    list_seed = rnd_get_seed();
    rnd_seed(kept);
  }
  return 1;
}

const char* pk_snd_mp3_next(void) {
  if (track_count <= 0) return nullptr;
  if (!list_seed) {
    current = (current + 1) % track_count;
  } else {
    // The list's sequence is its own, whoever else draws from the generator.
    const uint32_t kept = rnd_get_seed();
    rnd_seed(list_seed);
    const int r = int(rnd_range(uint32_t(track_count)));
    list_seed = rnd_get_seed();
    rnd_seed(kept);
    current = r;
    if (tracks[r].plays > least) {
      int i = (r + 1) % track_count;
      while (i != r && tracks[i].plays > least) i = (i + 1) % track_count;
      if (i == r)
        least++;
      else
        current = i;
    }
  }
  tracks[current].plays++;
  return tracks[current].name;
}

void snd_playlist_free(void) {
  // Musics of the list may be freed from here on.
  snd.playlist_count = 0;
  for (int i = 0; i < track_count; i++) pk_mem_free(tracks[i].name);
  pk_mem_free(tracks);
  tracks = nullptr;
  track_size = track_count = 0;
  current = -1;
  list_seed = 0;
  least = 0;
}
