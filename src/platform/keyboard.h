// The keyboard with DOS semantics: an ordinary key reads as its ASCII code,
// an extended key as 0 followed by its PC scan code on the next read.
#pragma once

// Waits for a key and returns its next code (DOS function 07h). Before it
// waits, the screen is presented. In headless mode an exhausted key script
// writes a final snapshot and ends the process with status 3 (unless a test
// set an exhaustion hook, headless.h). Without a terminal and without a
// script, reads behave as an exhausted script.
int KbGetch();
// Nonzero when a key is waiting (DOS function 0Bh). Presents the screen at
// most about 30 times a second so progress bars move while work goes on.
int KbHit();
