#pragma once
// The whole program behind main(), so tests can run it in-process.
int QuorvelMain(int argc, char **argv);
