// Music streaming: loading by name, playing a module into the looping music
// buffer, the timer thread's refill segment by segment behind the play
// cursor, stopping, pausing and resuming, freeing, and the sound semaphore.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/s3m_writer.h"

namespace {

// Two channels of a square wave and a falling saw, notes every few rows.
std::string test_song() {
  s3m::Song s(2);
  s.speed = 3;
  s.tempo = 150;
  s.orders = {0};
  s.patterns.resize(1);
  s3m::Sample square, saw;
  square.name = "square";
  saw.name = "saw";
  for (int i = 0; i < 64; i++) square.data.push_back(i < 32 ? 90 : -90);
  for (int i = 0; i < 100; i++) saw.data.push_back(int16_t(100 - 2 * i));
  square.loop = saw.loop = true;
  square.loop_end = 64;
  saw.loop_end = 100;
  s.samples = {square, saw};
  for (int row = 0; row < 64; row += 4) {
    s.patterns[0].cells[row][0] = {s3m::note(4, row % 12), 1, 40, 0, 0};
    if (row % 8 == 0) s.patterns[0].cells[row][1] = {s3m::note(3, (row / 8) % 5), 2, 255, 0, 0};
  }
  return s3m::write(s);
}

class Music : public SoundTest {
 protected:
  int play_song() {
    write_file("song.s3m", test_song());
    pk_snd_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
    const int index = pk_snd_music_load("song.s3m");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(pk_snd_music_play(index), 1);
    return index;
  }
  // What the music buffer holds.
  static std::vector<uint8_t> buffer_bytes() {
    void *a, *b;
    DWORD na, nb;
    std::vector<uint8_t> out;
    if (FAILED(snd.music_buffer->Lock(0, snd.mix_bytes, &a, &na, &b, &nb, 0))) return out;
    out.assign(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + na);
    snd.music_buffer->Unlock(a, na, b, nb);
    return out;
  }
  static DWORD cursor() {
    DWORD play = 0;
    snd.music_buffer->GetCurrentPosition(&play, nullptr);
    return play;
  }
};

TEST_F(Music, LoadersByNameAndWhatFails) {
  ASSERT_EQ(start(), 1);
  write_file("song.s3m", test_song());
  write_file("SONG2.S3M", test_song());
  write_file("old.s3m.bak", test_song());
  write_file("tune.Mp3", "ID3 not really");
  write_file("noise.s3m", std::string(40, 'x'));
  write_file("c.wav", "RIFF");
  EXPECT_EQ(pk_snd_music_load("song.s3m"), 1);
  EXPECT_EQ(pk_snd_music_load("SONG2.S3M"), 2);
  EXPECT_EQ(pk_snd_music_load("old.s3m.bak"), 3) << "the name holds .s3m";
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(pk_snd_music_load("c.wav"), 0);
  EXPECT_EQ(boxes.count(), 0u) << "a name of neither kind loads nothing, silently";
  struct row {
    const char* name;
    std::string text;
  } rows[] = {
      {"missing.s3m", "File not found missing.s3m"},
      {"noise.s3m", "Could not load noise.s3m"},
      {"tune.Mp3", "Could not load tune.Mp3"},
  };
  for (const row& r : rows) {
    boxes.clear();
    EXPECT_EQ(pk_snd_music_load(r.name), 0) << r.name;
    ASSERT_EQ(boxes.count(), 1u) << r.name;
    EXPECT_EQ(boxes[0].text, r.text);
    EXPECT_EQ(boxes[0].caption, "(none)");
  }
  // A music that fails to load leaves the current one playing.
  pk_snd_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(pk_snd_music_play(2), 1);
  EXPECT_EQ(pk_snd_music_load("noise.s3m"), 0);
  EXPECT_EQ(snd.current_music.load(), 2);
  EXPECT_EQ(pk_snd_music_play(1), 0) << "another music is current";
  boxes.clear();
  stop();
  EXPECT_EQ(boxes.count(), 0u) << "every music and the engine's memory are given back";
}

TEST_F(Music, TheRefillKeepsTheMusicGoing) {
  ASSERT_EQ(start(), 1);
  const int index = play_song();
  EXPECT_EQ(running.load(), 1);
  WAVEFORMATEX out{};
  ASSERT_TRUE(pf_dsound_output(&out));
  ASSERT_EQ(out.nBlockAlign, 4);
  // Three seconds of the 10 ms timer's refills: the buffer goes round thrice.
  const DWORD frames = out.nSamplesPerSec / 100;
  pf_dsound_capture_begin(size_t(out.nSamplesPerSec) * 4 * 3);
  for (int tick = 0; tick < 300; tick++) {
    pf_dsound_mix(nullptr, frames);
    pk_snd_music_update(index);
  }
  const std::vector<uint8_t> heard = pf_dsound_capture_end();
  ASSERT_EQ(heard.size(), size_t(out.nSamplesPerSec) * 4 * 3);
  pk_snd_music_stop(index);
  pk_snd_music_free(index);

  // The same song rendered straight through the engine, at the same settings.
  MOD_POOL* pool = mod_pool_create();
  const std::string bytes = test_song();
  MOD_SONG* song = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 2, pool);
  ASSERT_NE(song, nullptr);
  mod_song_set(0, song);
  ASSERT_EQ(mod_song_select(0), 0);
  mod_song_reset();
  mod_control(75 * 131072 / 100, uint16_t(out.nSamplesPerSec), uint8_t(0x13 | snd.interpolation), 3, 0, 0, 256, 128);
  std::vector<uint8_t> straight(heard.size());
  mod_render(straight.data(), uint32_t(straight.size()));
  mod_song_free(0, pool);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
  size_t differ = 0;
  while (differ < heard.size() && heard[differ] == straight[differ]) differ++;
  EXPECT_EQ(differ, heard.size()) << "the music breaks at frame " << differ / 4;
  size_t loud = 0;
  for (size_t i = 0; i + 1 < heard.size(); i += 2) loud += std::abs(int16_t(heard[i] | heard[i + 1] << 8)) > 1000;
  EXPECT_GT(loud, heard.size() / 8) << "music, not silence";
}

TEST_F(Music, SegmentsRefilledBehindThePlayCursor) {
  ASSERT_EQ(start(), 1);
  const int index = play_song();
  snd.music_buffer->Stop();
  struct row {
    uint32_t cursor_segment, next;
    std::vector<int> rendered;
    uint32_t next_after;
  } rows[] = {
      {3, 0, {0, 1, 2}, 3}, {1, 8, {8, 9}, 0}, {1, 0, {0}, 1}, {5, 5, {}, 5}, {0, 9, {9}, 0}, {9, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9},
  };
  for (const row& r : rows) {
    std::memset(snd.mix, 0x55, snd.mix_bytes);
    snd.next_segment = int(r.next);
    snd.music_buffer->SetCurrentPosition(r.cursor_segment * snd.segment_bytes + 8);
    ASSERT_EQ(pk_snd_music_update(index), 1);
    std::vector<int> rendered;
    for (int s = 0; s < 10; s++)
      if (snd.mix[s * snd.segment_bytes] != 0x55 || snd.mix[(s + 1) * snd.segment_bytes - 1] != 0x55) rendered.push_back(s);
    EXPECT_EQ(rendered, r.rendered) << r.cursor_segment << "/" << r.next;
    EXPECT_EQ(uint32_t(snd.next_segment.load()), r.next_after) << r.cursor_segment << "/" << r.next;
  }
}

TEST_F(Music, StopPauseResumeAndFree) {
  ASSERT_EQ(start(), 1);
  const int index = play_song();
  pf_dsound_mix(nullptr, 3000);
  // Pausing plays silence; resuming renders the whole buffer again from the cursor at 0.
  EXPECT_EQ(pk_snd_music_pause(index, 1), 1);
  EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(snd.mix_bytes, 0));
  EXPECT_EQ(cursor(), 0u);
  EXPECT_EQ(mod_engine.play_state & MOD_PLAY_ON, 0);
  EXPECT_EQ(pk_snd_music_pause(index, 0), 1);
  EXPECT_NE(buffer_bytes(), std::vector<uint8_t>(snd.mix_bytes, 0));
  EXPECT_EQ(cursor(), 0u);
  EXPECT_EQ(mod_engine.play_state, MOD_PLAY_ON | MOD_PLAY_LOOP);
  // Stopping leaves the buffer playing silence and the refill idle.
  EXPECT_EQ(pk_snd_music_stop(index), 1);
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(snd.current_music.load(), 0);
  EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(snd.mix_bytes, 0));
  DWORD status = 0;
  snd.music_buffer->GetStatus(&status);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  EXPECT_EQ(pk_snd_music_update(index), 0);
  EXPECT_EQ(mod_engine.song, nullptr);
  EXPECT_EQ(pk_snd_music_stop(index), 0) << "nothing is current";
  // Played again and freed while current: no music is left current.
  EXPECT_EQ(pk_snd_music_play(index), 1);
  EXPECT_EQ(pk_snd_music_free(index), 1);
  EXPECT_EQ(snd.current_music.load(), 0);
  EXPECT_EQ(snd.musics[0].type, SND_MUSIC_FREE);
  EXPECT_EQ(pk_snd_music_update(index), 0);
  EXPECT_EQ(pk_snd_music_play(index), 0) << "a free entry plays nothing";
  EXPECT_EQ(pk_snd_music_free(11), 0);
}

TEST_F(Music, EightBitSilenceIsTheMiddleValue) {
  pf_dsound_caps(DSCAPS_PRIMARYSTEREO);
  ASSERT_EQ(start(), 1);
  ASSERT_EQ(snd.format.bits, 8);
  EXPECT_EQ(std::vector<uint8_t>(snd.mix, snd.mix + snd.mix_bytes), std::vector<uint8_t>(snd.mix_bytes, 0x80));
  const int index = play_song();
  EXPECT_NE(buffer_bytes(), std::vector<uint8_t>(snd.mix_bytes, 0x80));
  pk_snd_music_stop(index);
  EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(snd.mix_bytes, 0x80));
}

TEST_F(Music, PlayWhileMusicIsOffStartsWithF2) {
  ASSERT_EQ(start(), 1);
  pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F2, 0);
  ASSERT_EQ(music_on.load(), 0);
  write_file("song.s3m", test_song());
  const int index = pk_snd_music_load("song.s3m");
  ASSERT_EQ(index, 1);
  EXPECT_EQ(pk_snd_music_play(index), 0);
  EXPECT_EQ(snd.current_music.load(), 0);
  pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F2, 0);
  EXPECT_EQ(music_on.load(), 1);
  EXPECT_EQ(snd.current_music.load(), index);
  // Off again: paused and still current; the engine's volume follows the setting.
  pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F2, 0);
  EXPECT_EQ(snd.current_music.load(), index);
  EXPECT_EQ(mod_engine.play_state & MOD_PLAY_ON, 0);
  pk_snd_set_music_volume(50);
  EXPECT_EQ(mod_engine.master_volume, 65536u);
  EXPECT_EQ(mod_engine.play_state, MOD_PLAY_ON | MOD_PLAY_LOOP) << "setting a volume switches music on";
  pk_snd_set_interpolation(8);
  EXPECT_EQ(mod_engine.out_format, 0x13 | 8);
  EXPECT_EQ(pk_snd_music_pan(index, -100), 1);
  EXPECT_EQ(mod_engine.stereo_mix, 0);
  EXPECT_EQ(pk_snd_music_pan(index, 40), 1);
  EXPECT_EQ(mod_engine.stereo_mix, 179);
  pk_snd_music_channel_mute(1, 1);
  EXPECT_EQ(mod_engine.chan_flags[1] & MOD_CHAN_MUTED, MOD_CHAN_MUTED);
  pk_snd_music_channel_mute(256, 0);
  EXPECT_EQ(mod_engine.chan_flags[1] & MOD_CHAN_MUTED, 0);
}

TEST_F(Music, TheRefillSkipsWhileTheSemaphoreIsHeld) {
  ASSERT_EQ(start(), 1);
  const int index = play_song();
  snd_refill_wait_ms = 20;
  std::atomic<int> state{0};
  std::thread holder([&] {
    WaitForSingleObject(snd.semaphore, INFINITE);
    state = 1;
    while (state.load() != 2) std::this_thread::yield();
    ReleaseMutex(snd.semaphore);
  });
  while (state.load() != 1) std::this_thread::yield();
  snd.music_buffer->SetCurrentPosition(4 * snd.segment_bytes);
  EXPECT_EQ(pk_snd_music_update(index), 0);
  EXPECT_EQ(snd.next_segment.load(), 0);
  state = 2;
  holder.join();
  EXPECT_EQ(pk_snd_music_update(index), 1);
  EXPECT_EQ(snd.next_segment.load(), 4);
  snd_refill_wait_ms = 5000;
}

TEST_F(Music, ARefillThatWaitedWhileTheMusicWasFreedDoesNothing) {
  ASSERT_EQ(start(), 1);
  const int index = play_song();
  snd.music_buffer->SetCurrentPosition(4 * snd.segment_bytes);
  const std::vector<uint8_t> before = buffer_bytes();
  // The main thread holds the lock while the refill comes, and frees the
  // music before letting it in. Wherever the refill meets it, before the
  // lock or after, it finds no music.
  WaitForSingleObject(snd.semaphore, INFINITE);
  std::atomic<int> result{-1};
  std::thread refill([&] { result = pk_snd_music_update(index); });
  Sleep(50);
  EXPECT_EQ(pk_snd_music_free(index), 1);
  ReleaseMutex(snd.semaphore);
  refill.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(snd.next_segment.load(), 0);
  EXPECT_EQ(mod_engine.song, nullptr);
  EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(snd.mix_bytes, 0)) << "the refill wrote after the free";
  EXPECT_NE(before, buffer_bytes());
}

}  // namespace
