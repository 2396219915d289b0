// The game's samples and music, the present, the player's keys and the
// getters the menu pages read.
#include "game/game.h"

const char* const Sample_Files[GAME_SAMPLES] = {
    "snd\\weapon1.wav",  "snd\\weapon2.wav",  "snd\\weapon3.wav",  "snd\\weapon4.wav",
    "snd\\weapon5.wav",  "snd\\gamestar.wav", "snd\\winlevel.wav", "snd\\esckey.wav",
    "snd\\menenter.wav", "snd\\menchang.wav", "snd\\gameover.wav", "snd\\hsletter.wav",
    "snd\\hsname.wav",   "snd\\eneexplo.wav", "snd\\mushdest.wav", "snd\\plaexplo.wav",
    "snd\\newweapo.wav", "snd\\newspide.wav", "snd\\newlitce.wav", "snd\\newscorp.wav",
    "snd\\newant.wav",   "snd\\newladyb.wav", "snd\\getnewwe.wav", "snd\\bombexpl.wav",
    "snd\\bonuslev.wav", "snd\\bonuscle.wav", "snd\\bonuslet.wav", "snd\\bonussco.wav",
    "snd\\jump.wav",     "snd\\extralif.wav", nullptr,
};
PK_SOUND* Sample_Table[GAME_SAMPLES];

void Play_Sample(int n) {
  if (n < 1 || n > GAME_SAMPLES || !Sound_Effects.load()) return;
  if (PK_SOUND* sound = Sample_Table[n - 1]) Layers.pk_snd_play(sound, 0);
}

void Stop_Music(void) {
  if (!Music_Loaded) return;
  Music_Loaded = 0;
  Layers.pk_snd_music_stop(Current_Music.load());
  Layers.pk_snd_music_free(Current_Music.load());
  Current_Music.store(0);
}

void Play_Music(const char* file_name) {
  Stop_Music();
  if (!file_name || !*file_name) return;
  int index = Layers.pk_snd_music_load(file_name);
  if (!index) return;
  Current_Music.store(index);
  Layers.pk_snd_music_play(index);
  Music_Loaded = 1;
}

void Present_Screen(void) { Layers.pk_dsp_display_update(); }

void Setup_Player_Keys(void) {
  Layers.pk_play_setup(&Player_Input, 1, 200, 208, 203, 205, 23, 24, 57, Menu_Open ? 28 : 200, 49,
                       1);
}

int Get_Sound_Effects_On(void) { return Sound_Effects.load(); }
int Get_Music_On(void) { return Digital_Music.load(); }
int Get_Fullscreen(void) { return Fullscreen_On.load(); }
int Get_Low_Res_Fullscreen(void) { return Low_Res_Fullscreen.load(); }
int Get_High_Res_Fullscreen(void) { return High_Res_Fullscreen.load(); }
int Get_Music_Volume(void) { return Music_Volume.load(); }
int Get_Sound_Volume(void) { return Sound_Volume.load(); }
