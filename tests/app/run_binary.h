// Runs the quorvel binary headless and reads back its screen snapshots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Snapshot {
    std::vector<std::u32string> rows;   // 25 rows of 80 characters
    std::vector<std::vector<uint8_t>> attrs;
    int cursorRow = 0, cursorCol = 0;
    bool cursorVisible = false;

    // Text of row r (1-based) from column c (1-based), n cells, as UTF-8.
    std::string Text(int r, int c, int n) const;
    uint8_t Attr(int r, int c) const { return attrs[r - 1][c - 1]; }
    // True when every cell of the row range has attribute a.
    bool AllAttr(int r, int c, int n, uint8_t a) const;
    // Row (1-based) whose text contains s, or 0.
    int FindRow(const std::string &s) const;
};

struct RunResult {
    int status = -1;                 // exit status
    std::string out, err;
    std::vector<Snapshot> shots;
};

// A temporary directory removed when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};

// Runs the binary with args (a shell-quoted string is built from them); with
// keys non-empty, writes them to a script and adds --keys/--dump.
RunResult RunQuorvel(const std::vector<std::string> &args, const std::string &keys = "");

// Decompresses a .gz file into dir and returns the new path ("" on failure).
std::string Gunzip(const std::string &gzPath, const std::string &dir);

std::string SourceDir();
std::string SamplesDir();  // "" when the shared samples are absent
