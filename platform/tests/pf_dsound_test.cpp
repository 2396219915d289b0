// The DirectSound stand-in: the mixer's output against expected PCM (volume,
// pan, frequency, loop, stop, clipping, several buffers, 8-bit and mono
// formats), a streaming buffer refilled through Lock/Unlock across its end,
// cursors, lost buffers, the primary format negotiation, and the device's
// own callback feeding the capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound.h"
#include "platform/win_kernel.h"

namespace {


std::vector<uint8_t> bytes_of(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    out[2 * i] = uint8_t(samples[i] & 0xFF);
    out[2 * i + 1] = uint8_t((samples[i] >> 8) & 0xFF);
  }
  return out;
}

std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

// A deterministic signal with no repeats over a few thousand samples.
int16_t signal(int n, int amplitude = 12000) {
  return int16_t(std::lround(amplitude * std::sin(n * 0.037) * std::cos(n * 0.0011)));
}

std::vector<int16_t> signal_block(int frames, int first = 0, int amplitude = 12000) {
  std::vector<int16_t> s(frames);
  for (int i = 0; i < frames; ++i) s[i] = signal(first + i, amplitude);
  return s;
}

double gain_of(LONG mb) { return mb <= -10000 ? 0.0 : std::pow(10.0, mb / 2000.0); }

// The device in manual mixing, its primary buffer set to an output format.
class Mixer : public ::testing::Test {
 protected:
  void open(DWORD rate = 44100, WORD bits = 16, WORD channels = 2) {
    pf_dsound_manual(true);
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    ASSERT_EQ(ds_->CreateSoundBuffer(&d, &primary_, nullptr), DS_OK);
    WAVEFORMATEX f = pf_pcm_format(rate, bits, channels);
    ASSERT_EQ(primary_->SetFormat(&f), DS_OK);
    ASSERT_EQ(primary_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  }
  void TearDown() override {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    if (primary_) primary_->Release();
    if (ds_) ds_->Release();
    EXPECT_EQ(pf_dsound_buffer_count(), 0);
    pf_dsound_manual(false);
    pf_dsound_reset_hooks();
  }

  IDirectSoundBuffer* buffer(const WAVEFORMATEX& f, const std::vector<uint8_t>& bytes,
                             DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                           DSBCAPS_CTRLFREQUENCY) {
    WAVEFORMATEX format = f;
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), flags, DWORD(bytes.size()), 0, &format};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    if (!b) return nullptr;
    write(b, 0, bytes);
    buffers_.push_back(b);
    return b;
  }

  void write(IDirectSoundBuffer* b, DWORD offset, const std::vector<uint8_t>& bytes) {
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(offset, DWORD(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, bytes.data(), n1);
    if (p2) std::memcpy(p2, bytes.data() + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }

  // Output samples of `frames` mixed frames (16-bit output).
  std::vector<int16_t> mix16(DWORD frames) {
    std::vector<uint8_t> out(frames * 4);
    EXPECT_EQ(pf_dsound_mix(out.data(), frames), frames * 4);
    return samples_of(out);
  }

  IDirectSound* ds_ = nullptr;
  IDirectSoundBuffer* primary_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
};

void expect_near_all(const std::vector<int16_t>& got, const std::vector<double>& want,
                     const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int bad = 0;
  for (size_t i = 0; i < got.size() && bad < 5; ++i) {
    if (std::abs(got[i] - want[i]) > 1.0) {
      ADD_FAILURE() << what << ": sample " << i << " is " << got[i] << ", want " << want[i];
      ++bad;
    }
  }
}

}  // namespace

TEST_F(Mixer, OneBufferTakesItsVolumeAndPanInHundredthsOfADecibel) {
  struct Case {
    LONG volume, pan;
  } cases[] = {{0, 0},      {-602, 0},    {-10000, 0}, {-2000, 0}, {0, -602},
               {0, 602},    {0, -10000},  {0, 10000},  {-602, 602}, {-6000, -6000}};
  open();
  const int frames = 600;
  std::vector<int16_t> mono = signal_block(frames);
  IDirectSoundBuffer* b = buffer(pf_pcm_format(44100, 16, 1), bytes_of(mono));
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<int16_t> got = mix16(frames);
    double left = gain_of(c.volume - (c.pan > 0 ? c.pan : 0));
    double right = gain_of(c.volume + (c.pan < 0 ? c.pan : 0));
    std::vector<double> want;
    for (int16_t s : mono) {
      want.push_back(s * left);
      want.push_back(s * right);
    }
    std::string what = "volume " + std::to_string(c.volume) + " pan " + std::to_string(c.pan);
    expect_near_all(got, want, what.c_str());
    if (c.volume == 0 && c.pan == 0) {
      // Full volume passes the samples unchanged.
      for (int i = 0; i < frames; ++i) ASSERT_EQ(got[2 * i], mono[i]);
    }
  }
}

TEST_F(Mixer, BuffersPlayAtTheirOwnRateLoopStopAndEnd) {
  open();
  const int frames = 100;
  std::vector<int16_t> s = signal_block(frames);
  // Half the output rate: every second output frame lies halfway.
  IDirectSoundBuffer* half = buffer(pf_pcm_format(22050, 16, 1), bytes_of(s));
  ASSERT_EQ(half->Play(0, 0, 0), DS_OK);
  std::vector<int16_t> got = mix16(2 * frames + 10);
  std::vector<double> want;
  for (int i = 0; i < frames; ++i) {
    double next = i + 1 < frames ? s[i + 1] : s[i];
    for (double v : {double(s[i]), (s[i] + next) / 2}) want.insert(want.end(), {v, v});
  }
  want.insert(want.end(), 20, 0.0);
  expect_near_all(got, want, "22050 Hz buffer");
  DWORD status = 99, play = 99;
  ASSERT_EQ(half->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u) << "a buffer played to its end stops";
  ASSERT_EQ(half->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 0u);

  // Twice its own rate: every second frame, looping around the end.
  ASSERT_EQ(half->SetFrequency(88200), DS_OK);
  ASSERT_EQ(half->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(half->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  got = mix16(120);
  want.clear();
  for (int o = 0; o < 120; ++o) want.insert(want.end(), 2, double(s[(2 * o) % frames]));
  expect_near_all(got, want, "twice the output's rate, looping");

  // Stop keeps the place; Play goes on from it.
  ASSERT_EQ(half->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  ASSERT_EQ(half->SetFrequency(44100), DS_OK);
  ASSERT_EQ(half->SetCurrentPosition(2 * 10), DS_OK);
  mix16(5);
  ASSERT_EQ(half->Stop(), DS_OK);
  ASSERT_EQ(half->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 2u * 15);
  got = mix16(8);
  EXPECT_EQ(got, std::vector<int16_t>(16, 0)) << "nothing sounds while stopped";
  ASSERT_EQ(half->Play(0, 0, 0), DS_OK);
  got = mix16(3);
  EXPECT_EQ(got, (std::vector<int16_t>{s[15], s[15], s[16], s[16], s[17], s[17]}));
}

TEST_F(Mixer, SeveralBuffersSumAndLoudSumsClip) {
  open();
  const int frames = 400;
  std::vector<int16_t> a = signal_block(frames, 0, 9000), b = signal_block(frames, 777, 9000);
  std::vector<int16_t> stereo(2 * frames);
  for (int i = 0; i < frames; ++i) {
    stereo[2 * i] = int16_t(i * 50 - 10000);
    stereo[2 * i + 1] = int16_t(10000 - i * 50);
  }
  IDirectSoundBuffer* one = buffer(pf_pcm_format(44100, 16, 1), bytes_of(a));
  IDirectSoundBuffer* two = buffer(pf_pcm_format(44100, 16, 1), bytes_of(b));
  IDirectSoundBuffer* three = buffer(pf_pcm_format(44100, 16, 2), bytes_of(stereo));
  ASSERT_EQ(two->SetVolume(-602), DS_OK);
  ASSERT_EQ(three->SetPan(-1000), DS_OK);
  for (IDirectSoundBuffer* x : {one, two, three}) ASSERT_EQ(x->Play(0, 0, 0), DS_OK);
  std::vector<int16_t> got = mix16(frames);
  std::vector<double> want;
  for (int i = 0; i < frames; ++i) {
    want.push_back(a[i] + b[i] * gain_of(-602) + stereo[2 * i]);
    want.push_back(a[i] + b[i] * gain_of(-602) + stereo[2 * i + 1] * gain_of(-1000));
  }
  // Each buffer rounds its own part.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2.0) << i;

  // Four loud buffers: the sum is held at the 16-bit limits.
  std::vector<int16_t> loud(64);
  for (int i = 0; i < 64; ++i) loud[i] = int16_t(i < 32 ? 30000 : -30000);
  std::vector<IDirectSoundBuffer*> many;
  for (int k = 0; k < 4; ++k) many.push_back(buffer(pf_pcm_format(44100, 16, 1), bytes_of(loud)));
  for (IDirectSoundBuffer* x : many) ASSERT_EQ(x->Play(0, 0, 0), DS_OK);
  got = mix16(64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(got[2 * i], i < 32 ? 32767 : -32768) << i;
    EXPECT_EQ(got[2 * i + 1], got[2 * i]);
  }
}

TEST_F(Mixer, EightBitAndMonoFormatsOnBothSides) {
  // An 8-bit stereo buffer on 16-bit output; then 8-bit mono output.
  open(22050, 16, 2);
  std::vector<uint8_t> eight = {0x80, 0x81, 0x00, 0xFF, 0x40, 0xC0};
  IDirectSoundBuffer* b8 = buffer(pf_pcm_format(22050, 8, 2), eight);
  ASSERT_EQ(b8->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(mix16(4), (std::vector<int16_t>{0, 256, -32768, 32512, -16384, 16384, 0, 0}));
  b8->Release();
  buffers_.clear();
  primary_->Release();
  primary_ = nullptr;
  ds_->Release();
  ds_ = nullptr;

  open(11025, 8, 1);
  WAVEFORMATEX out;
  ASSERT_TRUE(pf_dsound_output(&out));
  EXPECT_EQ(out.nSamplesPerSec, 11025u);
  EXPECT_EQ(out.nBlockAlign, 1);
  std::vector<int16_t> stereo = {1000, 3000, -32768, -32768, 32767, 32767, 256, -256};
  IDirectSoundBuffer* b = buffer(pf_pcm_format(11025, 16, 2), bytes_of(stereo));
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  std::vector<uint8_t> got(6);
  ASSERT_EQ(pf_dsound_mix(got.data(), 6), 6u);
  // (left + right) / 2 in the high byte, offset by 128; silence is 128.
  EXPECT_EQ(got, (std::vector<uint8_t>{128 + 7, 0, 255, 128, 128, 128}));
}

TEST_F(Mixer, StreamingBufferRefilledAcrossItsEndPlaysContinuous) {
  open();
  const DWORD frames = 1000;
  std::vector<int16_t> first = signal_block(frames);
  IDirectSoundBuffer* b = buffer(pf_pcm_format(44100, 16, 1), bytes_of(first));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  int written = frames;  // source frames written so far
  int two_piece_locks = 0;
  std::vector<int16_t> played;
  for (int round = 0; round < 60; ++round) {
    std::vector<int16_t> out = mix16(173);
    for (size_t i = 0; i < out.size(); i += 2) played.push_back(out[i]);
    DWORD play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    // Everything behind the play cursor has been played: refill it.
    DWORD from = (written % frames) * 2;
    DWORD bytes = (play + frames * 2 - from) % (frames * 2);
    if (!bytes) continue;
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(from, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    ASSERT_EQ(n1 + n2, bytes);
    if (p2) ++two_piece_locks;
    std::vector<uint8_t> fresh = bytes_of(signal_block(int(bytes / 2), written));
    std::memcpy(p1, fresh.data(), n1);
    if (p2) std::memcpy(p2, fresh.data() + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    written += int(bytes / 2);
  }
  EXPECT_GT(two_piece_locks, 0);
  ASSERT_EQ(played.size(), 60u * 173);
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], signal(int(i))) << i;
}

TEST_F(Mixer, LockGivesTwoPiecesCursorsLeadAndLostBuffersRestore) {
  open();
  IDirectSoundBuffer* b = buffer(pf_pcm_format(44100, 16, 2), std::vector<uint8_t>(4000, 0));
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(n2, 1000u);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n1, 4000u);
  EXPECT_EQ(p2, nullptr);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  const DWORD bad_ranges[][2] = {{4000, 4}, {0, 4001}, {0, 0}};
  for (const auto& r : bad_ranges)
    EXPECT_EQ(b->Lock(r[0], r[1], &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM) << r[0];
  EXPECT_EQ(b->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(-10001), DSERR_INVALIDPARAM);

  DWORD play, write;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(write, play) << "a stopped buffer's write cursor is its play cursor";
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  mix16(100);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 400u);
  EXPECT_GT(write, play) << "the mixer reads ahead of the play cursor";

  pf_dsound_lose(b);
  DWORD status;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_TRUE(status & DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
  ASSERT_EQ(b->Restore(), DS_OK);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);

  // Controls a buffer was not made with are refused.
  IDirectSoundBuffer* plain = buffer(pf_pcm_format(44100, 16, 2), std::vector<uint8_t>(16, 0), 0);
  EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

TEST_F(Mixer, BuffersRefuseBadFormatsAndSizes) {
  open();
  struct Case {
    WAVEFORMATEX format;
    DWORD bytes;
    HRESULT result;
  } cases[] = {
      {pf_pcm_format(44100, 16, 2), 0, DSERR_INVALIDPARAM},
      {pf_pcm_format(44100, 16, 2), 2, DSERR_INVALIDPARAM},
      {pf_pcm_format(44100, 24, 2), 600, DSERR_BADFORMAT},
      {pf_pcm_format(44100, 16, 3), 600, DSERR_BADFORMAT},
      {pf_pcm_format(44100, 16, 0), 600, DSERR_BADFORMAT},
      {pf_pcm_format(50, 16, 2), 600, DSERR_BADFORMAT},
      {pf_pcm_format(44100, 16, 2), 600, DS_OK},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX f = c.format;
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_STATIC, c.bytes, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), c.result)
        << f.nSamplesPerSec << "/" << f.wBitsPerSample << "/" << f.nChannels << " " << c.bytes;
    if (b) b->Release();
  }
  WAVEFORMATEX f = pf_pcm_format(44100, 16, 2);
  f.wFormatTag = 3;
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 600, 0, &f};
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
  f = pf_pcm_format(44100, 16, 2);
  f.nBlockAlign = 2;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
  d.dwSize = 20;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(Mixer, PrimaryFormatIsNegotiatedAndCapsCanBeNarrowed) {
  pf_dsound_refuse_rates({44100});
  pf_dsound_caps(DSCAPS_PRIMARYMONO | DSCAPS_PRIMARY8BIT);
  pf_dsound_manual(true);
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
  IDirectSound* second = nullptr;
  EXPECT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DSERR_ALLOCATED);
  DSCAPS caps{};
  EXPECT_EQ(ds_->GetCaps(&caps), DSERR_INVALIDPARAM);
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(ds_->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwFlags, DSCAPS_PRIMARYMONO | DSCAPS_PRIMARY8BIT);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &primary_, nullptr), DSERR_INVALIDCALL)
      << "no buffer before the cooperative level";
  ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, &primary_, nullptr), DS_OK);
  WAVEFORMATEX f = pf_pcm_format(22050, 16, 2);
  EXPECT_EQ(primary_->SetFormat(&f), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  f = pf_pcm_format(44100, 16, 2);
  EXPECT_EQ(primary_->SetFormat(&f), DSERR_BADFORMAT);
  f = pf_pcm_format(22050, 16, 1);
  EXPECT_EQ(primary_->SetFormat(&f), DS_OK);
  WAVEFORMATEX out;
  ASSERT_TRUE(pf_dsound_output(&out));
  EXPECT_EQ(out.nSamplesPerSec, 22050u);
  EXPECT_EQ(out.nChannels, 1);
  EXPECT_EQ(out.wBitsPerSample, 16);

  pf_dsound_fail_next("create", 1);
  primary_->Release();
  primary_ = nullptr;
  ds_->Release();
  ds_ = nullptr;
  EXPECT_FALSE(pf_dsound_output(nullptr));
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds_, nullptr);
}

TEST_F(Mixer, TheDevicesOwnCallbackMixesIntoTheCapture) {
  pf_dsound_manual(false);
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
  ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, &primary_, nullptr), DS_OK);
  WAVEFORMATEX f = pf_pcm_format(44100, 16, 2);
  ASSERT_EQ(primary_->SetFormat(&f), DS_OK);
  std::vector<int16_t> s = signal_block(2205);
  s[0] = 5000;  // a clear start to find
  pf_dsound_capture_begin(44100 * 4 * 120);
  IDirectSoundBuffer* b = buffer(pf_pcm_format(44100, 16, 1), bytes_of(s));
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  DWORD status = DSBSTATUS_PLAYING;
  for (int i = 0; i < 6000 && (status & DSBSTATUS_PLAYING); ++i) {
    Sleep(10);
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
  }
  ASSERT_FALSE(status & DSBSTATUS_PLAYING) << "the device's callback never mixed the buffer";
  std::vector<int16_t> got = samples_of(pf_dsound_capture_end());
  size_t start = 0;
  while (start < got.size() && got[start] == 0) start += 2;
  ASSERT_LE(start + s.size() * 2, got.size());
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(got[start + 2 * i], s[i]) << i;
    ASSERT_EQ(got[start + 2 * i + 1], s[i]) << i;
  }
}
