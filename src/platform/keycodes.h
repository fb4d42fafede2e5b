// The codes KbGetch returns (keyboard.h), by name. An ordinary key reads as
// its ASCII code; an extended key reads as 0 and then its PC scan code on
// the next read. Dialogs that end on a key also return these codes: Enter
// for accepted, Esc for cancelled.
#pragma once

// A character typed that code page 437 lacks reads as its code point, in one
// read: a value of kTypedCharMin or more (never a DOS code). A character of
// U+0080-U+00FF the code page lacks could not be told from a code page 437
// key and is not delivered. Readers that know only DOS codes pass over
// these values.
constexpr int kTypedCharMin = 0x100;

// Ordinary keys.
constexpr int kKeyCtrlA = 0x01;
constexpr int kKeyBackspace = 0x08;
constexpr int kKeyTab = 0x09;
constexpr int kKeyEnter = 0x0D;
constexpr int kKeyCtrlS = 0x13;
constexpr int kKeyCtrlU = 0x15;
constexpr int kKeyEsc = 0x1B;

// Scan codes of extended keys (the code read after the 0).
constexpr int kScanShiftTab = 0x0F;
constexpr int kScanAltT = 0x14;
constexpr int kScanAltS = 0x1F;
constexpr int kScanAltF = 0x21;
constexpr int kScanAltH = 0x23;
constexpr int kScanF1 = 0x3B;
constexpr int kScanF2 = 0x3C;
constexpr int kScanF3 = 0x3D;
constexpr int kScanF4 = 0x3E;
constexpr int kScanF5 = 0x3F;
constexpr int kScanF6 = 0x40;
constexpr int kScanF10 = 0x44;
constexpr int kScanHome = 0x47;
constexpr int kScanUp = 0x48;
constexpr int kScanPgUp = 0x49;
constexpr int kScanLeft = 0x4B;
constexpr int kScanRight = 0x4D;
constexpr int kScanEnd = 0x4F;
constexpr int kScanDown = 0x50;
constexpr int kScanPgDn = 0x51;
constexpr int kScanIns = 0x52;
constexpr int kScanDel = 0x53;
constexpr int kScanCtrlF5 = 0x62;
constexpr int kScanCtrlEnd = 0x75;
constexpr int kScanF11 = 0x85;
constexpr int kScanCtrlDel = 0x93;
