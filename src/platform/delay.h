#pragma once
// Waits the given number of milliseconds after presenting the screen.
// Skipped when running headless.
void DelayMs(unsigned ms);
