// MP3 music through the looping music buffer: a file played and looped by
// the timer thread's refill, its volume and balance, pause and stop; a play
// list taken track after track, each heard to its end before the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "sound/mp3/mp3.h"
#include "sound/tests/mp3_support.h"
#include "sound/tests/snd_fixture.h"

namespace {

class Mp3Music : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(start(), 1);
    WAVEFORMATEX out{};
    ASSERT_TRUE(pf_dsound_output(&out));
    ASSERT_EQ(out.nBlockAlign, 4);
    ASSERT_EQ(out.nSamplesPerSec, 44100u);
    // At full volume the decoder's output passes through unchanged.
    pk_snd_set_music_volume(100);
    pk_snd_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
  }

  // A track lame encodes from one of our signals.
  void encode(const std::string& name, Signal kind, double seconds) {
    write_file(name + ".wav", wav_file(44100, 2, signal(kind, 44100, 2, seconds)));
    ASSERT_TRUE(run("lame -t --quiet -b 128 " + name + ".wav " + name)) << name;
  }

  // What the device plays over `ticks` ticks of the 10 ms timer, each
  // followed by the refill the timer thread runs.
  static std::vector<int16_t> play_ticks(int ticks, int index) {
    pf_dsound_capture_begin(size_t(kTickFrames) * 4 * size_t(ticks));
    std::thread timer([&] {
      for (int tick = 0; tick < ticks; tick++) {
        pf_dsound_mix(nullptr, kTickFrames);
        pk_snd_music_update(index);
      }
    });
    timer.join();
    const std::vector<uint8_t> bytes = pf_dsound_capture_end();
    return samples_of(std::string(bytes.begin(), bytes.end()));
  }

  static std::vector<int16_t> buffer_samples() {
    void *a, *b;
    DWORD na, nb;
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(snd.music_buffer->Lock(0, snd.mix_bytes, &a, &na, &b, &nb, 0))) {
      bytes.assign(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + na);
      snd.music_buffer->Unlock(a, na, b, nb);
    }
    return samples_of(std::string(bytes.begin(), bytes.end()));
  }

  static constexpr DWORD kTickFrames = 441;
};

size_t first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from = 0) {
  size_t i = from;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return i;
}

TEST_F(Mp3Music, AFileLoopsAsTheDecoderLoopsItAndFollowsVolumeAndBalance) {
  encode("tune.mp3", Signal::Chord, 0.7);
  const int index = pk_snd_music_load("tune.mp3");
  ASSERT_EQ(index, 1);
  ASSERT_EQ(pk_snd_music_play(index), 1);
  EXPECT_EQ(running.load(), 1);
  // Two and a half seconds: the file three times and more, seamlessly.
  const std::vector<int16_t> heard = play_ticks(250, index);
  const decoded once = decode_file("tune.mp3", 2, 44100);
  ASSERT_TRUE(once.opened);
  std::vector<int16_t> looped;
  while (looped.size() < heard.size()) looped.insert(looped.end(), once.pcm.begin(), once.pcm.end());
  looped.resize(heard.size());
  ASSERT_EQ(heard.size(), size_t(250 * kTickFrames * 2));
  EXPECT_EQ(first_difference(heard, looped), heard.size()) << "the track is whole on every pass";
  EXPECT_GT(rms(heard), 1000.0);

  // Half volume, all to the right: the next decoded second shows both.
  pk_snd_set_music_volume(50);
  EXPECT_EQ(pk_snd_music_pan(index, 100), 1);
  EXPECT_EQ(pk_snd_music_pause(index, 1), 1);
  EXPECT_EQ(buffer_samples(), std::vector<int16_t>(snd.mix_bytes / 2, 0)) << "paused: silence";
  EXPECT_EQ(pk_snd_music_pause(index, 0), 1);
  const std::vector<int16_t> resumed = buffer_samples();
  int left = 0, right = 0, full = 0;
  // The decoder's last frame waiting to be read came at the old gains.
  for (size_t i = 2 * 1600; i + 1 < resumed.size(); i += 2) {
    left = std::max(left, std::abs(int(resumed[i])));
    right = std::max(right, std::abs(int(resumed[i + 1])));
  }
  for (size_t i = 1; i < once.pcm.size(); i += 2) full = std::max(full, std::abs(int(once.pcm[i])));
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, full * 4 / 10);
  EXPECT_LT(right, full * 6 / 10);

  // Stopped, the buffer plays silence and the refill has nothing to do.
  EXPECT_EQ(pk_snd_music_stop(index), 1);
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(buffer_samples(), std::vector<int16_t>(snd.mix_bytes / 2, 0));
  EXPECT_EQ(pk_snd_music_update(index), 0);
  EXPECT_EQ(pk_snd_music_free(index), 1);
  EXPECT_EQ(snd.musics[0].type, SND_MUSIC_FREE);
}

TEST_F(Mp3Music, AListMovesToTheNextTrackWhenOneEnds) {
  // Tracks shorter and longer than the buffer's second, each of its own sound.
  encode("a.mp3", Signal::Chord, 0.45);
  encode("b.mp3", Signal::Noise, 1.3);
  encode("c.mp3", Signal::Clicks, 0.3);
  write_file("bad.mp3", std::string(3000, 'x'));
  write_file("list.txt", "# the tracks\r\n\r\na.mp3\r\ngone.mp3\r\nb.mp3\r\nnotes.txt\r\nbad.mp3\r\nc.mp3\r\n");
  ASSERT_EQ(pk_snd_mp3_load_list("list.txt"), 5);

  // The name is not used: the list's first track loads.
  const int index = pk_snd_music_load("song.s3m");
  ASSERT_EQ(index, 1);
  ASSERT_EQ(pk_snd_music_play(index), 1);
  // While the track plays, loading, playing, stopping and freeing leave it alone.
  EXPECT_EQ(pk_snd_music_load("other.mp3"), 1);
  EXPECT_EQ(pk_snd_music_play(index), 0);
  EXPECT_EQ(pk_snd_music_stop(index), 1);
  EXPECT_EQ(pk_snd_music_free(index), 1);
  EXPECT_EQ(snd.current_music.load(), index);
  EXPECT_EQ(running.load(), 1);

  const std::vector<int16_t> heard = play_ticks(500, index);
  // Each track whole and in the list's order, missing and broken files
  // passed over; the next one starts at the first tick after the segment
  // that held the end, the gap silent.
  const char* order[] = {"a.mp3", "b.mp3", "c.mp3", "a.mp3", "b.mp3", "c.mp3"};
  const size_t tick = kTickFrames * 2, window = 4410 * 2 + tick;
  size_t position = 0;
  for (const char* name : order) {
    SCOPED_TRACE(testing::Message() << name << " after sample " << position);
    const decoded track = decode_file(name, 2, 44100);
    ASSERT_TRUE(track.opened);
    ASSERT_GT(rms(track.pcm), 300.0);
    ASSERT_LT(position, heard.size());
    size_t start = (position + tick - 1) / tick * tick;
    auto matches = [&](size_t at) {
      const size_t n = std::min(track.pcm.size(), heard.size() - at);
      return std::equal(track.pcm.begin(), track.pcm.begin() + long(n), heard.begin() + long(at));
    };
    while (start <= position + window && start < heard.size() && !matches(start)) start += tick;
    ASSERT_LE(start, position + window) << "the track follows the one before";
    ASSERT_LT(start, heard.size());
    EXPECT_TRUE(std::all_of(heard.begin() + long(position), heard.begin() + long(start), [](int16_t v) { return v == 0; }));
    position = start + track.pcm.size();
  }
  ASSERT_EQ(boxes.count(), 2u) << "the broken file, once a pass";
  EXPECT_EQ(boxes[0].text, "Could not load bad.mp3");
  EXPECT_EQ(snd.current_music.load(), index);
}

}  // namespace
