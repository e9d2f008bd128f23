// Test double (see audio_double.h): strong definitions of the three sound
// calls the extras make, linked into the extras' tests only.
#include "audio_double.h"

int AudioDouble::song = 0;
int AudioDouble::setup_calls = 0;

void audio_setup() { AudioDouble::setup_calls++; }
int audio_current_song() { return AudioDouble::song; }
void audio_forget_song() { AudioDouble::song = 0; }
