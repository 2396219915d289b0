// Module engine: the event parser and the walking of a channel's track.
// Every read is bounded by the track's length: an event cut short by the
// end of its track ends the track.
#include "sound/mod/mod_internal.h"

namespace {

MOD_ENGINE& E = mod_engine;

// Parameter bytes of an event from its first two bytes.
uint32_t param_bytes(int op_byte, int note_byte) {
  uint32_t code = uint32_t(op_byte >> 7) | uint32_t(note_byte >> 7) << 1;
  return code == 3 ? 4 : code;
}

// Parameter count of the event at `pos`, or -1 when it runs past the track.
int event_extent(uint32_t channel, uint32_t pos) {
  int op_byte = mod_track_byte(channel, pos);
  int note_byte = mod_track_byte(channel, pos + 1);
  if (op_byte < 0 || note_byte < 0 || mod_track_byte(channel, pos + 2) < 0) return -1;
  uint32_t n = param_bytes(op_byte, note_byte);
  if (n && mod_track_byte(channel, pos + 2 + n) < 0) return -1;
  return static_cast<int>(n);
}

}  // namespace

int mod_is_prefix(int byte) {
  int op = byte & 0x7F;
  return (op >= 16 && op <= 31) || op >= MOD_PREFIX_NORMAL;
}

int mod_track_byte(uint32_t channel, uint32_t offset) {
  const MOD_TRACK* track = E.chan_track[channel];
  if (!track || offset >= track->length) return -1;
  return track->events[offset];
}

int mod_parse_event(uint32_t channel) {
  const uint32_t pos = E.chan_pos[channel];
  const int n = event_extent(channel, pos);
  if (n < 0) return 0;
  const uint8_t* at = E.chan_track[channel]->events + pos;
  E.event_op = at[0] & 0x7F;
  E.event_note = at[1] & 0x7F;
  E.event_rows = at[2];
  E.event_subticks = 0;
  E.event_len = static_cast<uint8_t>(n);
  E.event_param = 0;
  for (int i = 0; i < n; i++) E.event_param |= uint32_t(at[3 + i]) << (8 * i);
  E.chan_pos[channel] = pos + 3 + uint32_t(n);
  return 1;
}

int mod_skip_event(uint32_t channel) {
  uint32_t pos = E.chan_pos[channel];
  for (int b; (b = mod_track_byte(channel, pos)) >= 0 && mod_is_prefix(b);) pos++;
  const int n = event_extent(channel, pos);
  if (n < 0) return 0;
  E.chan_pos[channel] = pos + 3 + uint32_t(n);
  return 1;
}

int mod_dispatch(const MOD_EVENT_FN* table, uint32_t channel) {
  for (;;) {
    const int b = mod_track_byte(channel, E.chan_pos[channel]);
    if (b < 0) return MOD_EV_END;
    const int result = table[b & 0x7F](channel);
    if (result != MOD_EV_PREFIX) return result;
  }
}

void mod_track_end(uint32_t channel) {
  E.chan_track[channel] = nullptr;
  E.chan_pos[channel] = 0;
  E.chan_wait[channel] = -1;
  E.chan_delay[channel] = -1;
}

int mod_read_distance(uint32_t channel) {
  const int b = mod_track_byte(channel, E.chan_pos[channel]);
  if (b < 0) {
    mod_track_end(channel);
    return 0;
  }
  E.chan_wait[channel] = b;
  E.chan_pos[channel]++;
  return 1;
}

void mod_position_tracks() {
  for (uint32_t c = 0; c < MOD_MAX_CHANNELS; c++) mod_track_end(c);
  // Channels positioned anywhere in a row are scanned again.
  E.scan_events = E.scan_delays = E.channel_count.n;
  if (!E.song) return;
  for (uint32_t i = 0; i < E.song->track_count; i++) {
    const MOD_TRACK* track = mod_song_track(E.song, i);
    if (track->pattern == E.pattern && track->channel < E.channel_count.n && track->events)
      E.chan_track[track->channel] = track;
  }
  const uint32_t row = E.row < 0 ? 0 : uint32_t(E.row);
  for (uint32_t c = 0; c < E.channel_count.n; c++) {
    if (!E.chan_track[c]) continue;
    uint32_t sum = 0;
    for (;;) {
      const int d = mod_track_byte(c, E.chan_pos[c]);
      if (d < 0) {
        mod_track_end(c);
        break;
      }
      E.chan_pos[c]++;
      sum += uint32_t(d);
      if (sum >= row) {
        E.chan_wait[c] = int32_t(sum - row);
        E.chan_delay[c] = 0;
        break;
      }
      if (!mod_skip_event(c)) {
        mod_track_end(c);
        break;
      }
    }
  }
}
