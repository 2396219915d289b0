// The streamed players: buffer sizes in whole frames, a streamed sound
// refilled by its caller, the file streamed by the timer (plays once, then
// stops and lets go of everything), and the one-shot player's watch.
#include "sound/tests/snd_fixture.h"

class SoundStreams : public SoundTest {
 protected:
  // The left channel of `frames` mixed frames (16-bit stereo output).
  void mix_left(DWORD frames, std::vector<int16_t>* out) {
    std::vector<int16_t> s = mix16(frames);
    for (size_t i = 0; i < s.size(); i += 2) out->push_back(s[i]);
  }
  static void expect_played(const std::vector<int16_t>& played, const std::vector<int16_t>& want,
                            size_t silence_after) {
    ASSERT_GE(played.size(), want.size() + silence_after);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(played[i], want[i]) << "frame " << i;
    for (size_t i = want.size(); i < want.size() + silence_after; ++i)
      ASSERT_EQ(played[i], 0) << "frame " << i;
  }
};

TEST_F(SoundStreams, BuffersAreMeasuredInTheOutputAndCutToWholeFrames) {
  struct Case {
    int caps;
    std::vector<DWORD> refused;
    PK_SND_FORMAT format;
    int milliseconds;
    DWORD bytes, segment;
  } cases[] = {
      {-1, {}, {8, 1, {0, 0}, 22050, 22050}, 1000, 176400, 17640},
      {-1, {}, {16, 2, {0, 0}, 44100, 44100}, 1000, 176400, 17640},
      {-1, {}, {16, 2, {0, 0}, 44100, 44100}, 1, 160, 16},
      {-1, {}, {16, 1, {0, 0}, 11025, 11025}, 333, 58740, 5874},
      {DSCAPS_PRIMARYMONO, {44100, 22050}, {8, 1, {0, 0}, 22050, 22050}, 1000, 11020, 1102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.format.bits) << "/" << int(c.format.channels) << "/"
                                    << c.format.highest_rate << " " << c.milliseconds << " ms");
    pf_dsound_caps(c.caps);
    pf_dsound_refuse_rates(c.refused);
    ASSERT_EQ(start(), 1);
    PK_SOUND* sound = pk_snd_create(&c.format, c.milliseconds);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->description.dwBufferBytes, c.bytes);
    EXPECT_EQ(sound->segment_bytes, c.segment);
    EXPECT_EQ(snd.effect_count, 1);
    // Silence of the sound's own samples.
    EXPECT_EQ(sound->data[0], c.format.bits == 8 ? 0x80 : 0);
    EXPECT_EQ(volume_of(sound), -249);
    EXPECT_EQ(pk_snd_free(sound), 1);
    stop();
  }
}

TEST_F(SoundStreams, ASoundRefilledByItsCallerPlaysTheWholeFile) {
  ASSERT_EQ(start(), 1);
  pk_snd_set_sound_volume(100);  // the samples pass unchanged
  // Five seconds at the output rate; the buffer holds two of them.
  std::vector<int16_t> samples = test_samples(220000);
  write_file("long.wav", canonical_wav(44100, 16, 1, samples));
  PK_SOUND* sound = pk_snd_stream_wave(nullptr, "long.wav");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->description.dwBufferBytes, 176400u);
  EXPECT_NE(sound->file, nullptr);
  std::vector<int16_t> played;
  while (played.size() < samples.size() + 200) {
    mix_left(4410, &played);
    ASSERT_EQ(pk_snd_stream_wave(sound, "long.wav"), sound);
  }
  EXPECT_EQ(sound->file, nullptr) << "the file closes after its last byte";
  expect_played(played, samples, 200);
  EXPECT_EQ(pk_snd_free(sound), 1);

  // A sound whose end time has come is stopped and freed by the next call.
  write_file("short.wav", canonical_wav(22050, 8, 2, std::vector<int16_t>(400, 0x70)));
  sound = pk_snd_stream_wave(nullptr, "short.wav");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->file, nullptr);
  EXPECT_EQ(pk_snd_stream_wave(sound, "short.wav"), nullptr);
  EXPECT_EQ(snd.effect_count, 0);
  // A rate below 1000 Hz still gives an end time.
  write_file("slow.wav", canonical_wav(800, 8, 1, std::vector<int16_t>(400, 0x90)));
  sound = pk_snd_stream_wave(nullptr, "slow.wav");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(pk_snd_free(sound), 1);
  // A refused file is reported with its name.
  write_file("bad.wav", "RIFF");
  EXPECT_EQ(pk_snd_stream_wave(nullptr, "bad.wav"), nullptr);
  EXPECT_EQ(pk_error_code, PK_SND_MSG_NOT_WAVE);
}

TEST_F(SoundStreams, TheTimerStreamPlaysOnceThenLetsGo) {
  ASSERT_EQ(start(), 1);
  const int buffers = pf_dsound_buffer_count();
  // Read through mmio: a chunk before the data is fine.
  for (int frames : {20000, 150000}) {
    SCOPED_TRACE(frames);
    std::vector<int16_t> samples = test_samples(frames, 5);
    std::string data;
    for (int16_t s : samples) data += wav_builder::le16(uint16_t(s));
    write_file("t.wav", wav_builder()
                            .chunk("fmt ", wav_builder::fmt_body(1, 1, 44100, 16))
                            .chunk("LIST", "INFO")
                            .chunk("data", data)
                            .file());
    EXPECT_EQ(pk_snd_stream_play("t.wav"), 0);
    ASSERT_NE(snd_stream.buffer, nullptr);
    EXPECT_EQ(snd_stream.segment, 17640u);
    EXPECT_EQ(snd_stream.size, 6u * 17640);
    EXPECT_EQ(snd_stream.end, frames * 2 < int(snd_stream.size) ? 1 : 0);
    EXPECT_EQ(pf_timer_periods_begun(), 1);
    // The test is the timer from here on.
    UINT timer = snd_stream.timer.exchange(0);
    ASSERT_NE(timer, 0u);
    timeKillEvent(timer);
    std::vector<int16_t> played;
    int rounds = 0;
    while (snd_stream.buffer && rounds++ < 1000) {
      mix_left(2205, &played);
      pk_snd_stream_timer(0, 0, 0, 0, 0);
      pk_snd_stream_timer(0, 0, 0, 0, 0);
    }
    ASSERT_EQ(snd_stream.buffer, nullptr) << "the stream never ended";
    EXPECT_EQ(snd_stream.finished, 1);
    expect_played(played, samples, 0);
    for (size_t i = samples.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    // It ends within the buffer's length after its last sample.
    EXPECT_LE(played.size(), samples.size() + 6 * 8820 + 2205);
    EXPECT_EQ(pf_timer_periods_begun(), 0);
    EXPECT_EQ(pf_dsound_buffer_count(), buffers);
    EXPECT_EQ(pf_mmio_open_count(), 0);
  }
  // A second play replaces the first; the end of the layer ends the last.
  EXPECT_EQ(pk_snd_stream_play("t.wav"), 0);
  EXPECT_EQ(pk_snd_stream_play("t.wav"), 0);
  EXPECT_EQ(pf_timer_periods_begun(), 1);
  EXPECT_EQ(pf_dsound_buffer_count(), buffers + 1);
  // Files that do not stream start nothing.
  write_file("float.wav", wav_builder()
                              .chunk("fmt ", wav_builder::fmt_body(3, 1, 44100, 32) + wav_builder::le16(0))
                              .chunk("data", std::string(64, '\0'))
                              .file());
  EXPECT_EQ(pk_snd_stream_play("float.wav"), 0);
  EXPECT_EQ(snd_stream.buffer, nullptr);
  EXPECT_EQ(pk_snd_stream_play("missing.wav"), 0);
  EXPECT_EQ(pf_timer_periods_begun(), 0);
  EXPECT_EQ(pf_mmio_open_count(), 0);
}

TEST_F(SoundStreams, AOneShotSoundIsFreedOnceItHasEnded) {
  ASSERT_EQ(start(), 1);
  write_file("e.wav", canonical_wav(44100, 16, 1, test_samples(300)));
  EXPECT_EQ(pk_snd_play_once("e.wav"), 0);
  ASSERT_EQ(snd.effect_count, 1);
  PK_SOUND* sound = snd.effects[0];
  EXPECT_EQ(snd.effect_volumes[0], 1);
  EXPECT_EQ(pk_snd_is_playing(sound), 1);
  ASSERT_NE(sound->timer, 0u);
  EXPECT_EQ(pf_timer_periods_begun(), 1);
  pk_snd_once_timer(sound->timer, 0, 0, 0, 0);
  EXPECT_EQ(snd.effect_count, 1) << "still playing";
  mix16(400);
  pk_snd_once_timer(sound->timer, 0, 0, 0, 0);
  EXPECT_EQ(snd.effect_count, 0);
  EXPECT_EQ(pf_timer_periods_begun(), 0);

  // Ten are watched; one more plays on unwatched.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pk_snd_play_once("e.wav"), 0);
  EXPECT_EQ(pk_snd_play_once("e.wav"), 1);
  EXPECT_EQ(pk_snd_play_once("missing.wav"), 1);
  EXPECT_EQ(snd.effect_count, 11);
  EXPECT_EQ(pf_timer_periods_begun(), 10);
  for (int i = 0; i < snd.effect_size; ++i)
    if (snd.effects[i] && !snd.effects[i]->timer) pk_snd_free(snd.effects[i]);
  // Freeing a watched sound ends its watch; the layer's end frees the rest.
  pk_snd_free(snd.effects[0]);
  EXPECT_EQ(pf_timer_periods_begun(), 9);
}
